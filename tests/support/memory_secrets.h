// An in-memory stand-in for the operating system's credential store.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "kit/mail/secret_store.h"

namespace vantorel::testing {

class MemorySecrets : public kestrix::SecretStore {
public:
    std::map<std::string, std::string> values;
    std::string broken;  // non-empty: every read fails with this reason

    kestrix::SecretRead get(const std::string& key) override {
        if (!broken.empty()) return {kestrix::SecretRead::Status::failed, {}, broken};
        auto it = values.find(key);
        if (it == values.end()) return {kestrix::SecretRead::Status::missing, {}, {}};
        return {kestrix::SecretRead::Status::found, it->second, {}};
    }
    std::optional<std::string> set(const std::string& key, const std::string& value) override {
        values[key] = value;
        return std::nullopt;
    }
};

}  // namespace vantorel::testing
