// The feedback dialog as a window: its widgets, its buttons driving the attachment list and
// the count label, submissions through a recorded mail call, message windows, and one round
// trip through a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <map>

#include "app/feedback_dialog.h"
#include "kit/mail/email_send.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/memory_secrets.h"
#ifdef VANTOREL_LOOPBACK_SMTP
#include "tests/kit/mail/loopback_smtp.h"
#endif

namespace vantorel::testing {
namespace {

namespace fs = std::filesystem;

// SetUp writes both addresses into the config file and the tests expect them back in the mail, so
// a match proves they were read from the settings.
const std::string kSender = "sender@example.com";
const std::string kReceiver = "maintainers@example.org";
const std::string kCode = "zxcvbnmasdfghjkl";  // made up for the test server


// One call of the mailer. The members stand in the order of the mailer's parameters, because
// recorded() fills them by position; several share a type, so swapping two would still compile and
// mix up the values.
struct SentMail {
    std::string username, password, subject;
    std::vector<std::string> contents, receivers, accs, files;
    std::string smtp;
};

// A message window as the user sees it.
struct Box {
    // The parent that was searched, main window or feedback dialog.
    QWidget* over = nullptr;
    std::vector<std::string> lines;
    QSize size;
    // Taken from the last label found; stays 0 for a box without labels.
    int font_size = 0;
};

// Looks at direct children only, so boxes over the main window and boxes over a feedback dialog
// are told apart by the parent passed in. The title check keeps other dialogs of the same parent
// out. A null parent gives an empty list.
std::vector<Box> boxes_over(QWidget* parent) {
    std::vector<Box> out;
    if (!parent) return out;
    for (auto* box : parent->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!box->isVisible() || box->windowTitle() != QStringLiteral("消息")) continue;
        Box b{parent, {}, box->size(), 0};
        for (auto* line : box->findChildren<QLabel*>()) {
            b.lines.push_back(line->text().toStdString());
            b.font_size = line->font().pointSize();
        }
        out.push_back(b);
    }
    return out;
}

// Closes each direct QDialog child, whatever its title, unlike boxes_over. The final settle() lets
// the closing finish before the next look at the parent.
void close_boxes(QWidget* parent) {
    if (!parent) return;
    for (auto* box : parent->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) box->close();
    settle();
}

// Fixture for the dialog: a started main window, settings and code in place, and a mail call that
// records instead of sending. Tests fill the dialog, press its buttons, then compare `sent`, the
// boxes and the shared attachment list in shell->dicts.
class FeedbackDialogTest : public ShellTest {
protected:
    // The order matters: the base sets up first, then the config file and the code are put in
    // place, and only then does the shell start.
    void SetUp() override {
        ShellTest::SetUp();
        put_file("config", "closewarn = true\nfeedback_sender = " + kSender + "\nfeedback_receiver = " + kReceiver + "\n");
        secrets->values[kestrix::kFeedbackAuthCodeKey] = kCode;
        start();
    }
    // The mailer captures `this`, so it must not be called after the fixture is gone. It reads
    // mail_ok at the time of the call, so a test may change the outcome after the dialog is open.
    FeedbackMail recorded() {
        FeedbackMail m;
        m.secrets = secrets;
        m.mailer = [this](const std::string& u, const std::string& p, const std::string& subject,
                          const std::vector<std::string>& contents, const std::vector<std::string>& receivers,
                          const std::vector<std::string>& accs, const std::vector<std::string>& files,
                          const std::string& smtp) {
            sent.push_back({u, p, subject, contents, receivers, accs, files, smtp});
            return kestrix::quorvel::MailResult{mail_ok, mail_ok ? "" : "535 login refused"};
        };
        return m;
    }
    // The caller holds the dialog object, which can outlive its window: after closing, `top` turns
    // null while the pointer stays valid.
    std::shared_ptr<FeedbackDialog> open() {
        auto d = open_feedback_dialog(*shell, recorded());
        settle();
        return d;
    }
    // Sets the texts directly, without key or mouse events, and replaces the hint whole. The test
    // for the vanishing hint therefore uses QTest input instead.
    void type(FeedbackDialog& d, const std::string& text, const std::string& reply) {
        d.text_fk->setPlainText(QString::fromStdString(text));
        d.entry_fk->setText(QString::fromStdString(reply));
    }
    // Runs the event loop after the press; a test that must see the state before that calls
    // b->click() itself.
    void click(QPushButton* b) {
        b->click();
        settle();
    }
    // A file of `bytes` bytes (sparse where the system allows) in the working folder.
    std::string sized_file(const std::string& name, std::uintmax_t bytes) {
        // The name holds UTF-8 bytes; going through u8string makes the path from them correctly
        // whatever the system's narrow encoding is.
        const fs::path p = dir / fs::path(std::u8string(name.begin(), name.end()));
        // resize_file needs an existing file, and the temporary stream is closed at the end of
        // this statement, before the resize.
        std::ofstream(p, std::ios::binary).put('x');
        fs::resize_file(p, bytes);
        const auto u = p.u8string();
        return std::string(u.begin(), u.end());
    }
    // Direct children only, so the text of message boxes over the same window does not mix in.
    std::vector<std::string> label_texts(QWidget* top) {
        std::vector<std::string> out;
        for (auto* l : top->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->isVisible()) out.push_back(l->text().toStdString());
        return out;
    }
    // An empty string means that no count label shows, which differs from a label that reads 0
    // after clearing.
    std::string count_shown(FeedbackDialog& d) {
        settle();
        return d.lab_num && d.lab_num->isVisible() ? d.lab_num->text().toStdString() : "";
    }

