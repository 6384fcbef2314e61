// The operating system's credential store through QtKeychain: Windows Credential Manager,
// macOS Keychain, on Linux the Secret Service (GNOME Keyring, KWallet). Entries live under
// the service "Vantorel". Nothing is ever kept in a plain file: there is no fallback.
//
// Needs a QCoreApplication (or QApplication) object; each call waits for the store in a
// local event loop that handles no user input.
#pragma once

#include <string>

#include "kit/mail/secret_store.h"

namespace kestrix {

class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(std::string service = kSecretService);
    SecretRead get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;

private:
    std::string service_;
};

}  // namespace kestrix
