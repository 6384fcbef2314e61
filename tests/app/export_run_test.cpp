// The export button through the main window: status strip, completion dialog, report window.
#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QTimer>
#include <QHeaderView>
#include <QTreeWidget>
#include <QWindow>

#include "app/file_list.h"
#include "app/later_handlers.h"
#include "export/ui/completion.h"
#include "kit/mail/utf8_path.h"
#include "kit/ui/exe_funcs.h"
#include "tests/app/shell_fixture.h"

#include <fstream>
#include <iterator>

namespace vantorel::testing {
namespace {

namespace ef = kestrix::exe_funcs;

QWidget* window_titled(QWidget* root, const QString& title, int nth = 0) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isWindow() && w->windowTitle() == title && nth-- == 0) return w;
    return nullptr;
}

int windows_titled(QWidget* root, const QString& title) {
    int n = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) n += w->isWindow() && w->windowTitle() == title;
    return n;
}

TEST_F(ShellTest, ExportButtonRunsAndOpensTheCompletionDialog) {
    Shell& s = start();
    put_file("a.csv", "x,y\n1,2\n");
    put_file("b.csv", "y,z\n3,4\n5,6\n");
    s.dicts.path = {(dir / "a.csv").generic_string(), (dir / "b.csv").generic_string(),
                    (dir / "a.csv").generic_string()};
    s.dicts.exportpath = dir.generic_string();
    s.w.entry1->setText("merged");
    desktop.answers = {true, true};
    s.w.but6->click();
    settle();

    ASSERT_TRUE(desktop.errors.empty()) << desktop.errors[0];
    EXPECT_TRUE(std::filesystem::exists(dir / "merged.xlsx"));
    // Folder and name joined with the system's separator ("\\" on Windows, after the chooser's "/").
    EXPECT_EQ(kestrix::utf8_path(s.dicts.path_file_kzm), dir / "merged.xlsx");
    EXPECT_GE(desktop.repaints, 5) << "after each file, the exporting and the success notice";
    ASSERT_FALSE(s.strip->notices().empty());
    EXPECT_EQ(s.strip->notices().back()->text(), "导出成功！");

    QWidget* done = window_titled(s.w.root, "信息");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->size(), QSize(350, 200));
    auto* label = done->findChild<QLabel*>("lab_r1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "文件已成功合并导出，请查看！");
    EXPECT_EQ(label->geometry(), QRect(35, 30, 315, 30));
    auto* open_file = done->findChild<QPushButton*>("but1_r1");
    auto* open_folder = done->findChild<QPushButton*>("but2_r1");
    auto* details = done->findChild<QPushButton*>("but3_r1");
    ASSERT_TRUE(open_file && open_folder && details);
    EXPECT_EQ(open_file->geometry(), QRect(53, 100, 90, 30));
    EXPECT_EQ(open_folder->geometry(), QRect(210, 100, 90, 30));
    EXPECT_EQ(details->geometry(), QRect(228, 35, 60, 22));

    // A dialog of the main window: the window system keeps it in front of its parent.
    EXPECT_EQ(done->windowType(), Qt::Dialog);
    ASSERT_NE(done->windowHandle(), nullptr);
    EXPECT_EQ(done->windowHandle()->transientParent(), s.w.root->windowHandle());
    s.w.root->activateWindow();
    s.w.root->raise();
    settle();
    EXPECT_TRUE(done->isVisible());
    EXPECT_EQ(done->windowHandle()->transientParent(), s.w.root->windowHandle());

    // A second run's dialog takes the place of the first.
    const QPoint where = done->pos();
    QPointer<QWidget> first(done);
    s.w.entry1->setText("second");
    s.w.comb2->setEditText("csv");
    s.w.but6->click();
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(windows_titled(s.w.root, "信息"), 1);
    done = window_titled(s.w.root, "信息");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->pos(), where);
    open_file = done->findChild<QPushButton*>("but1_r1");
    open_folder = done->findChild<QPushButton*>("but2_r1");
    details = done->findChild<QPushButton*>("but3_r1");
    open_file->click();
    open_folder->click();
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0].substr(0, 5), "file:");
    EXPECT_EQ(kestrix::utf8_path(desktop.opened[0].substr(5)), dir / "second.csv");
    EXPECT_EQ(desktop.opened[1], "folder:" + dir.generic_string());

    details->click();
    details->click();
    settle();
    EXPECT_EQ(windows_titled(s.w.root, "报告"), 2);
    QWidget* report = window_titled(s.w.root, "报告");
    EXPECT_EQ(report->size(), QSize(700, 500));
    auto* tree = report->findChild<QTreeWidget*>("tree");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->headerItem()->text(4), "汇总表字段数");
    const QStringList third{"3", "a.csv", "2", "1", "3", "4"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(tree->topLevelItem(2)->text(c), third[c]);
    const int widths[] = {40, 320, 70, 70, 90, 90};
    // A column is never narrower than the header's least section, which follows the system's
    // font (Windows' is wider than 40 px).
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(tree->columnWidth(c), std::max(widths[c], tree->header()->minimumSectionSize()));

    // Closing the main window takes every dialog and report window with it.
    QPointer<QWidget> keep(report);
    quit_root(s);
    settle();
    EXPECT_TRUE(keep.isNull());
}