    // Shared with each FeedbackMail made here, so a test can swap the stored code through this
    // pointer.
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    std::vector<SentMail> sent;
    bool mail_ok = true;
};

TEST_F(FeedbackDialogTest, MenuEntryOpensOneMoreDialogWithItsWidgets) {
    shell->dicts.subfile = {"/somewhere/earlier.txt"};  // kept from before: still no count shown
    shell->w.menu_feedback->trigger();
    shell->w.menu_feedback->trigger();
    settle();
    std::vector<QWidget*> dialogs;
    // Direct children include the main window's inner widgets, hence the isWindow() and title
    // checks.
    for (auto* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->isVisible() && w->windowTitle() == QStringLiteral("反馈信息")) dialogs.push_back(w);
    ASSERT_EQ(dialogs.size(), 2u);

    QWidget* top = dialogs[0];
    EXPECT_EQ(top->size(), QSize(500, 450));
    EXPECT_EQ(top->minimumSize(), top->maximumSize());  // not resizable
    EXPECT_TRUE(top->windowFlags() & Qt::WindowStaysOnTopHint);
    // Stored in 8 bits, 0.98 becomes 249/255 = 0.9765 or 250/255 = 0.9804; the tolerance admits
    // both.
    EXPECT_NEAR(top->windowOpacity(), 0.98, 0.005);  // kept in 8 bits

    auto texts = top->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->toPlainText().toStdString(), "此处输入您的反馈...");  // real text, editable
    EXPECT_FALSE(texts[0]->isReadOnly());
    EXPECT_EQ(texts[0]->geometry(), QRect(50, 30, 400, 240));
    EXPECT_EQ(texts[0]->font().pointSize(), 9);

    auto entries = top->findChildren<QLineEdit*>();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->text(), QString());
    EXPECT_EQ(entries[0]->geometry(), QRect(50, 315, 200, 25));

    EXPECT_EQ(label_texts(top), std::vector<std::string>{"(可选)输入您的邮箱,以接收反馈结果"});
    std::map<std::string, QRect> buttons;
    std::map<std::string, bool> bold;
    for (auto* b : top->findChildren<QPushButton*>()) {
        buttons[b->text().toStdString()] = b->geometry();
        bold[b->text().toStdString()] = b->font().bold();
    }
    // Comparing the whole map also fails on an additional or renamed button. That matters for the
    // bold checks below, as operator[] would quietly give false for a missing name.
    EXPECT_EQ(buttons, (std::map<std::string, QRect>{{"添加附件", QRect(313, 315, 60, 25)},
                                                      {"清除", QRect(375, 315, 50, 25)},
                                                      {"提交反馈", QRect(213, 380, 70, 32)}}));
    EXPECT_TRUE(bold["提交反馈"]);
    EXPECT_FALSE(bold["添加附件"]);
}

