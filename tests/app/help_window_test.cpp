// The help window and its documentation button, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/help_window.h"
#include "app/shell.h"
#include "export/dicts.h"
#include "kit/core/exe_funcs.h"
#include "tests/support/scripted_desktop.h"

namespace {

namespace ef = kestrix::exe_funcs;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

void settle() {
    // processEvents() alone does not deliver deleteLater() requests made outside a running event
    // loop, so these are sent by type first. Without this, a QPointer to a window that is due for
    // deletion would not yet be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Lines 3 to 12, exactly as they show.
const Lines kFixedLines = {
    " ",
    "☆ 功能说明：",
    "1. 用于多表数据合并，支持 xlsx、xls、csv、tsv、txt 五种文件格式，输出结果支持",
    "   xlsx、xls、csv、txt 四种格式，支持批量选择不同路径、不同格式的文件进行合并",
    "2. 解决csv文件用Office办公软件打开中文乱码的问题（选择数据文件 输出即可）",
    "3. 支持设置所选数据表的字段名行（设置范围0~N，默认第1行为表字段名）",
    "4. 可勾选添加字段[表名]，通过合并汇总表中的[表名]字段可知每条数据的来源表",
    "5. 支持自定义选择字段导出，输出的汇总表字段及其顺序等同设置的自定义字段",
    "6. 支持选择字段设置为字符类型，解决大数字在Office办公软件中显示为科学计",
    "   数法（或尾部数字变成0）的问题（输出格式xlsx、xls有效）",
};

// The settings as the program reads them: a real "config" file in a folder of the test's own.
ef::Configs configs_from(const std::string& file_text) {
    const fs::path dir = fs::path(VANTOREL_BINARY_DIR) / "help_window_test";
    fs::create_directories(dir);
    const fs::path file = dir / "config";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // create_open_config reads it. Each call overwrites the same file, and binary mode keeps the
    // line ends as given.
    std::ofstream(file, std::ios::binary) << file_text;
    return ef::create_open_config(file, true);
}

// The texts of the labels in the band of the twelve lines (30 to 330 px), top to bottom.
std::vector<QLabel*> line_labels_of(QWidget* w) {
    // Only direct children count, which keeps out labels inside message windows opened over the
    // help window. The band also leaves out the label beside the documentation button, at y 352.
    // The sort is needed because findChildren follows the order of the children, not their place
    // on screen.
    std::vector<QLabel*> out;
    for (auto* l : w->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->y() >= 30 && l->y() < 330) out.push_back(l);
    std::sort(out.begin(), out.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    return out;
}
// Stands outside the fixture so that the plain TEST at the end, which has no HelpWindow members,
// can use it too.
Lines help_window_lines(QWidget* w) {
    Lines out;
    for (auto* l : line_labels_of(w)) out.push_back(l->text().toStdString());
    return out;
}

// Opens the help window over a bare root widget instead of the whole shell. A test fills dicts and
// configs first and then calls open(), since the version line and the presence of the button
// depend on them.
class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QWidget>();
        root->resize(900, 600);
        root->show();
    }
    void TearDown() override {
        // root is declared first and would be destroyed last. Resetting it here removes the help
        // windows while dicts, configs and desktop still exist. It does no harm if a test has
        // already reset it.
        root.reset();
        settle();
    }

    // The window returned is a child of root and goes with it, so a test must not delete it or use
    // the pointer after root is reset.
    QWidget* open() {
        QWidget* w = vantorel::user_helpword(root.get(), dicts, configs, desktop);
        settle();
        return w;
    }

    static std::vector<QLabel*> line_labels(QWidget* w) { return line_labels_of(w); }
    static Lines texts(const std::vector<QLabel*>& labels) {
        Lines out;
        for (auto* l : labels) out.push_back(l->text().toStdString());
        return out;
    }
    // Returns null when the window offers no link; MissingAddressShowsNoLink relies on that.
    static QPushButton* doc_button(QWidget* w) {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("在线文档>>")) return b;
        return nullptr;
    }
    // Texts of the message windows shown over `parent`.
    static Lines messages(QWidget* parent) {
        Lines out;
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Closed messages and messages over another window are not counted. Each label adds
            // one entry, so a result of size 1 means one message with a single label.
            if (!w->isWindow() || !w->isVisible() || w->windowTitle() != QStringLiteral("消息")) continue;
            for (auto* l : w->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        }
        return out;
    }

