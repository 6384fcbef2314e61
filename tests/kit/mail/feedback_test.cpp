// The feedback dialog's logic: texts, the size limit, warnings, settings and the mail call.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "kit/mail/feedback.h"
#include "kit/mail/ini_reader.h"
#include "tests/support/memory_secrets.h"

namespace fs = std::filesystem;
using namespace vantorel::feedback;
using Lines = std::vector<std::string>;

namespace {

using vantorel::testing::MemorySecrets;

// One mail call as the recorder saw it. The four strings come first and the four lists after, so
// smtp, which the mailer receives last, is the fourth value here. recorder() must fill the fields
// in this order, since a swap of two strings would still compile.
struct Call {
    std::string username, password, subject, smtp;
    Lines contents, receivers, accs, files;
};

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name tells whose folder it is, and the random number keeps two runs at the
        // same time from deleting each other's files.
        dir_ = fs::path(VANTOREL_BINARY_DIR) / "feedback_test" / (std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // With a code stored and settings_ filled in, a submission gets past the configuration
        // checks, so a test can look at one rule alone.
        secrets_.values[kestrix::kFeedbackAuthCodeKey] = "abcdefghijklmnop";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A real file of `bytes` bytes (sparse: large sizes cost no disk).
    std::string file(const std::string& name, std::uintmax_t bytes) {
        // Names arrive as UTF-8 bytes. Going through u8string makes path read them as UTF-8, where
        // a plain std::string would be read in the platform's narrow encoding and could spoil a
        // name such as 附件一.txt on Windows.
        const fs::path p = dir_ / fs::path(std::u8string(name.begin(), name.end()));
        std::ofstream(p, std::ios::binary).put('x');
        fs::resize_file(p, bytes);
        const auto u = p.u8string();
        return std::string(u.begin(), u.end());
    }
    // The returned mailer writes into calls_ through this, so it must not outlive the fixture. It
    // sends nothing and answers each call with the result given here, success by default.
    Mailer recorder(kestrix::quorvel::MailResult result = {true, {}}) {
        return [this, result](const std::string& u, const std::string& p, const std::string& s, const Lines& c,
                              const Lines& r, const Lines& a, const Lines& f, const std::string& smtp) {
            calls_.push_back({u, p, s, smtp, c, r, a, f});
            return result;
        };
    }
    SubmitOutcome submit(const std::string& text, const std::string& reply, const Lines& files = {}) {
        return tj_feedback(text, reply, files, settings_, secrets_, recorder());
    }

    fs::path dir_;
    MemorySecrets secrets_;
    FeedbackSettings settings_{"12345@qq.com", "maintainers@qq.com", "qq"};
    std::vector<Call> calls_;
};

TEST_F(Feedback, TextAndReplyAddressDecideTheBox) {
    const Lines empty{"提示：请输入反馈内容！"};
    const Lines promise{"提示：反馈提交成功！", "反馈结果将发送至您的邮箱！"};
    const Lines maybe_wrong{"提示：反馈提交成功！", "您填写的邮箱可能有误，可确认后重新提交！"};
    const Lines plain{"提示：反馈提交成功！"};
    struct Case {
        std::string text, reply;
        Lines box;
        int width;
        std::string sent_text;  // the second content line's text when sent
    };
    // The first five rows count as empty: once blanks go, nothing is left or only a piece of the
    // placeholder, such as 反馈 or 输入您. One more character, the ! in the sixth row, makes it a real
    // text. From there the reply decides: none gives the plain box, 2 or 7 characters the wider
    // warning, 8 the promise. Characters are counted, not bytes.
    const std::vector<Case> cases{
        {"此处输入您的反馈...\n", "", empty, 260, ""},
        {" \t\n\r\n\u3000\u00a0\u2003", "", empty, 260, ""},
        {"...\n", "", empty, 260, ""},
        {"反馈\n", "12345678", empty, 260, ""},
        {"输 入\n您", "", empty, 260, ""},
        {"此处输入您的反馈...!\n", "", plain, 260, "此处输入您的反馈...!"},
        {"第一行 有 空格\n  第二行\t在这里\n第三行\u3000结束\n", "", plain, 260, "第一行有空格第二行在这里第三行结束"},
        {"反馈内容\n", "a@b.com", maybe_wrong, 300, "反馈内容"},      // 7 characters
        {"反馈内容\n", "ab@c.com", promise, 260, "反馈内容"},         // 8 characters
        {"反馈内容\n", "  ", maybe_wrong, 300, "反馈内容"},           // two blanks count
        {"反馈内容\n", "测试测试测试测", maybe_wrong, 300, "反馈内容"},  // 7 characters, 21 bytes
        {"反馈内容\n", "测试测试测试测试", promise, 260, "反馈内容"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.reply);
        calls_.clear();
        const auto done = submit(c.text, c.reply);
        EXPECT_EQ(done.window.lines, c.box);
        EXPECT_EQ(done.window.width, c.width);
        EXPECT_EQ(done.window.height, 180);
        EXPECT_EQ(done.window.over, MessageWindow::Over::main_window);
        EXPECT_EQ(done.sent, !c.sent_text.empty());
        // An empty sent_text marks a row that must not reach the mailer, so the same field gives
        // both the sent flag and the number of calls.
        ASSERT_EQ(calls_.size(), c.sent_text.empty() ? 0u : 1u);
        if (!calls_.empty()) EXPECT_EQ(calls_[0].contents, (Lines{"用户邮箱：" + c.reply, "反馈内容：" + c.sent_text}));
    }
}

TEST_F(Feedback, MailCallCarriesTheSettingsSecretAndEveryAttachment) {
    // The first file is passed twice on purpose: the mail call must get both entries, in the order
    // given.
    const std::string a = file("附件一.txt", 10), b = file("b.bin", 20);
    const auto done = submit("问题\n", "me@example.com", {a, b, a});
    ASSERT_TRUE(done.sent);
    ASSERT_EQ(calls_.size(), 1u);
    const Call& c = calls_[0];
    EXPECT_EQ(c.username, "12345@qq.com");
    EXPECT_EQ(c.password, "abcdefghijklmnop");
    EXPECT_EQ(c.subject, "【Vantorel】-用户反馈！");
    EXPECT_EQ(c.receivers, Lines{"maintainers@qq.com"});
    EXPECT_TRUE(c.accs.empty());
    EXPECT_EQ(c.files, (Lines{a, b, a}));
    EXPECT_EQ(c.smtp, "qq");
}

TEST(FeedbackSize, RoundsTheExactSumHalfToEven) {
    // Tenths are bytes * 10 / 1048576. 262144 bytes give 2.5 and 786432 give 7.5, ties that go to
    // the even 2 and 8; 50.25 MiB gives 502.5, so 502. The step from 500 to 501 lies at
    // 52,481,228.8 bytes, between the two neighbours listed. 1048576 / 20 is 52428 in integer
    // division, so the last two rows are 52427 and 52429, on either side of half a tenth.
    const std::pair<std::uint64_t, std::int64_t> cases[] = {
        {0, 0},           {262144, 2},      {786432, 8},      {52690944, 502},  // 0.25, 0.75, 50.25
        {52428800, 500},  {52481228, 500},  {52481229, 501},  {104857600, 1000},
        {1048576 / 20 - 1, 0}, {1048576 / 20 + 1, 1},
    };
    for (const auto& [bytes, tenths] : cases) EXPECT_EQ(round_tenths_of_mebibyte(bytes), tenths) << bytes;
    EXPECT_EQ(size_text(501), "50.1");
    EXPECT_EQ(size_text(1000), "100.0");
    EXPECT_EQ(size_text(0), "0.0");
}

// The limit is held against the rounded total, not the bytes: 52,481,228 is more than 50 MiB yet
// shows as 50.0 and goes out, and one byte more shows as 50.1 and is refused.
TEST_F(Feedback, SizeLimitHoldsAtFiftyPointZeroAndRefusesFiftyPointOne) {
    struct Case {
        Lines files;
        bool sent;
    };
    const std::string half = file("half.bin", 26214400);  // counted twice: 52,428,800 bytes
    const std::vector<Case> cases{
        {{half, half}, true},
        {{file("a.bin", 52481228)}, true},
        {{file("b.bin", 52481000), file("c.bin", 229)}, false},  // 52,481,229 bytes: 50.1
    };
    for (const auto& c : cases) {
        calls_.clear();
        const auto done = submit("反馈\n内容", "", c.files);
        EXPECT_EQ(done.sent, c.sent);
        EXPECT_EQ(calls_.size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_EQ(done.window.lines, Lines{"提示：所选附件总大小为 50.1M (限额50M)！"});
            EXPECT_EQ(done.window.over, MessageWindow::Over::dialog);
            EXPECT_EQ(done.window.center, std::make_pair(0.75, 0.4));
            EXPECT_EQ(done.window.width, 350);
        }
    }
}

TEST_F(Feedback, AddingWarnsOfRepeatsAndSizeAndKeepsEveryPath) {
    std::vector<std::string> subfile;
    const std::string a = file("一.txt", 5), b = file("b.txt", 5), big = file("big.bin", 60 * 1048576);

    // A repeat inside one selection counts too. The path is named once in the warning but stays
    // twice in the list, hence three files.
    auto out = add_subfile(subfile, {a, b, a});
    EXPECT_EQ(out.count_label, "已添加附件：3个");
    ASSERT_EQ(out.windows.size(), 1u);
    EXPECT_EQ(out.windows[0].lines, (Lines{"提示：以下文件被重复添加！", a}));
    EXPECT_EQ(out.windows[0].over, MessageWindow::Over::dialog);

    out = add_subfile(subfile, {});  // chooser cancelled: the warning shows again
    EXPECT_EQ(out.count_label, "已添加附件：3个");
    ASSERT_EQ(out.windows.size(), 1u);
    EXPECT_EQ(out.windows[0].lines, (Lines{"提示：以下文件被重复添加！", a}));

    // b repeats a file from an earlier call, so the check covers the whole list and not just the
    // new paths. The repeat warning comes before the size warning.
    out = add_subfile(subfile, {big, b});
    EXPECT_EQ(out.count_label, "已添加附件：5个");
    ASSERT_EQ(out.windows.size(), 2u);
    EXPECT_EQ(out.windows[0].lines, (Lines{"提示：以下文件被重复添加！", a, b}));
    EXPECT_EQ(out.windows[1].lines, Lines{"提示：所选附件总大小为 60.0M (限额50M)！"});
    EXPECT_EQ(subfile, (Lines{a, b, a, big, b}));

    EXPECT_EQ(del_subfile(subfile), "已添加附件：0个");
    EXPECT_TRUE(subfile.empty());
    EXPECT_TRUE(add_subfile(subfile, {}).windows.empty());
}

TEST_F(Feedback, AttachmentThatVanishedIsNamedAndNothingIsSent) {
    std::vector<std::string> subfile;
    const std::string a = file("a.txt", 5), gone = file("已删除.txt", 5);
    // The missing file is in the list twice, which gives the repeat warning at index 0 and the
    // missing-file warning at index 1, with the path named once.
    add_subfile(subfile, {a, gone, gone});
    fs::remove(fs::path(std::u8string(gone.begin(), gone.end())));

    const Lines warning{"提示：以下附件已找不到或无法读取大小！", gone};
    const auto added = add_subfile(subfile, {});
    ASSERT_EQ(added.windows.size(), 2u);
    EXPECT_EQ(added.windows[1].lines, warning);

    const auto done = submit("无法导出\n", "", subfile);
    EXPECT_FALSE(done.sent);
    EXPECT_EQ(done.window.lines, warning);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(subfile.size(), 3u);
}

TEST_F(Feedback, MissingSettingsOrStoreFailureSendNothing) {
    struct Case {
        std::string name;
        FeedbackSettings settings;
        bool code_stored;
        std::string store_failure;
        Lines box;
        bool logged = false;  // the store's own text goes to the log
    };
    const FeedbackSettings ok = settings_;
    // Missing settings are gathered into one line, in the order sender, receiver, code. With an
    // unusable store nobody can tell whether the code is there, so the last row names the receiver
    // alone.
    const std::vector<Case> cases{
        {"no sender", {"", ok.feedback_receiver}, true, "", {"提示：反馈功能尚未配置，未发送！", "缺少设置：feedback_sender"}},
        {"no code", ok, false, "", {"提示：反馈功能尚未配置，未发送！", "缺少设置：feedback_auth_code"}},
        {"nothing", {"", ""}, false, "",
         {"提示：反馈功能尚未配置，未发送！", "缺少设置：feedback_sender、feedback_receiver、feedback_auth_code"}},
        {"store unusable", ok, true, "系统凭据库不可用（org.freedesktop.DBus.Error.ServiceUnknown）",
         {"提示：无法访问系统凭据库，反馈未发送！"}, true},
        // Settings missing from the file are named first, whatever the store does.
        {"no receiver, store unusable", {ok.feedback_sender, ""}, true, "系统凭据库不可用（D-Bus）",
         {"提示：反馈功能尚未配置，未发送！", "缺少设置：feedback_receiver"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own store: the fixture's store already holds the code, which would
        // spoil the rows without one.
        MemorySecrets secrets;
        if (c.code_stored) secrets.values[kestrix::kFeedbackAuthCodeKey] = "abcdefghijklmnop";
        secrets.broken = c.store_failure;
        calls_.clear();
        const auto done = tj_feedback("无法导出\n", "", {}, c.settings, secrets, recorder());
        EXPECT_FALSE(done.sent);
        EXPECT_EQ(done.window.lines, c.box);
        EXPECT_TRUE(calls_.empty());
        if (c.logged) EXPECT_NE(done.log.find(c.store_failure), std::string::npos) << done.log;
        else EXPECT_EQ(done.log, "");
    }
}

TEST_F(Feedback, MailFailureShowsTheReasonWithoutTheCode) {
    // The mailer's reason quotes the code, as a server reply might; the box must keep the reason
    // and show *** in place of the code.
    const auto done = tj_feedback("无法导出\n", "a@b.cd.ef", {}, settings_, secrets_,
                                  recorder({false, "Login denied for abcdefghijklmnop"}));
    EXPECT_FALSE(done.sent);
    EXPECT_EQ(done.window.lines, Lines{"【邮件反馈】Login denied for ***"});
    EXPECT_EQ(done.window.width, 300);
    EXPECT_EQ(done.window.height, 200);
    EXPECT_EQ(done.window.font_size, 9);
}

TEST_F(Feedback, SettingsComeFromTheConfigFile) {
    const fs::path config = dir_ / "config";
    // The file holds a byte order mark, both comment signs, CRLF ends, a blank after a value and
    // quotes around one. The commented-out sender must not win over the real one. The stream is a
    // temporary, so the text is written out before it is read.
    std::ofstream(config, std::ios::binary) << "\xEF\xBB\xBF; settings\r\n[config]\r\ncloseWarn = true\r\n"
                                                "# feedback_sender = old@qq.com\r\n"
                                                "feedback_sender = 12345@qq.com \r\n"
                                                "feedback_receiver=\"team@qq.com\"\r\n";
    const auto s = read_feedback_settings(config);
    EXPECT_EQ(s.feedback_sender, "12345@qq.com");
    EXPECT_EQ(s.feedback_receiver, "team@qq.com");
    EXPECT_EQ(s.smtp, "qq");
    EXPECT_EQ(kestrix::read_ini_value(config, "closeWarn"), "true");
    EXPECT_EQ(kestrix::read_ini_value(config, "feedback_auth_code"), std::nullopt);
    // A config that does not exist gives an empty sender instead of a failure, and a submission
    // then names that setting as missing.
    EXPECT_EQ(read_feedback_settings(dir_ / "absent").feedback_sender, "");
}

}  // namespace