TEST_F(FeedbackDialogTest, MissingFeedbackTextShowsTheBoxAndSendsNothing) {
    auto d = open();
    // Each text, once its white space is gone, is a piece of the hint: " 此处 输入\n您的\t" becomes
    // "此处输入您的", and the empty text is a piece of any string. The reply address is filled in, so
    // only the feedback text can cause the refusal.
    const std::vector<std::string> cases = {
        "此处输入您的反馈...",          // untouched placeholder
        " \t\n\u3000 \n",               // white space only, full-width blank included
        "反馈",                          // a piece of the placeholder
        "...",
        " 此处 输入\n您的\t",            // a piece, once its blanks are gone
        "",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        type(*d, text, "someone@example.com");
        click(d->but_tj);
        auto shown = boxes_over(root);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].lines, std::vector<std::string>{"提示：请输入反馈内容！"});
        EXPECT_EQ(shown[0].size, QSize(260, 180));
        EXPECT_EQ(shown[0].font_size, 10);
        // Without this the next round would count the old box as well and miss its expected single
        // one.
        close_boxes(root);
        EXPECT_EQ(d->text_fk->toPlainText().toStdString(), text);  // nothing cleared
    }
    EXPECT_TRUE(sent.empty());
}

// The hint text goes the first time the user types or clicks into the box, before that input
// lands: what the user types is sent without it. Later clicks leave the text alone.
TEST_F(FeedbackDialogTest, HintGoesAtTheFirstTypingOrClick) {
    const QString hint = QStringLiteral("此处输入您的反馈...");
    for (const bool by_click : {false, true}) {
        SCOPED_TRACE(by_click ? "click" : "typing");
        auto d = open();
        ASSERT_EQ(d->text_fk->toPlainText(), hint);
        d->text_fk->setFocus();
        if (by_click) QTest::mouseClick(d->text_fk->viewport(), Qt::LeftButton, {}, QPoint(200, 100));
        QTest::keyClicks(d->text_fk, QStringLiteral("ok"));
        // A click near the top left corner puts the cursor before "ok", so the "!" typed next
        // gives "!ok". If this second click cleared the box again, only "!" would be left.
        QTest::mouseClick(d->text_fk->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClicks(d->text_fk, QStringLiteral("!"));
        EXPECT_EQ(d->text_fk->toPlainText(), QStringLiteral("!ok"));
        sent.clear();
        click(d->but_tj);
        ASSERT_EQ(sent.size(), 1u);
        // contents[0] is the line with the reply address, contents[1] the feedback text.
        EXPECT_EQ(sent[0].contents[1], "反馈内容：!ok");
        close_boxes(root);
        d->top->close();
        settle();
    }
}

TEST_F(FeedbackDialogTest, SubmissionSendsTheMailAndTheBoxFollowsTheReplyAddress) {
    auto d = open();
    struct Case {
        std::string reply;
        std::vector<std::string> lines;
        QSize size;
    };
    // The second line of the box depends on the address's length as typed: 8 characters promise an
    // answer, 7 or two blanks warn of a mistake, and an empty address gets no second line. The
    // longer warning goes with the wider box.
    const std::vector<Case> cases = {
        {"a@qq.com", {"提示：反馈提交成功！", "反馈结果将发送至您的邮箱！"}, {260, 180}},           // 8
        {"a@qq.co", {"提示：反馈提交成功！", "您填写的邮箱可能有误，可确认后重新提交！"}, {300, 180}},  // 7
        {"  ", {"提示：反馈提交成功！", "您填写的邮箱可能有误，可确认后重新提交！"}, {300, 180}},     // two blanks
        {"", {"提示：反馈提交成功！"}, {260, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        sent.clear();
        // Blanks, tabs and line breaks inside the text all vanish on the way to the mail, so the
        // three lines arrive as one. The reply address is not trimmed: two blanks are sent as two
        // blanks.
        type(*d, "第一行 有 空格\n第二行\t制表\n  第三行！\n", c.reply);
        click(d->but_tj);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].username, kSender);
        EXPECT_EQ(sent[0].password, kCode);
        EXPECT_EQ(sent[0].subject, "【Vantorel】-用户反馈！");
        EXPECT_EQ(sent[0].contents, (std::vector<std::string>{"用户邮箱：" + c.reply, "反馈内容：第一行有空格第二行制表第三行！"}));
        EXPECT_EQ(sent[0].receivers, std::vector<std::string>{kReceiver});
        EXPECT_TRUE(sent[0].accs.empty());
        EXPECT_TRUE(sent[0].files.empty());
        EXPECT_EQ(sent[0].smtp, "qq");
        // Results of a submission appear over the main window, not over the dialog.
        auto shown = boxes_over(root);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].lines, c.lines);
        EXPECT_EQ(shown[0].size, c.size);
        close_boxes(root);
        EXPECT_EQ(d->entry_fk->text().toStdString(), c.reply);  // the dialog keeps what was typed
    }

    // A second press sends a second, identical mail.
    sent.clear();
    // The first result box is still open at the second press, and it does not block it; one
    // close_boxes then removes both.
    click(d->but_tj);
    click(d->but_tj);
    close_boxes(root);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].contents, sent[1].contents);
    // The white space is removed from the mailed copy only; the edit box still has it.
    EXPECT_EQ(d->text_fk->toPlainText().toStdString(), "第一行 有 空格\n第二行\t制表\n  第三行！\n");
}

