// Mail sent through Email_send to a real SMTP server on loopback, read back with Python's
// email parser.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

#include "kit/mail/email_send.h"
#include "kit/mail/feedback.h"
#include "kit/mail/mail_message.h"
#include "loopback_smtp.h"
#include "tests/support/memory_secrets.h"

namespace fs = std::filesystem;
using kestrix::quorvel::Email_send;
using mailtest::LoopbackSmtp;
using mailtest::read_mail;

namespace {

const std::string kUser = "sender@example.com";
const std::string kCode = "qwertyuiopasdfgh";  // the test server's password, made up for it
const std::string kReceiver = "maintainers@example.org";

using vantorel::testing::MemorySecrets;

// Gives each test its own folder and its own running mail server, which keeps received mail under
// that folder. Tests write attachments with make_file, send through server_->preset() and read the
// result with only_mail.
class MailRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests running at the same time apart. The folder is
        // cleared first because a failed run leaves its folder behind, and a process id can come
        // round again.
        dir_ = fs::path(VANTOREL_BINARY_DIR) / "mail_roundtrip" / (std::string(info->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files");
        server_ = std::make_unique<LoopbackSmtp>(dir_ / "received", kUser, kCode);
        ASSERT_TRUE(server_->listening()) << server_->failure();
    }
    void TearDown() override {
        // The server goes first, since its mail folder lies inside the folder removed next. After
        // a failure the folder stays, so the received mail can be looked at.
        server_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string make_file(const std::string& name, const std::string& bytes) {
        // Going through u8string marks the name as UTF-8, so Chinese names do not depend on the
        // system's narrow encoding. The returned path is UTF-8 as well. Writing the same name
        // again replaces the file.
        const fs::path p = dir_ / "files" / fs::path(std::u8string(name.begin(), name.end()));
        std::ofstream(p, std::ios::binary) << bytes;
        const auto u = p.u8string();
        return std::string(u.begin(), u.end());
    }
    // Checks the number of mails received so far, then parses the one at index. A wrong count is
    // recorded without ending the test, and an index out of range gives an empty mail instead of
    // reading past the list.
    mailtest::ReceivedMail only_mail(size_t expected_count, size_t index) {
        const auto msgs = server_->messages();
        EXPECT_EQ(msgs.size(), expected_count);
        if (msgs.size() <= index) return {};
        std::string error;
        auto mail = read_mail(msgs[index], error);
        EXPECT_EQ(error, "");
        return mail;
    }

    fs::path dir_;
    std::unique_ptr<LoopbackSmtp> server_;
};

// Every byte value 40 times, 10240 bytes, plus the 9-byte ending. The zero bytes, bare line breaks
// and high bytes would show any text conversion on the way.
std::string all_bytes() {
    std::string s;
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s + "\r\n.\r\n.end";  // a lone dot line must not end the SMTP data early
}

TEST_F(MailRoundTrip, ArrivesIntactWithChineseSubjectLinesAndEveryAttachmentInOrder) {
    // At 135 bytes in UTF-8 the name is too long for one ordinary header line once encoded, so it
    // tests that the pieces are joined again without loss.
    const std::string long_name = std::string(40, 'x') + "季度销售数据汇总表（含各地区明细与同比环比分析）最终确认版本.xlsx";
    const std::string a = make_file("反馈截图 一.png", all_bytes());
    const std::string b = make_file("plain-notes.txt", "line one\nline two\n");
    const std::string empty = make_file("空文件.csv", "");
    const std::string longer = make_file(long_name, std::string(200000, 'z'));
    // The first file is listed twice and must arrive twice, in this order; the empty file must
    // arrive as an attachment with no bytes.
    const std::vector<std::string> files{a, b, a, empty, longer};
    const std::string subject = "【Vantorel】-用户反馈！";
    // The double blank and the one at the end of the first line must survive, as the body is
    // compared line by line.
    const std::vector<std::string> lines{"用户邮箱：  user@qq.com ", "反馈内容：导出时程序无响应，请检查。"};

    const auto r = Email_send(kUser, kCode, subject, lines, {kReceiver}, {}, files, server_->preset());
    ASSERT_TRUE(r.ok) << r.reason;

    const auto mail = only_mail(1, 0);
    EXPECT_EQ(mail.from, kUser);
    EXPECT_EQ(mail.to, kReceiver);
    EXPECT_EQ(mail.subject, subject);
    EXPECT_FALSE(mail.date.empty());
    EXPECT_FALSE(mail.message_id.empty());
    EXPECT_EQ(mail.body, lines);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"反馈截图 一.png", all_bytes()}, {"plain-notes.txt", "line one\nline two\n"},
        {"反馈截图 一.png", all_bytes()}, {"空文件.csv", ""}, {long_name, std::string(200000, 'z')}};
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(mail.attachments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mail.attachments[i].filename, expected[i].first);
        EXPECT_EQ(mail.attachments[i].name, expected[i].first);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200000 bytes of
        // content.
        EXPECT_TRUE(mail.attachments[i].bytes == expected[i].second);
    }
    // Login and recipient are checked in the server's own record of the SMTP session, because the
    // To header alone does not show where the mail was delivered.
    EXPECT_NE(mail.envelope.find("\"login\": \"" + kUser + "\""), std::string::npos) << mail.envelope;
    EXPECT_NE(mail.envelope.find("\"rcpt_tos\": [\"" + kReceiver + "\"]"), std::string::npos) << mail.envelope;
}

