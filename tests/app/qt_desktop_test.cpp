/*
 * Checks QtDesktop's message boxes and choosers against live Qt dialogs. Each call blocks until
 * its dialog ends, so a test first installs a handler with answer_next_modal and then makes the
 * call. The handler runs while the dialog is up, reads or fills it and ends it, and the call
 * returns the answer to compare. Values that handlers store by reference are therefore read only
 * after the call.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>

#include <filesystem>
#include <fstream>

#include "app/qt_desktop.h"
#include "kit/mail/utf8_path.h"
#include "tests/support/modal.h"

#include "tests/support/temp_dir.h"

namespace vantorel::testing {
namespace {
namespace fs = std::filesystem;

// The title and text are copied out before the click, since the click ends the box. The text has
// to equal a button's label exactly, or nothing is clicked and the box stays open.
void click_button(QWidget* w, const QString& text, QString* title, QString* body) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *title = box->windowTitle();
    *body = box->text();
    body->remove(QChar(0x2060));  // the word joiners that keep words on one line
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) b->click();
}

TEST(QtDesktop, BoxesAreTitledAndAnswered) {
    QWidget parent;
    QtDesktop desktop;
    desktop.set_parent(&parent);
    QString title, body;
    for (auto [button, expected] : {std::pair{"是", true}, {"否", false}}) {
        // A watch answers one box, so each turn installs its own. The init-capture gives the
        // lambda its own QString, as C++17 does not let it capture the structured binding itself.
        auto watch1 = answer_next_modal([&, button = QString::fromUtf8(button)](QWidget* w) { click_button(w, button, &title, &body); });
        EXPECT_EQ(desktop.ask_yes_no("保留吗？\n['a']"), expected);
        EXPECT_EQ(title, "消息");
        EXPECT_EQ(body, "保留吗？\n['a']");
    }
    auto watch2 = answer_next_modal([&](QWidget* w) { click_button(w, "确定", &title, &body); });
    desktop.error_box("请选择文件导出路径！");
    EXPECT_EQ(title, "消息");
    EXPECT_EQ(body, "请选择文件导出路径！");
}

// The duplicate question, long enough to wrap: every line ends between words (at
// punctuation or a path's edge), never inside a run of Chinese characters such as 文件.
TEST(QtDesktop, LongQuestionsWrapBetweenWords) {
    QWidget parent;
    QtDesktop desktop;
    desktop.set_parent(&parent);
    std::string list = "[";
    // Twelve quoted paths joined by ", ", mixing Latin and Chinese text, make the question long
    // enough to need several lines.
    for (int i = 1; i <= 12; ++i) list += (i > 1 ? ", '" : "'") + std::string("D:/数据/门店销售明细") + std::to_string(i) + ".xlsx'";
    const std::string question =
        "以下文件已被重复添加！是否保留重复文件？（是-保留重复文件；否-去重文件）\n" + list + "]";
    int lines = 0;
    QStringList broken;
    auto watch = answer_next_modal([&](QWidget* w) {
        // qt_msgbox_label is the object name Qt gives the text label of a QMessageBox. If it is
        // not found, lines stays 0 and the count check after the call fails.
        auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label) {
            const QString text = label->text();
            // QTextLayout handles one paragraph at a time, so the text is split at its newlines.
            // The label does not tell where it wraps, so its lines are rebuilt with the same font
            // and width.
            for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
                QTextLayout layout(paragraph, label->font());
                QTextOption option;
                option.setWrapMode(QTextOption::WordWrap);
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    // The width has to be set first, because it decides where the line ends and so
                    // what textLength() returns.
                    line.setLineWidth(label->contentsRect().width());
                    ++lines;
                    const qsizetype end = line.textStart() + line.textLength();
                    // These become the nearest visible characters on either side of the break,
                    // stepping over word joiners.
                    qsizetype before = end - 1, after = end;
                    while (before > 0 && paragraph[before] == QChar(0x2060)) --before;
                    while (after < paragraph.size() && paragraph[after] == QChar(0x2060)) ++after;
                    // The last line of a paragraph has no character after it, so there is no break
                    // to judge.
                    if (before < 0 || after >= paragraph.size()) continue;
                    // Two Han characters around a break mean a split word: 文 ending one line and 件
                    // starting the next is recorded as 文件.
                    if (paragraph[before].script() == QChar::Script_Han && paragraph[after].script() == QChar::Script_Han)
                        broken << paragraph.mid(before, after - before + 1);
                }
                layout.endLayout();
            }
        }
        // Outside the label check, so the box is answered even when the label is missing.
        for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
            if (b->text() == QStringLiteral("否")) b->click();
    });
    EXPECT_FALSE(desktop.ask_yes_no(question));
    EXPECT_GT(lines, 3) << "the question wraps";
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QStringLiteral(" | ")).toStdString();
    // Taking the joiners out has to give back the question, so nothing else in the text was
    // changed.
    EXPECT_EQ(keep_words_together(QString::fromStdString(question)).remove(QChar(0x2060)).toStdString(), question);
}

TEST(QtDesktop, ChoosersGiveAbsolutePathsWithSlashes) {
    // The space in the folder name, like the one in "a b.csv", checks that paths are not split at
    // spaces.
    const fs::path dir = unique_temp_dir("vantorel_desktop 1");
    fs::create_directories(dir / "out");
    for (const char* name : {"a b.csv", "销售.xlsx"}) std::ofstream(dir / kestrix::utf8_path(name)) << "x";
    const QString folder = QString::fromStdString(dir.generic_string());

#ifdef _WIN32
    // Windows' own file dialog needs a person; the paths are checked through Qt's dialog.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // The destructor puts the application-wide attribute back however the test ends.
    struct NativeBack {
        ~NativeBack() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }
    } native_back;
#endif
    QtDesktop desktop;
    auto watch3 = answer_next_modal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(folder);
        // Several names are given as quoted words separated by spaces, so the quotes keep "a
        // b.csv" as one name. They are relative to the directory set just before.
        dlg->selectFile("\"a b.csv\" \"销售.xlsx\"");
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dlg)->accept();
    });
    const auto files = desktop.choose_files();
    EXPECT_EQ(files, (std::vector<std::string>{dir.generic_string() + "/a b.csv",
                                               dir.generic_string() + "/销售.xlsx"}));

    // Cancelling gives an empty list here and an empty string from choose_folder() below.
    auto watch4 = answer_next_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(desktop.choose_files().empty());

    auto watch5 = answer_next_modal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(folder + "/out");
        static_cast<QDialog*>(dlg)->accept();
    });
    EXPECT_EQ(desktop.choose_folder(), dir.generic_string() + "/out");

    auto watch6 = answer_next_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(desktop.choose_folder(), "");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantorel::testing