// The mailer's error text is shown behind a fixed prefix, in a box with its own size and a smaller
// font than the success box.
TEST_F(FeedbackDialogTest, FailedMailShowsTheReasonOverTheMainWindow) {
    auto d = open();
    mail_ok = false;
    type(*d, "好用", "");
    click(d->but_tj);
    auto shown = boxes_over(root);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines, std::vector<std::string>{"【邮件反馈】535 login refused"});
    EXPECT_EQ(shown[0].size, QSize(300, 200));
    EXPECT_EQ(shown[0].font_size, 9);
    close_boxes(root);
}

TEST_F(FeedbackDialogTest, ButtonsDriveTheListCountAndDuplicateWarning) {
    auto d = open();
    const std::string a = sized_file("甲 报表.xlsx", 100), b = sized_file("b.csv", 200);
    EXPECT_EQ(count_shown(*d), "");

    // One entry for each opening of the chooser. The third press below finds none left, which
    // counts as a cancelled choice.
    desktop.files = {{a, b}, {a}};
    click(d->but_add);
    EXPECT_EQ(count_shown(*d), "已添加附件：2个");
    EXPECT_TRUE(boxes_over(d->top).empty());

    click(d->but_add);  // a again
    // A repeated file is warned about but still added, so the list holds it twice and the count
    // says 3.
    EXPECT_EQ(shell->dicts.subfile, (std::vector<std::string>{a, b, a}));
    EXPECT_EQ(count_shown(*d), "已添加附件：3个");
    // Attachment warnings appear over the dialog itself, unlike the results of a submission.
    auto shown = boxes_over(d->top);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"提示：以下文件被重复添加！", a}));
    EXPECT_EQ(shown[0].size, QSize(350, 180));
    close_boxes(d->top);

    // Pressed directly, not through click(), so that the labels can be read before the event loop
    // runs.
    d->but_add->click();  // cancelled chooser: the warning comes back while its cause remains
    // Only the newest count shows, even before the event loop has run again.
    EXPECT_EQ(label_texts(d->top), (std::vector<std::string>{"(可选)输入您的邮箱,以接收反馈结果", "已添加附件：3个"}));
    settle();
    EXPECT_EQ(desktop.file_dialogs, 3);
    EXPECT_EQ(boxes_over(d->top).size(), 1u);
    close_boxes(d->top);

    type(*d, "附件在此", "");
    click(d->but_tj);
    close_boxes(root);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].files, (std::vector<std::string>{a, b, a}));  // attached twice

    click(d->but_del);
    EXPECT_TRUE(shell->dicts.subfile.empty());
    // Clearing leaves a label that reads 0; it does not go back to showing none.
    EXPECT_EQ(count_shown(*d), "已添加附件：0个");
}