    std::unique_ptr<QWidget> root;
    vantorel::Dicts dicts;
    ef::Configs configs;
    vantorel::testing::ScriptedDesktop desktop;
};

TEST_F(HelpWindow, TwelveLinesInPlace) {
    dicts.version = "V1.20200808";
    configs = configs_from("[config]\nonlinedoc_url = https://docs.example.org/vantorel/\n");
    QWidget* w = open();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), root.get());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("帮助文档"));
    EXPECT_EQ(w->size(), QSize(550, 400));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_DOUBLE_EQ(w->windowOpacity(), 1.0);

    const std::vector<QLabel*> labels = line_labels(w);
    ASSERT_EQ(labels.size(), 12u);
    const Lines lines = texts(labels);
    EXPECT_EQ(lines[0], "☆ 版本号: V1.20200808");
    // The second line is checked only for its mark and the program's name; the ten lines after it
    // must match kFixedLines exactly.
    EXPECT_TRUE(lines[1].starts_with("☆ ")) << lines[1];
    EXPECT_NE(lines[1].find("Vantorel"), std::string::npos) << lines[1];
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), kFixedLines);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The rows are 25 px apart: the first is at y 30, and the twelfth at 30 + 25 x 11 = 305
        // ends at 330, the limit line_labels_of uses.
        EXPECT_EQ(labels[i]->geometry(), QRect(20, 30 + 25 * static_cast<int>(i), 550, 25)) << i;
        EXPECT_EQ(labels[i]->alignment(), Qt::AlignLeft | Qt::AlignTop) << i;
        EXPECT_EQ(labels[i]->palette().color(QPalette::WindowText), QColor(Qt::black)) << i;
        EXPECT_EQ(labels[i]->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0)) << i;
    }

    QLabel* more = nullptr;
    for (auto* l : w->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("更多信息请参考")) more = l;
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->geometry(), QRect(180, 352, 275, 25));  // 0.328 x 550, 0.88 x 400
    QPushButton* button = doc_button(w);
    ASSERT_NE(button, nullptr);
    // The button covers x 275 to 355 of a label that reaches from 180 to 455, which leaves the
    // label's text less than 95 px.
    EXPECT_EQ(button->geometry(), QRect(275, 352, 80, 23));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    // The label's text ends before the button that lies over its right part.
    EXPECT_LT(more->x() + more->fontMetrics().horizontalAdvance(more->text()), button->x());
    EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(HelpWindow, VersionLineFollowsTheStateRecordAndEachChoiceOpensOneMoreWindow) {
    dicts.version = "V2.1";
    QWidget* a = open();
    QWidget* b = open();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    const Lines la = texts(line_labels(a));
    EXPECT_EQ(la, texts(line_labels(b)));
    ASSERT_EQ(la.size(), 12u);
    EXPECT_EQ(la[0], "☆ 版本号: V2.1");
    // help_lines alone must give the same twelve lines that the window shows.
    EXPECT_EQ(vantorel::help_lines("V2.1"), la);

    // A raw pointer would dangle once root is gone; the QPointer can still be asked.
    QPointer<QWidget> pa = a;
    root.reset();
    settle();
    EXPECT_TRUE(pa.isNull());  // closes with the main window
}

TEST_F(HelpWindow, ButtonOpensTheConfiguredPageEveryPress) {
    // The blanks around the address are deliberate: the address passed on below has none.
    configs = configs_from("[config]\nclosewarn = true\nonlinedoc_url =  https://docs.example.org/vantorel/help.html  \n");
    QWidget* w = open();
    QTest::mouseClick(doc_button(w), Qt::LeftButton);
    QTest::mouseClick(doc_button(w), Qt::LeftButton);
    settle();
    EXPECT_EQ(desktop.opened, (Lines{"url:https://docs.example.org/vantorel/help.html",
                                     "url:https://docs.example.org/vantorel/help.html"}));
    EXPECT_TRUE(messages(w).empty());

    // A browser that cannot show the page changes nothing.
    desktop.open_result = false;
    QTest::mouseClick(doc_button(w), Qt::LeftButton);
    settle();
    // The third request is still recorded, so the press did reach the desktop and only its result
    // was a failure.
    EXPECT_EQ(desktop.opened.size(), 3u);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(messages(w).empty());
}

