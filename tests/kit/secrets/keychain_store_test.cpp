// The credential store through QtKeychain, against a real Secret Service: a throwaway GNOME
// keyring in a private D-Bus session (with_keyring.sh). Skipped where none can be started.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/secrets/keychain_store.h"

using kestrix::KeychainSecretStore;
using kestrix::SecretRead;

namespace {

bool keyring_ready() { return std::getenv("VANTOREL_KEYRING_READY") != nullptr; }

TEST(KeychainSecretStore, StoresReadsBackAndOverwrites) {
    if (!keyring_ready()) GTEST_SKIP() << "no Secret Service (dbus-run-session, gnome-keyring) here";
    KeychainSecretStore store("Vantorel-test");
    const std::string key = "feedback_auth_code";

    EXPECT_EQ(store.get(key).status, SecretRead::Status::missing);
    EXPECT_EQ(store.set(key, "abcdefghijklmnop"), std::nullopt);
    auto r = store.get(key);
    EXPECT_EQ(r.status, SecretRead::Status::found);
    EXPECT_EQ(r.value, "abcdefghijklmnop");

    EXPECT_EQ(store.set(key, "ponmlkjihgfedcba"), std::nullopt);
    EXPECT_EQ(store.get(key).value, "ponmlkjihgfedcba");
    // Another service name is another place.
    EXPECT_EQ(KeychainSecretStore("Vantorel-other").get(key).status, SecretRead::Status::missing);
}

// The maintainer's tool stores what it reads from standard input, trimmed, under the
// program's service; empty input stores nothing.
TEST(KeychainSecretStore, ToolStoresTheCodeFromStandardInput) {
    if (!keyring_ready()) GTEST_SKIP() << "no Secret Service (dbus-run-session, gnome-keyring) here";
    const std::string tool = std::string(VANTOREL_BINARY_DIR) + "/kit/secrets/vantorel-secret";
    const auto run = [&](const std::string& input, const std::string& args) {
        const std::string cmd = "printf '" + input + "' | '" + tool + "' " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    KeychainSecretStore store;  // service "Vantorel", as the program uses it
    EXPECT_EQ(run("", "--check"), 1);
    EXPECT_EQ(run("\\n", ""), 2);
    EXPECT_EQ(store.get("feedback_auth_code").status, SecretRead::Status::missing);

    EXPECT_EQ(run("  abcdefghijklmnop \\r\\n", ""), 0);
    EXPECT_EQ(run("", "--check"), 0);
    const auto r = store.get("feedback_auth_code");
    EXPECT_EQ(r.status, SecretRead::Status::found);
    EXPECT_EQ(r.value, "abcdefghijklmnop");
    EXPECT_EQ(run("", "--unknown"), 2);
}

}  // namespace

int main(int argc, char** argv) {
    // Re-run inside a private D-Bus session with a throwaway keyring when the tools exist.
    if (!keyring_ready() && access("/usr/bin/dbus-run-session", X_OK) == 0 &&
        access("/usr/bin/gnome-keyring-daemon", X_OK) == 0 && access("/usr/bin/dbus-send", X_OK) == 0) {
        const std::string script = std::string(VANTOREL_SOURCE_DIR) + "/tests/kit/secrets/with_keyring.sh";
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                const_cast<char*>("/bin/sh"), const_cast<char*>(script.c_str())};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv("/usr/bin/dbus-run-session", args.data());
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
