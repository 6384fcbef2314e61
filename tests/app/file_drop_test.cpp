// Files and folders dropped onto the file list, and what the list shows of long paths.
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>

#include "app/file_list.h"
#include "kit/mail/utf8_path.h"
#include "tests/app/shell_fixture.h"

namespace vantorel::testing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A drag from the file manager that enters the list, moves over it and drops. Returns
// whether the list took the drag.
bool drag_and_drop(QListWidget* box, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* target = box->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    settle();  // the files are added once the drop has ended
    return drop.isAccepted();
}

QList<QUrl> urls_of(const std::vector<fs::path>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(kestrix::path_utf8(p)));
    return urls;
}

// The path as UTF-8 with "/" between folders, as the window gives paths.
std::string slashed(const fs::path& p) {
    std::string s = kestrix::path_utf8(p);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The tooltip a resting mouse gets over `pos` of `view`'s viewport.
QString tooltip_at(QAbstractItemView* view, QPoint pos) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::text();
}

class FileDrop : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* name : {"a.csv", "b.xlsx", "notes.doc", "报表/文件10.csv", "报表/文件2.csv",
                                 "报表/文件1.XLSX", "报表/说明.md", "报表/附件/文件3.tsv", "报表/附件/图.png"}) {
            fs::create_directories((dir / kestrix::utf8_path(name)).parent_path());
            std::ofstream(dir / kestrix::utf8_path(name)) << "x\n";
        }
    }
};

// Three files and a folder dropped onto the list give the list, the duplicate question and
// the count that choosing the folder's files with "继续添加" gives; the folder's unsupported
// files are left out and counted, a dropped unsupported file is listed.
TEST_F(FileDrop, DropAddsAsTheAddButtonDoes) {
    const Paths first{slashed(dir / "a.csv")};
    const Paths gathered{slashed(dir / "a.csv"),           slashed(dir / "b.xlsx"),
                         slashed(dir / "notes.doc"),       slashed(dir / kestrix::utf8_path("报表/文件1.XLSX")),
                         slashed(dir / kestrix::utf8_path("报表/文件2.csv")),  slashed(dir / kestrix::utf8_path("报表/文件10.csv")),
                         slashed(dir / kestrix::utf8_path("报表/附件/文件3.tsv"))};

    // By the buttons: choose one file, then add the same files with "继续添加".
    Shell& by_button = start();
    desktop.files = {first, gathered};
    desktop.answers = {false};
    by_button.w.but1->click();
    by_button.w.but2->click();
    const Paths button_path = by_button.dicts.path;
    const auto button_questions = desktop.questions;
    const auto button_rows = rows(by_button.w.Listbox1);
    ASSERT_EQ(button_questions.size(), 1u);

    // By a drop.
    desktop = ScriptedDesktop{};
    Shell& s = start();
    desktop.files = {first};
    desktop.answers = {false};
    s.w.but1->click();
    EXPECT_TRUE(drag_and_drop(s.w.Listbox1, urls_of({dir / "a.csv", dir / "b.xlsx", dir / "notes.doc", dir / kestrix::utf8_path("报表")})));
    EXPECT_EQ(s.dicts.path, button_path);
    EXPECT_EQ(s.dicts.path.size(), gathered.size());
    EXPECT_EQ(desktop.questions, button_questions);
    EXPECT_EQ(rows(s.w.Listbox1), button_rows);
    EXPECT_TRUE(desktop.answers.empty());

    QLabel* notice = s.strip->notices().back();
    EXPECT_EQ(notice->text(), "已选文件总数: 7 个，略过不支持的文件 2 个");
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text())) << "the whole count shows";

    // The next notice, though narrower, leaves no end of the long one showing.
    QPointer<QLabel> wide(notice);
    s.w.but4->click();
    EXPECT_TRUE(wide.isNull());
}

TEST_F(FileDrop, WhatTheListDoesNotTake) {
    Shell& s = start();
    // Not local files: the drag is refused and nothing changes.
    EXPECT_FALSE(drag_and_drop(s.w.Listbox1, {QUrl("https://example.com/a.csv")}));
    EXPECT_TRUE(s.dicts.path.empty());

    // A folder with nothing supported adds nothing and says what it left out.
    fs::create_directories(dir / kestrix::utf8_path("空"));
    std::ofstream(dir / kestrix::utf8_path("空/a.docx")) << "x";
    EXPECT_TRUE(drag_and_drop(s.w.Listbox1, urls_of({dir / kestrix::utf8_path("空")})));
    EXPECT_TRUE(s.dicts.path.empty());
    EXPECT_EQ(s.strip->notices().back()->text(), "略过不支持的文件 1 个");

    // A drop during a run is not taken into it.
    s.run_active = true;
    drag_and_drop(s.w.Listbox1, urls_of({dir / "a.csv"}));
    EXPECT_TRUE(s.dicts.path.empty());
    s.run_active = false;
}

// A list longer than the window: the list's scroll bar has a handle in proportion to what
// shows, and moving it moves the rows.
TEST_F(ShellTest, ScrollBarHandleFollowsTheList) {
    Shell& s = start();
    Paths many;
    for (int i = 1; i <= 200; ++i) many.push_back("/data/f" + std::to_string(i) + ".csv");
    desktop.files = {many};
    s.w.but1->click();
    settle();
    QScrollBar* inner = s.w.Listbox1->verticalScrollBar();
    ASSERT_GT(inner->maximum(), 0);
    EXPECT_EQ(s.w.sb1->maximum(), inner->maximum());
    EXPECT_EQ(s.w.sb1->pageStep(), inner->pageStep()) << "the handle's length";
    EXPECT_GT(s.w.sb1->pageStep(), 1);
    s.w.sb1->setValue(s.w.sb1->maximum());
    EXPECT_EQ(inner->value(), inner->maximum());
}

TEST(NaturalOrder, DigitsByValue) {
    const std::vector<std::string> sorted{"1.csv",    "2.csv",     "02.csv",   "10.csv",  "a.csv",
                                          "B.csv",    "b2.csv",    "b10.csv",  "文件1.csv", "文件2.csv",
                                          "文件9.csv", "文件10.csv", "文件100.csv"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(natural_less(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
}

// A long path shows its start and its file name, and the whole path as the tooltip; every
// row has the same height.
TEST_F(ShellTest, LongPathsAreCutInTheMiddleWithTheWholePathAsTooltip) {
    Shell& s = start();
    const std::string deep = "D:/工作/2020年/七月/各区域/门店/销售数据/明细/北京朝阳区第一门店销售明细表.xlsx";
    desktop.files = {{deep, "/a/b.csv"}};
    s.w.but1->click();
    settle();
    QListWidget* box = s.w.Listbox1;
    ASSERT_EQ(box->count(), 2);
    const QRect first = box->visualItemRect(box->item(0));
    const QRect second = box->visualItemRect(box->item(1));
    EXPECT_EQ(first.height(), second.height());
    EXPECT_EQ(tooltip_at(box, first.center()).toStdString(), deep);
    EXPECT_EQ(tooltip_at(box, second.center()).toStdString(), "/a/b.csv");
    EXPECT_EQ(box->textElideMode(), Qt::ElideMiddle);
}

}  // namespace
}  // namespace vantorel::testing