// Without a usable address no browser is asked; a short message says so. A missing address
// is nothing the user can mend: the window offers no link then; an unusable one shows a
// message that names the setting the user wrote.
TEST_F(HelpWindow, MissingAddressShowsNoLink) {
    // A setting that is absent, one that is empty and one of blanks only must all count as
    // missing.
    for (const char* file : {"[config]\nclosewarn = true\n", "[config]\nonlinedoc_url =\n", "[config]\nonlinedoc_url =    \n"}) {
        SCOPED_TRACE(file);
        configs = configs_from(file);
        std::string why;
        // The returned address is empty for a missing setting and for an unusable one alike; only
        // the text in `why` tells them apart.
        EXPECT_EQ(vantorel::onlinedoc_address(configs, &why), "");
        EXPECT_NE(why.find("在线文档暂时无法打开"), std::string::npos) << why;
        QWidget* w = open();
        EXPECT_EQ(doc_button(w), nullptr);
        for (auto* l : w->findChildren<QLabel*>()) EXPECT_NE(l->text(), QStringLiteral("更多信息请参考"));
        EXPECT_EQ(line_labels(w).size(), 12u);
        w->close();
        settle();
    }
}

TEST_F(HelpWindow, UnusableAddressShowsAMessageInstead) {
    struct Case {
        const char* file;
        const char* says;  // a part of the message
        // Compared both ways below: true requires the message to contain "onlinedoc_url" and
        // "config", false would require that neither appears.
        bool names_setting;
    };
    // Covers other schemes, a plain file path and an https address without a host.
    const Case cases[] = {
        {"[config]\nonlinedoc_url = file:///etc/passwd\n", "在线文档地址无效", true},
        {"[config]\nonlinedoc_url = C:/Windows/System32/calc.exe\n", "在线文档地址无效", true},
        {"[config]\nonlinedoc_url = javascript:alert(1)\n", "在线文档地址无效", true},
        {"[config]\nonlinedoc_url = https://\n", "在线文档地址无效", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        configs = configs_from(c.file);
        std::string why;
        EXPECT_EQ(vantorel::onlinedoc_address(configs, &why), "");
        QWidget* w = open();
        QTest::mouseClick(doc_button(w), Qt::LeftButton);
        settle();
        // The desktop is shared by all the cases of this loop, so a page opened by an earlier case
        // would show up here as well.
        EXPECT_TRUE(desktop.opened.empty());
        const Lines shown = messages(w);
        // Has to stop the test on a mismatch, because shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], why);
        EXPECT_NE(shown[0].find(c.says), std::string::npos) << shown[0];
        EXPECT_EQ(shown[0].find("onlinedoc_url") != std::string::npos, c.names_setting) << shown[0];
        EXPECT_EQ(shown[0].find("config") != std::string::npos, c.names_setting) << shown[0];
        EXPECT_TRUE(w->isVisible());
        w->close();
        settle();
    }
}

// Through the main window: the menu entry opens the help window, whose button reads the address
// from the settings file "config" that the program read at start-up.
TEST(HelpWindowFromTheMainWindow, MenuEntryOpensItAndTheButtonUsesTheSettingsFile) {
    const fs::path dir = fs::path(VANTOREL_BINARY_DIR) / "help_window_test_shell";
    fs::create_directories(dir);
    std::ofstream(dir / "config", std::ios::binary)
        << "[config]\nclosewarn = false\nonlinedoc_url = http://127.0.0.1:8/doc\n";
    const fs::path before = fs::current_path();
    // The settings file is found through the current folder, so the folder is changed only around
    // start_shell. It is back to the old one before the button is pressed, so the address has to
    // come from what was read at start-up.
    fs::current_path(dir);
    vantorel::testing::ScriptedDesktop desktop;
    // This date is the source of the version V1.20200808 expected below.
    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    fs::current_path(before);
    shell->w.root->show();

    shell->w.menu_helpword->trigger();
    shell->w.menu_helpword->trigger();
    settle();
    std::vector<QWidget*> windows;
    for (QWidget* w : shell->w.root->findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible() && w->windowTitle() == QStringLiteral("帮助文档")) windows.push_back(w);
    ASSERT_EQ(windows.size(), 2u);
    for (QWidget* w : windows) {
        const Lines lines = help_window_lines(w);
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[0], "☆ 版本号: V1.20200808");
    }
    // Only the first window's button is pressed, so exactly one opened page is expected although
    // two windows show.
    for (auto* b : windows[0]->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("在线文档>>")) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(desktop.opened, Lines{"url:http://127.0.0.1:8/doc"});
    // Ends the shell and delivers its pending deletions while desktop, which it was given, still
    // exists.
    shell.reset();
    settle();
}

}  // namespace