// Chinese file and folder names with blanks, as Windows users have them, from the file and
// folder choosers through the run to the written file, the report and the open actions. On
// Windows every one of these names goes to the system as UTF-16.
TEST_F(ShellTest, ExportRunKeepsChineseNamesWithBlanks) {
    using kestrix::path_utf8;
    using kestrix::utf8_path;
    Shell& s = start();
    const auto source = dir / utf8_path("销售 数据") / utf8_path("2020年 7月");
    const auto output = dir / utf8_path("汇总 结果");
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(output);
    const std::string beijing = path_utf8(source / utf8_path("北京 门店.csv"));
    const std::string shanghai = path_utf8(source / utf8_path("上海 门店.txt"));
    std::ofstream(utf8_path(beijing), std::ios::binary) << "订单号,客户\n0012,张 三\n";
    std::ofstream(utf8_path(shanghai), std::ios::binary) << "订单号\t金额\n0034\t5\n";

    desktop.files = {{beijing, shanghai}};
    desktop.folders = {path_utf8(output)};
    select_files(s);
    export_path(s);
    s.w.entry1->setText(QString::fromUtf8("汇总 表"));
    s.w.comb2->setEditText("csv");
    desktop.answers = {true, true};
    s.w.but6->click();
    settle();

    ASSERT_TRUE(desktop.errors.empty()) << desktop.errors[0];
    const auto written = output / utf8_path("汇总 表.csv");
    ASSERT_TRUE(std::filesystem::exists(written));
    std::ifstream in(written, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "\xEF\xBB\xBF订单号,客户,金额\r\n0012,张 三,\r\n0034,,5\r\n");
    ASSERT_EQ(s.dicts.report.size(), 2u);
    EXPECT_EQ(s.dicts.report[0].name, "北京 门店.csv");
    EXPECT_EQ(s.dicts.report[1].name, "上海 门店.txt");
    EXPECT_EQ(utf8_path(s.dicts.path_file_kzm), written);

    QWidget* done = window_titled(s.w.root, "信息");
    ASSERT_NE(done, nullptr);
    done->findChild<QPushButton*>("but1_r1")->click();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(utf8_path(desktop.opened[0].substr(5)), written);
}

TEST_F(ShellTest, ReportWindowScrollsLongReports) {
    Shell& s = start();
    put_file("a.csv", "x\n1\n");
    s.dicts.path.assign(80, (dir / "a.csv").generic_string());
    s.dicts.exportpath = dir.generic_string();
    s.w.comb2->setEditText("txt");
    desktop.answers = {true};
    s.w.but6->click();
    settle();
    QWidget* done = window_titled(s.w.root, "信息");
    ASSERT_NE(done, nullptr);
    done->findChild<QPushButton*>("but3_r1")->click();
    settle();
    QWidget* report = window_titled(s.w.root, "报告");
    ASSERT_NE(report, nullptr);
    auto* tree = report->findChild<QTreeWidget*>("tree");
    EXPECT_EQ(tree->topLevelItemCount(), 80);
    auto* bar = report->findChild<QScrollBar*>("sb");
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->maximum(), 0) << "rows below the lower edge are reached with the bar";
    EXPECT_EQ(bar->maximum(), tree->verticalScrollBar()->maximum());
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(tree->verticalScrollBar()->value(), bar->maximum()) << tree->verticalScrollBar()->maximum();
}

