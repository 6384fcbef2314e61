// Windows Credential Manager, called directly: one generic credential per key, named
// "<service>/<key>", kept for the signed-in user on this computer. The value is stored as its
// UTF-8 bytes. Needs no Qt.
#pragma once

#include <string>

#include "kit/mail/secret_store.h"

namespace kestrix {

class CredentialSecretStore : public SecretStore {
public:
    explicit CredentialSecretStore(std::string service = kSecretService);
    SecretRead get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;
    // Deletes the entry; returns the reason on failure (a missing entry is no failure).
    std::optional<std::string> remove(const std::string& key);

private:
    std::wstring target(const std::string& key) const;
    std::string service_;
};

}  // namespace kestrix
