// Where secrets live. The program keeps them in the operating system's credential store
// (kit/secrets: KeychainSecretStore, service "Vantorel"); tests use an in-memory double.
// A secret is never written to a file, a log or a message.
#pragma once

#include <optional>
#include <string>

namespace kestrix {

inline constexpr const char* kSecretService = "Vantorel";
inline constexpr const char* kFeedbackAuthCodeKey = "feedback_auth_code";

struct SecretRead {
    enum class Status { found, missing, failed };
    Status status = Status::missing;
    std::string value;   // when found
    std::string reason;  // when failed: why the store could not be read
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead get(const std::string& key) = 0;
    // Stores value under key; returns the reason on failure.
    virtual std::optional<std::string> set(const std::string& key, const std::string& value) = 0;
};

}  // namespace kestrix