// Thirty long names that differ only near their ends: each row shows the name's start and
// end, the tooltip the whole name, and every row has the same height.
TEST_F(ShellTest, ReportWindowTellsLongNamesApart) {
    Shell& s = start();
    for (std::size_t i = 1; i <= 30; ++i)
        s.dicts.report.push_back({i, "2020年7月华北大区北京市朝阳区第一门店销售明细表_系统导出_第" + std::to_string(i) + "批.xlsx",
                                  5, 10, 6, 10 * i});
    QWidget* report = open_report(s.w.root, s.dicts);
    settle();
    auto* tree = report->findChild<QTreeWidget*>("tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    const int height = tree->visualItemRect(tree->topLevelItem(0)).height();
    for (int i = 0; i < 30; ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        EXPECT_EQ(tree->visualItemRect(item).height(), height) << i;
        tree->scrollToItem(item);
        QRect cell = tree->visualRect(tree->indexFromItem(item, 1));
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, cell.center(), tree->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(tree->viewport(), &help);
        EXPECT_EQ(QToolTip::text().toStdString(), s.dicts.report[i].name);
    }
    EXPECT_EQ(tree->columnWidth(1), 320);
}

// Settings made in the two column dialogs change the next run's output.
TEST_F(ShellTest, ColumnDialogsShapeTheNextRun) {
    Shell& s = start();
    put_file("a.csv", "id,name,n\n0012,张三,1\n");
    s.dicts.path = {(dir / "a.csv").generic_string()};
    s.dicts.exportpath = dir.generic_string();
    s.w.comb2->setEditText("xlsx");
    auto click_radio = [](QWidget* dialog, const char* text) {
        for (auto* r : dialog->findChildren<QRadioButton*>())
            if (r->text() == QString::fromUtf8(text)) r->click();
    };
    auto ok = [](QWidget* dialog) {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("确定")) b->click();
    };
    auto fill = [](QWidget* dialog, const char* text) {
        auto* box = dialog->findChild<QPlainTextEdit*>();
        kestrix::exe_funcs::textframe_clear(box);
        kestrix::exe_funcs::textframe_insert(box, text);
    };

    s.w.but_import->click();
    QWidget* import = window_titled(s.w.root, "选择字段导出");
    ASSERT_NE(import, nullptr);
    click_radio(import, "自定义");
    fill(import, "n，id");
    ok(import);
    s.w.but_type->click();
    QWidget* type = window_titled(s.w.root, "字段类型设置");
    ASSERT_NE(type, nullptr);
    fill(type, "id");
    ok(type);
    settle();

    desktop.answers = {true};
    s.w.but6->click();
    settle();
    ASSERT_TRUE(desktop.errors.empty()) << desktop.errors[0];
#ifdef _WIN32
    GTEST_SKIP() << "openpyxl reads the workbook back in the Linux build; Wine cannot start it";
#endif
    const std::string cmd = "/usr/bin/python3 '" VANTOREL_SOURCE_DIR "/tests/support/xlsx_dump.py' '" +
                            (dir / kestrix::utf8_path("汇总表20200808.xlsx")).string() + "'";
    std::string dump;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = fread(buf, 1, sizeof buf, f)) dump.append(buf, n);
        pclose(f);
    }
    EXPECT_EQ(dump, "s:n | s:id\nn:1 | s:0012\n");
}

// A run that stops after the strip showed its progress says it stopped; one that stops at
// the first check leaves the strip as it was.
TEST_F(ShellTest, StoppedRunSaysSoOnTheStatusStrip) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* columns;  // custom export columns, or null for all
        const char* folder;   // under the working folder; null: the working folder itself
        std::size_t errors;
        const char* last_notice;  // null: no notice beyond the count notice
    };
    const Case cases[] = {
        {"column check", {"a.csv"}, "nope", nullptr, 1, "导出已停止！"},
        {"second file unreadable", {"a.csv", "bad.xlsx"}, nullptr, nullptr, 1, "导出已停止！"},
        {"write failure", {"a.csv"}, nullptr, "out", 1, "导出已停止！"},
        {"written", {"a.csv"}, nullptr, nullptr, 0, "导出成功！"},
    };
    put_file("a.csv", "x,y\n1,2\n");
    put_file("bad.xlsx", "not a workbook at all");
    // A folder where the output file would go: the write fails after the merge.
    std::filesystem::create_directories(dir / "out" / kestrix::utf8_path("汇总表20200808.csv") / "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell& s = start();
        s.dicts.path.clear();
        for (const char* f : c.files) s.dicts.path.push_back((dir / f).generic_string());
        s.dicts.exportpath = (c.folder ? dir / c.folder : dir).generic_string();
        if (c.columns) {
            s.dicts.choice_import = 1;
            s.dicts.textimport = std::vector<std::string>{c.columns};
        }
        s.w.comb2->setEditText("csv");
        desktop.errors.clear();
        desktop.answers = {true};
        s.w.but6->click();
        settle();
        EXPECT_EQ(desktop.errors.size(), c.errors);
        ASSERT_FALSE(s.strip->notices().empty());
        EXPECT_EQ(s.strip->notices().back()->text(), QString::fromUtf8(c.last_notice));
        EXPECT_TRUE(s.strip->notices().back()->isVisible());
    }
}

