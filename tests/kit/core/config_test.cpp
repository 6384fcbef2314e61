/*
 * Checks how the program reads, creates and updates its small settings file. create_open_config
 * takes a fallback for closewarn: a missing file is created with it, an existing file decides for
 * itself, and the fallback returns when the content or the file cannot be used. store_config_value
 * changes one key and leaves the other text alone. Each test works on a path in its own temporary
 * folder and compares the raw bytes of the file as well as the parsed values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/core/exe_funcs.h"

#include "tests/support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using kestrix::exe_funcs::create_open_config;
using kestrix::exe_funcs::store_config_value;

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vantorel::testing::unique_temp_dir("vantorel_config");
        file = dir / "config";
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes away write permission on the folder, and without giving it back the
        // removal below would fail. The error_code forms keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // next call reads them. Binary mode keeps \r\n as written.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // A file that cannot be opened reads as an empty string.
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, file;
};

TEST_F(ConfigFile, MissingFileIsCreatedWithTheValuePassed) {
    EXPECT_TRUE(create_open_config(file, true).closewarn);
    EXPECT_EQ(read(), "[config]\nclosewarn = true\n");
    EXPECT_TRUE(create_open_config(file, false).closewarn);  // the file now decides

    fs::remove(file);
    EXPECT_FALSE(create_open_config(file, false).closewarn);
    EXPECT_EQ(read(), "[config]\nclosewarn = false\n");
}

TEST_F(ConfigFile, ReadsTheStoredValueAndOtherKeys) {
    // The value passed is true throughout, so each false can only have come from the file. These
    // rows cover CRLF, a byte order mark, other key case, the words No, 0 and off, the colon form
    // and the [DEFAULT] section.
    const std::pair<std::string, bool> cases[] = {
        {"[config]\nclosewarn = false\n", false},
        {"[config]\r\nCloseWarn=No\r\n", false},
        {"\xEF\xBB\xBF[config]\nclosewarn = 0\n", false},
        {"# mine\n[DEFAULT]\nclosewarn: off\n", false},
        {"closewarn = True\n", true},
        // malformed: the value passed (true) is used
        {"[config]\nclosewarn = maybe\n", true},
        {"this is not an ini file\n\x01\x02", true},
        {"", true},
    };
    for (const auto& [text, expected] : cases) {
        write(text);
        EXPECT_EQ(create_open_config(file, true).closewarn, expected) << text;
        EXPECT_EQ(read(), text) << "a file that exists is never rewritten at start-up";
    }
    // Only the first equals sign separates key and value, so the one inside the address stays part
    // of the value.
    write("[config]\nclosewarn = true\nonlinedoc_url = https://example.org/doc?a=1\n");
    const auto configs = create_open_config(file, true);
    EXPECT_EQ(configs.get("onlinedoc_url"), "https://example.org/doc?a=1");
    EXPECT_EQ(configs.get("feedback_receiver", "none"), "none");
}

TEST_F(ConfigFile, UnreadableFileDoesNotStopTheProgram) {
    fs::create_directory(file);  // a folder where the file should be
    EXPECT_TRUE(create_open_config(file, true).closewarn);
    // Called with both values, because a fixed answer would satisfy one of them.
    EXPECT_FALSE(create_open_config(file, false).closewarn);
    EXPECT_FALSE(store_config_value(file, "closewarn", "false"));

    // fs::remove deletes only an empty folder, so nothing may have been put inside it by the calls
    // above.
    fs::remove(file);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);  // cannot create
    if (!std::ofstream(dir / "probe")) {  // root ignores permissions; skip the check then
        EXPECT_TRUE(create_open_config(file, true).closewarn);
        EXPECT_FALSE(fs::exists(file));
    }
}

// Only the line of the stored key changes: the handwritten comment and the other key keep their
// bytes and their order. A key not yet there is added, no config.tmp stays behind, and a missing
// file is created with its section header.
TEST_F(ConfigFile, StoringOneKeyKeepsTheRest) {
    write("# written by hand\n[config]\nfeedback_receiver = a@b.c\nclosewarn = true\n");
    ASSERT_TRUE(store_config_value(file, "closewarn", "false"));
    EXPECT_EQ(read(), "# written by hand\n[config]\nfeedback_receiver = a@b.c\nclosewarn = false\n");
    EXPECT_FALSE(create_open_config(file, true).closewarn);
    EXPECT_EQ(create_open_config(file, true).get("feedback_receiver"), "a@b.c");

    ASSERT_TRUE(store_config_value(file, "onlinedoc_url", "https://x"));
    EXPECT_EQ(create_open_config(file, true).get("onlinedoc_url"), "https://x");
    EXPECT_FALSE(fs::exists(dir / "config.tmp"));

    fs::remove(file);
    ASSERT_TRUE(store_config_value(file, "closewarn", "false"));
    EXPECT_EQ(read(), "[config]\nclosewarn = false\n");
}

}  // namespace