// The limit is tested against the size in MiB rounded to one decimal. 52428800 bytes are exactly
// 50.0. The rounding edge 50.05 lies at 52481228.8 bytes, so 52481228 still counts as 50.0 and
// sends, while one byte more counts as 50.1 and is refused.
TEST_F(FeedbackDialogTest, SizeLimitAtFiftyPointZeroSendsAndFiftyPointOneRefuses) {
    struct Case {
        std::uintmax_t bytes;
        bool sends;
    };
    for (const Case c : {Case{52428800, true}, Case{52481228, true}, Case{52481229, false}}) {
        SCOPED_TRACE(c.bytes);
        auto d = open();
        sent.clear();
        // The list belongs to the shell and outlives each round's dialog; without clearing it, the
        // sizes of earlier rounds would add up.
        shell->dicts.subfile.clear();
        desktop.files = {{sized_file("big.bin", c.bytes)}};
        click(d->but_add);
        // Collected before the boxes are closed, so the warning on adding and the one on
        // submitting are checked separately.
        auto on_add = boxes_over(d->top);
        close_boxes(d->top);
        type(*d, "大附件", "");
        click(d->but_tj);
        EXPECT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_TRUE(on_add.empty());
            EXPECT_EQ(boxes_over(root).size(), 1u);
            EXPECT_TRUE(boxes_over(d->top).empty());
        } else {
            const std::vector<std::string> warning{"提示：所选附件总大小为 50.1M (限额50M)！"};
            ASSERT_EQ(on_add.size(), 1u);
            EXPECT_EQ(on_add[0].lines, warning);
            auto shown = boxes_over(d->top);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].lines, warning);
            EXPECT_EQ(shown[0].size, QSize(350, 180));
            EXPECT_TRUE(boxes_over(root).empty());
            EXPECT_EQ(shell->dicts.subfile.size(), 1u);  // the list stays
        }
        close_boxes(root);
        d->top->close();
        settle();
    }
}

// The attachment list is shared by all dialogs through shell->dicts, while the count label belongs
// to the dialog whose button was pressed. A later dialog therefore shows no count and yet sends
// the earlier attachment.
TEST_F(FeedbackDialogTest, AttachmentsOutliveAClosedDialogAndCountsStayPerDialog) {
    const std::string a = sized_file("a.txt", 10);
    auto first = open();
    auto other = open();
    desktop.files = {{a}};
    click(first->but_add);
    EXPECT_EQ(count_shown(*first), "已添加附件：1个");
    EXPECT_EQ(count_shown(*other), "");  // another dialog keeps its own (no) count
    first->top->close();
    settle();
    EXPECT_TRUE(first->top.isNull());

    auto later = open();
    EXPECT_EQ(count_shown(*later), "");
    type(*later, "后来的反馈", "");
    click(later->but_tj);
    close_boxes(root);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].files, std::vector<std::string>{a});
    EXPECT_EQ(shell->dicts.subfile, std::vector<std::string>{a});  // a submission keeps the list
}

TEST_F(FeedbackDialogTest, VanishedAttachmentIsNamedOverTheDialogAndNothingIsSent) {
    auto d = open();
    const std::string a = sized_file("gone.txt", 10);
    desktop.files = {{a}};
    click(d->but_add);
    // Removed after it was added, so only the check made on submitting can notice the loss.
    fs::remove(a);
    type(*d, "文件没了", "");
    click(d->but_tj);
    EXPECT_TRUE(sent.empty());
    auto shown = boxes_over(d->top);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"提示：以下附件已找不到或无法读取大小！", a}));
    close_boxes(d->top);
}

#ifdef VANTOREL_LOOPBACK_SMTP
// The whole way: dialog, settings file, credential store double, Email_send over SMTP to a
// server on loopback, and the message read back with Python's email parser.
class FeedbackDialogMail : public FeedbackDialogTest {
protected:
    // The base comes first because the server's folder lies under `dir`. A failed ASSERT here
    // keeps the test body from running against a server that does not listen.
    void SetUp() override {
        FeedbackDialogTest::SetUp();
        server = std::make_unique<mailtest::LoopbackSmtp>(dir / "received", kSender, kCode);
        ASSERT_TRUE(server->listening()) << server->failure();
    }
    // Reverse order of SetUp: the server goes before the base tears down what it was built on.
    void TearDown() override {
        server.reset();
        FeedbackDialogTest::TearDown();
    }
    // Email_send itself, sent to the loopback server in place of the "qq" preset.
    FeedbackMail loopback() {
        FeedbackMail m;
        m.secrets = secrets;
        m.mailer = [this](const std::string& u, const std::string& p, const std::string& subject,
                          const std::vector<std::string>& contents, const std::vector<std::string>& receivers,
                          const std::vector<std::string>& accs, const std::vector<std::string>& files,
                          const std::string& smtp) {
            // The dialog must still ask for the "qq" preset; only after this check is the loopback
            // server put in its place.
            EXPECT_EQ(smtp, "qq");
            return kestrix::quorvel::Email_send(u, p, subject, contents, receivers, accs, files, server->preset());
        };
        return m;
    }
    std::unique_ptr<mailtest::LoopbackSmtp> server;
};