TEST_F(ShellTest, FailedRunShowsNoSuccess) {
    Shell& s = start();
    s.w.but6->click();  // nothing chosen
    settle();
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0], "请选择文件！\n请选择文件导出路径！");
    EXPECT_EQ(windows_titled(s.w.root, "信息"), 0);
    for (QLabel* notice : s.strip->notices()) EXPECT_NE(notice->text(), "导出已停止！");
}


namespace {

// A csv of `rows` rows in the working folder: a merge and write of several seconds.
void put_large_csv(const std::filesystem::path& file, int rows) {
    std::ofstream out(file, std::ios::binary);
    out << "编号,姓名,金额,日期,备注\n";
    for (int r = 0; r < rows; ++r)
        out << r << ",张三" << r % 97 << ',' << r * 7 % 1000 << ".5,2024-05-" << 10 + r % 20 << ",第" << r << "行\n";
}

bool has_temp_file(const std::filesystem::path& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(".~vt", 0) == 0) return true;
    return false;
}

}  // namespace

// The window takes its messages during a long run: a timer's ticks keep coming, its largest
// gap stays small, the cursor shows that work goes on, and user input still waits for the run.
TEST_F(ShellTest, LongRunKeepsTheWindowResponsive) {
    Shell& s = start();
    put_large_csv(dir / "big.csv", 300000);
    s.dicts.path = {(dir / "big.csv").generic_string()};
    s.dicts.exportpath = dir.generic_string();
    desktop.answers = {true};

    QElapsedTimer clock;
    qint64 last = 0, largest = 0;
    int ticks = 0;
    bool busy_cursor = false, mark_shown = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        largest = std::max(largest, now - last);
        last = now;
        ++ticks;
        busy_cursor = busy_cursor || (QApplication::overrideCursor() &&
                                      QApplication::overrideCursor()->shape() == Qt::BusyCursor);
        for (QWidget* w : s.w.area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            mark_shown = mark_shown || (w->height() == 3 && w->isVisible());
    });
    timer.start(10);
    clock.start();
    s.w.but6->click();  // the whole run happens inside the click
    const qint64 took = clock.elapsed();
    largest = std::max(largest, took - last);
    timer.stop();
    settle();

    ASSERT_TRUE(desktop.errors.empty()) << desktop.errors[0];
    ASSERT_TRUE(std::filesystem::exists(dir / kestrix::utf8_path("汇总表20200808.xlsx")));
    // A run of a few hundred milliseconds on an idle machine, longer under load: what counts is
    // that it spans many of the timer's ticks, not how long it takes.
    ASSERT_GT(ticks, 5) << "the run should span several ticks; took " << took << " ms";
    EXPECT_GE(ticks, took / 100) << "took " << took << " ms";
    EXPECT_LT(largest, 400) << "the event loop stood still for " << largest << " ms of " << took;
    EXPECT_TRUE(busy_cursor);
    EXPECT_TRUE(mark_shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor comes back after the run";
}

// Closing the window during a run asks first; a yes leaves the run: its temporary file goes,
// an earlier output file stays as it was, and the window closes.
TEST_F(ShellTest, ClosingDuringARunLeavesItCleanly) {
    put_file("config", "[config]\nclosewarn = false\n");  // asked all the same
    Shell& s = start();
    put_large_csv(dir / "big.csv", 300000);
    put_file("汇总表20200808.xlsx", "an earlier output");
    s.dicts.path = {(dir / "big.csv").generic_string()};
    s.dicts.exportpath = dir.generic_string();
    desktop.answers = {true};

    // Once the writer's temporary file is there, the user closes the window and says yes.
    int asked = 0;
    bool closed_while_writing = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!has_temp_file(dir) || !s.w.root) return;
        poll.stop();
        closed_while_writing = true;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                ++asked;
                EXPECT_EQ(box->text(), QString::fromUtf8(ef::kCloseWarnText));
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == ef::kCloseWarnYes) b->click();
            }
        });
        s.w.root->close();
    });
    poll.start(5);
    s.w.but6->click();
    poll.stop();
    settle();

    EXPECT_TRUE(closed_while_writing);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(desktop.errors.empty()) << desktop.errors[0];
    EXPECT_FALSE(root) << "the window closes once the run is left";
    EXPECT_FALSE(has_temp_file(dir));
    std::ifstream earlier(dir / kestrix::utf8_path("汇总表20200808.xlsx"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier output");
}

}  // namespace
}  // namespace vantorel::testing