TEST_F(MailRoundTrip, RefusedLoginReportsTheServerWithoutThePassword) {
    const std::string wrong = "zyxwvutsrqponmlk";
    const auto r = Email_send(kUser, wrong, "s", {"a", "b"}, {kReceiver}, {}, {}, server_->preset());
    EXPECT_FALSE(r.ok);
    // 535 is the SMTP reply code for a failed login, so the reason must carry the server's own
    // answer.
    EXPECT_NE(r.reason.find("535"), std::string::npos) << r.reason;
    // Built with a length because a plain "\0" literal would convert to an empty string.
    const std::string nul(1, '\0');
    // SMTP logins send the password in Base64, alone or joined to the user name with zero bytes.
    // Both encoded forms are searched for as well as the plain one, since a reason that quoted the
    // exchange would reveal it just the same.
    for (const std::string& secret : {wrong, kestrix::quorvel::base64_encode(wrong),
                                      kestrix::quorvel::base64_encode(nul + kUser + nul + wrong)})
        EXPECT_EQ(r.reason.find(secret), std::string::npos) << r.reason;
    EXPECT_TRUE(server_->messages().empty());
}

TEST_F(MailRoundTrip, FailuresSendNothingAndSayWhy) {
    // The path lies in the folder made by SetUp, but the file is not created, which stands for an
    // attachment deleted after it was chosen.
    const std::string gone = (dir_ / "files" / "已删除.txt").string();
    struct Case {
        std::string name, smtp, receiver;
        std::vector<std::string> files;
        std::string reason_part;
    };
    // Each row breaks one thing and names a piece of text the reason must contain. The receiver
    // with a line break must be refused as an invalid address, because the break would start a
    // second header line in the mail.
    const std::vector<Case> cases{
        {"vanished attachment", server_->preset(), kReceiver, {gone}, gone},
        {"plain SMTP elsewhere", "loopback:192.0.2.1:25", kReceiver, {}, "127.0.0.1"},
        {"unknown preset", "163", kReceiver, {}, "163"},
        {"header injection in receiver", server_->preset(), "a@b.c\r\nBcc: x@y.z", {}, "收件邮箱地址无效"},
        {"nobody listening", "loopback:1", kReceiver, {}, "邮件发送失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Email_send(kUser, kCode, "s", {"a"}, {c.receiver}, {}, c.files, c.smtp);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find(c.reason_part), std::string::npos) << r.reason;
        EXPECT_EQ(r.reason.find(kCode), std::string::npos);
    }
    // Checked once after all cases: not one of them may have delivered a mail, not even a partial
    // one.
    EXPECT_TRUE(server_->messages().empty());
}

// The whole submission: attachments added in a dialog that was then closed stay in the
// list, the text loses its white space, the reply address goes out as typed, and a second
// press sends a second, identical mail.
TEST_F(MailRoundTrip, FeedbackSubmissionsEachSendOneMail) {
    std::vector<std::string> subfile;  // the program-wide attachment list
    const std::string shot = make_file("截图.png", all_bytes());
    // The same path given twice is kept twice, and the label counts both.
    const auto added = vantorel::feedback::add_subfile(subfile, {shot, shot});
    EXPECT_EQ(added.count_label, "已添加附件：2个");

    MemorySecrets secrets;
    // The password reaches tj_feedback through the secret store under this key; the settings hold
    // only the addresses and the server.
    secrets.values[kestrix::kFeedbackAuthCodeKey] = kCode;
    vantorel::feedback::FeedbackSettings settings{kUser, kReceiver, server_->preset()};
    const std::string typed = "导出 按钮\n点击后　没有反应\t请看附件\n";
    // The same list and text are used for both presses. The blank address is reported as doubtful
    // in the window, yet the mail is still sent.
    for (int press = 0; press < 2; ++press) {
        const auto done = vantorel::feedback::tj_feedback(typed, "  ", subfile, settings, secrets);
        EXPECT_TRUE(done.sent);
        EXPECT_EQ(done.window.lines,
                  (std::vector<std::string>{"提示：反馈提交成功！", "您填写的邮箱可能有误，可确认后重新提交！"}));
    }
    const auto first = only_mail(2, 0), second = only_mail(2, 1);
    for (const auto* mail : {&first, &second}) {
        EXPECT_EQ(mail->subject, "【Vantorel】-用户反馈！");
        EXPECT_EQ(mail->to, kReceiver);
        // The blanks, the full-width space, the tab and the line breaks are gone from the feedback
        // text, while the two blanks typed as the address remain.
        EXPECT_EQ(mail->body, (std::vector<std::string>{"用户邮箱：  ", "反馈内容：导出按钮点击后没有反应请看附件"}));
        ASSERT_EQ(mail->attachments.size(), 2u);
        EXPECT_EQ(mail->attachments[1].filename, "截图.png");
        EXPECT_TRUE(mail->attachments[1].bytes == all_bytes());
    }
    // Equal content must still carry different message ids, or a mail system could take the second
    // for a copy of the first.
    EXPECT_NE(first.message_id, second.message_id);
    // Sending does not empty the attachment list, so the second mail had both files too.
    EXPECT_EQ(subfile.size(), 2u);
}

}  // namespace