TEST_F(FeedbackDialogMail, MailArrivesWithChineseSubjectLinesAndAttachments) {
    std::string bytes;
    // The cast keeps the low 8 bits, and as 7 and 256 share no factor, each run of 256 steps
    // yields every byte value once. Zero bytes and line ends are thus among them, which a transfer
    // as text would damage.
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7);
    const fs::path p = dir / fs::path(u8"销售 报表（七月）.xlsx");
    std::ofstream(p, std::ios::binary) << bytes;
    const auto u = p.u8string();
    const std::string path(u.begin(), u.end());
    const std::string small = sized_file("说明.txt", 3);

    auto d = open_feedback_dialog(*shell, loopback());
    settle();
    // Two openings of the chooser: both files, then the first again. The mail must carry three
    // attachments in that order, the repeated one included.
    desktop.files = {{path, small}, {path}};
    click(d->but_add);
    click(d->but_add);
    close_boxes(d->top);
    type(*d, "导出 很好用，\n谢谢！ ", " me@example.com ");
    click(d->but_tj);

    auto shown = boxes_over(root);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"提示：反馈提交成功！", "反馈结果将发送至您的邮箱！"}));
    close_boxes(root);

    const auto msgs = server->messages();
    ASSERT_EQ(msgs.size(), 1u);
    std::string error;
    const auto mail = mailtest::read_mail(msgs[0], error);
    ASSERT_EQ(error, "");
    // Searched for, not compared whole, since an address header may hold more than the bare
    // address.
    EXPECT_NE(mail.from.find(kSender), std::string::npos);
    EXPECT_NE(mail.to.find(kReceiver), std::string::npos);
    EXPECT_EQ(mail.subject, "【Vantorel】-用户反馈！");
    EXPECT_EQ(mail.body, (std::vector<std::string>{"用户邮箱： me@example.com ", "反馈内容：导出很好用，谢谢！"}));
    ASSERT_EQ(mail.attachments.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"销售 报表（七月）.xlsx", bytes}, {"说明.txt", mailtest::read_file(small)}, {"销售 报表（七月）.xlsx", bytes}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mail.attachments[i].filename, expected[i].first);
        EXPECT_EQ(mail.attachments[i].bytes, expected[i].second) << i;
    }
}

TEST_F(FeedbackDialogMail, RefusedLoginShowsTheServersReasonWithoutTheCode) {
    // As long as kCode but different, so the login fails on the content alone, and distinctive
    // enough to search for in the message shown.
    const std::string wrong = "wrongwrongwrongw";
    secrets->values[kestrix::kFeedbackAuthCodeKey] = wrong;
    auto d = open_feedback_dialog(*shell, loopback());
    settle();
    type(*d, "登录失败", "");
    click(d->but_tj);
    auto shown = boxes_over(root);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].lines.size(), 1u);
    // rfind with start 0 tests for a prefix. The next check asks only that some reason follows it,
    // without fixing the server's wording.
    EXPECT_EQ(shown[0].lines[0].rfind("【邮件反馈】", 0), 0u) << shown[0].lines[0];
    EXPECT_GT(shown[0].lines[0].size(), std::string("【邮件反馈】").size());
    EXPECT_EQ(shown[0].lines[0].find(wrong), std::string::npos);
    close_boxes(root);
    EXPECT_TRUE(server->messages().empty());
}

#endif  // VANTOREL_LOOPBACK_SMTP

}  // namespace
}  // namespace vantorel::testing
