// The operating system's credential store, as this platform has it: Windows Credential Manager
// (credential_store.cpp), elsewhere the store QtKeychain reaches (keychain_store.cpp). Entries
// live under the service name; nothing is ever kept in a plain file.
#pragma once

#include <memory>
#include <string>

#include "kit/mail/secret_store.h"

namespace kestrix {

std::shared_ptr<SecretStore> make_system_secret_store(const std::string& service = kSecretService);

}  // namespace kestrix
