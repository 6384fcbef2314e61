// Windows Credential Manager through CredentialSecretStore (under Wine on the build machine).
#include <gtest/gtest.h>

#include <string>

#include "kit/secrets/credential_store.h"

using kestrix::CredentialSecretStore;
using kestrix::SecretRead;

TEST(CredentialSecretStore, StoresReadsBackOverwritesAndDeletes) {
    CredentialSecretStore store("Vantorel-test");
    const std::string key = "feedback_auth_code";
    ASSERT_EQ(store.remove(key), std::nullopt);  // a missing entry is no failure

    EXPECT_EQ(store.get(key).status, SecretRead::Status::missing);
    EXPECT_EQ(store.set(key, "abcdefghijklmnop"), std::nullopt);
    auto r = store.get(key);
    EXPECT_EQ(r.status, SecretRead::Status::found);
    EXPECT_EQ(r.value, "abcdefghijklmnop");

    EXPECT_EQ(store.set(key, "ponmlkjihgfedcba"), std::nullopt);
    EXPECT_EQ(store.get(key).value, "ponmlkjihgfedcba");
    // Another service name is another entry.
    EXPECT_EQ(CredentialSecretStore("Vantorel-other").get(key).status, SecretRead::Status::missing);

    EXPECT_EQ(store.remove(key), std::nullopt);
    EXPECT_EQ(store.get(key).status, SecretRead::Status::missing);
}
