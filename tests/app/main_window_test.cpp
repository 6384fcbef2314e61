/*
 * Starts a Shell in a temporary working folder and works its widgets to check start-up values,
 * geometry, fonts, menu, icon loading and the ways the window can close. The tests click, trigger
 * or resize, then call settle() where layout or deferred deletion must have happened before the
 * comparison. The file config in that folder carries the close-warning setting into start-up and
 * out again, and the fixture's QPointer root shows whether the main window still exists. Where a
 * modal box may appear, its answer is installed before the action that opens it.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "app/shell.h"
#include "kit/ui/exe_funcs.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/modal.h"

namespace vantorel::testing {
namespace {
namespace ef = kestrix::exe_funcs;

// Months and days below 10 test the padding: {2021, 1, 2} has to give 20210102, not 202112.
TEST(TableToday, EightDigitsZeroPadded) {
    const std::pair<LocalDate, std::string> cases[] = {
        {{2020, 8, 8}, "汇总表20200808"},
        {{1999, 12, 31}, "汇总表19991231"},
        {{2021, 1, 2}, "汇总表20210102"},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(make_table_today(date), text);
}

TEST_F(ShellTest, StartUpValues) {
    // start() passes 8 August 2020 by default, so the table name can be compared with fixed text
    // whatever day the test runs.
    Shell& s = start();
    EXPECT_EQ(s.w.root->windowTitle(), "Vantorel");
    EXPECT_EQ(s.w.entry1->text(), "汇总表20200808");
    EXPECT_EQ(s.w.comb2->currentText(), "xlsx");
    ASSERT_EQ(s.w.comb2->count(), 4);
    EXPECT_EQ(s.w.comb2->itemText(1), "xls");
    EXPECT_EQ(s.w.comb2->itemText(2), "csv");
    EXPECT_EQ(s.w.comb2->itemText(3), "txt");
    EXPECT_TRUE(s.w.comb2->isEditable());
    EXPECT_EQ(s.w.entry3->text(), "1");
    EXPECT_FALSE(s.w.check4->isChecked());
    EXPECT_EQ(check4_value(s), 0);
    s.w.check4->click();
    EXPECT_EQ(check4_value(s), 1);

    // the state record starts empty, the settings file exists with closewarn true
    EXPECT_TRUE(s.dicts.path.empty());
    EXPECT_TRUE(s.dicts.exportpath.empty());
    EXPECT_EQ(s.dicts.version, "V1.20200808");
    EXPECT_TRUE(s.configs.closewarn);
    EXPECT_TRUE(std::filesystem::exists(dir / "config"));
    // no handler ran: the lists and the status strip are empty
    EXPECT_EQ(s.w.Listbox1->count(), 0);
    EXPECT_EQ(s.w.Listbox5->count(), 0);
    EXPECT_EQ(s.w.Listbox6->count(), 0);
    EXPECT_TRUE(s.strip->notices().empty());
    // Neither kind of dialog may open during start-up; the sum covers both counters.
    EXPECT_EQ(desktop.file_dialogs + desktop.folder_dialogs, 0);
}

// One row of the layout table. Rectangles are x, y, width, height in the coordinates of the inner
// area, which has to be the widget's direct parent.
struct Control {
    const char* name;
    QWidget* (*widget)(const MainWindow&);
    const char* text;  // nullptr: no text to check
    QRect at_900x600;
    QRect at_1200x800;
};

// Check boxes and push buttons both take the QAbstractButton branch. Frames, lists and the combo
// box match none and would give an empty string, so their rows hold nullptr and skip the
// comparison.
QString text_of(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Fills the first two fields of a Control from one member name, so the name in a failure message
// cannot differ from the widget tested. The lambda captures nothing, which lets it convert to the
// plain function pointer.
#define CONTROL(name) #name, [](const MainWindow& m) -> QWidget* { return m.name; }

TEST_F(ShellTest, EveryControlWithItsTextAndPlaceBeforeAndAfterAResize) {
    Shell& s = start();
    // From the first size to the second both directions grow by 4/3, but not everything follows:
    // but6 moves from x 630 to 840 and keeps its y of 480 and its size, lab2 moves in both
    // directions, and frame1 grows from 585 x 510 to 780 x 680.
    const Control controls[] = {
        {CONTROL(frame1), nullptr, {0, 35, 585, 510}, {0, 35, 780, 680}},
        {CONTROL(frame2), nullptr, {603, 25, 90, 240}, {804, 25, 90, 240}},
        {CONTROL(frame3), nullptr, {855, 10, 40, 40}, {1140, 10, 40, 40}},
        {CONTROL(label01), "序号", {0, 15, 36, 20}, {0, 15, 48, 20}},
        {CONTROL(label02), "所选文件", {36, 15, 538, 20}, {48, 15, 718, 20}},
        {CONTROL(but5), "导出路径>", {604, 220, 65, 24}, {805, 220, 65, 24}},
        {CONTROL(Listbox5), nullptr, {684, 220, 180, 25}, {912, 220, 180, 25}},
        {CONTROL(label1), "文件名称*：", {603, 260, 65, 25}, {804, 260, 65, 25}},
        {CONTROL(entry1), "汇总表20200808", {684, 260, 180, 25}, {912, 260, 180, 25}},
        {CONTROL(label2), "输出格式：", {603, 300, 65, 25}, {804, 300, 65, 25}},
        {CONTROL(comb2), nullptr, {684, 300, 60, 25}, {912, 300, 60, 25}},
        {CONTROL(label3), "字段名行*：", {603, 340, 65, 25}, {804, 340, 65, 25}},
        {CONTROL(entry3), "1", {684, 340, 60, 25}, {912, 340, 60, 25}},
        {CONTROL(label4), "添加字段[表名]：", {603, 380, 95, 25}, {804, 380, 95, 25}},
        {CONTROL(check4), "", {702, 380, 30, 25}, {936, 380, 30, 25}},
        {CONTROL(but_type), "字段类型设置", {720, 420, 80, 23}, {960, 420, 80, 23}},
        {CONTROL(but_import), "选择字段导出", {605, 420, 80, 23}, {806, 420, 80, 23}},
        {CONTROL(but6), "确定>>>导出", {630, 480, 140, 35}, {840, 480, 140, 35}},
        {CONTROL(Listbox6), nullptr, {630, 520, 200, 22}, {840, 520, 200, 22}},
        {CONTROL(lab1),
         "※ 多表合并：支持格式 xlsx、xls、csv、tsv、txt，支持自定义导出，详见帮助文档！", {6, 552, 450, 20},
         {6, 736, 450, 20}},
        {CONTROL(lab2), "V1.20200808", {822, 585, 100, 20}, {1096, 780, 100, 20}},
    };
    EXPECT_EQ(s.w.area->size(), QSize(900, 600));
    // Qt appends a new child at the end of its parent's list, so rising indexes mean the controls
    // were created in table order, which is also the default tab order. Indexes start at 0, hence
    // -1 here.
    int last_index = -1;
    for (const Control& c : controls) {
        QWidget* w = c.widget(s.w);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget(), s.w.area) << c.name;
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_TRUE(w->isEnabled()) << c.name;
        // An empty string is still compared, as for check4; only nullptr skips the check.
        if (c.text) {
            EXPECT_EQ(text_of(w), QString::fromUtf8(c.text)) << c.name;
        }
        EXPECT_EQ(w->geometry(), c.at_900x600) << c.name;
        const int index = s.w.area->children().indexOf(w);
        EXPECT_GT(index, last_index) << c.name << " is made in table order";
        last_index = index;
    }
    // the list buttons fill frame2's width less 5 px margins, top to bottom
    int last_y = -1;
    for (auto [button, text] : {std::pair{s.w.but1, "选择文件"}, {s.w.but2, "继续添加"},
                                {s.w.but3, "删除"}, {s.w.but4, "清空"}}) {
        EXPECT_EQ(button->parentWidget(), s.w.frame2);
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        // frame2 is 90 px wide, so 5 px on either side leave 80 for the button. Vertically only
        // the order is fixed, not the gaps.
        EXPECT_EQ(button->geometry().left(), 5);
        EXPECT_EQ(button->width(), 80);
        EXPECT_GT(button->y(), last_y);
        last_y = button->y();
    }
    // Listbox1 fills frame1 beside the 12 px scroll bar
    EXPECT_EQ(s.w.sb1->parentWidget(), s.w.frame1);
    // frame1 is 585 px wide: 585 - 12 = 573 is both the bar's left edge and the list's width.
    // After the resize it is 780 - 12 = 768.
    EXPECT_EQ(s.w.sb1->geometry(), QRect(573, 0, 12, 510));
    EXPECT_EQ(s.w.Listbox1->geometry(), QRect(0, 0, 573, 510));

    // The menu bar keeps its height, so growing the window by 300 and 200 grows the area by the
    // same amounts, from 900 x 600 to 1200 x 800.
    s.w.root->resize(s.w.root->width() + 300, s.w.root->height() + 200);
    settle();
    ASSERT_EQ(s.w.area->size(), QSize(1200, 800));
    for (const Control& c : controls) EXPECT_EQ(c.widget(s.w)->geometry(), c.at_1200x800) << c.name;
    EXPECT_EQ(s.w.Listbox1->geometry(), QRect(0, 0, 768, 680)) << "grows with frame1";
    EXPECT_EQ(s.w.sb1->geometry(), QRect(768, 0, 12, 680));
}

// What a control shows, in the main window's inner area: a label the ink of its text (the
// rest of a label is empty, and it draws nothing beyond its own edges), any other control
// its whole rectangle.
QRect shown_rect(QWidget* w, QWidget* area) {
    QRect r = w->rect();
    // A label with a frame draws up to its edges, so it counts as a whole rectangle like the other
    // controls.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->frameShape() == QFrame::NoFrame) {
        const QFontMetrics fm = label->fontMetrics();
        // Works out where the label places its line of text, from its alignment and the size of
        // the text.
        const QRect line = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), fm.size(0, label->text()),
                                               label->contentsRect());
        const QRect ink = fm.tightBoundingRect(label->text());
        // The ink rectangle is measured from the baseline, so its top is normally negative; adding
        // the ascent makes it relative to the top of the line. With a line top of 3, an ascent of
        // 11 and an ink top of -9, the ink starts at 5. Clipping to the contents leaves out text
        // that the label cuts off.
        r = QRect(line.left() + ink.left(), line.top() + fm.ascent() + ink.top(), ink.width(), ink.height())
                .intersected(label->contentsRect());
    }
    return QRect(w->mapTo(area, r.topLeft()), r.size());
}

// At its smallest the main window shows every control whole, and none covers another; the
// natural 900 x 600 and a larger size too.
TEST_F(ShellTest, MinimumSizeKeepsEveryControlWholeAndApart) {
    Shell& s = start();
    const MainWindow& w = s.w;
    // A container and its contents would always overlap, so only one of them is listed: frame1
    // stands for Listbox1 and sb1, while frame2 is represented by its four buttons.
    const std::pair<const char*, QWidget*> controls[] = {
        {"file list", w.frame1}, {"but1", w.but1},         {"but2", w.but2},       {"but3", w.but3},
        {"but4", w.but4},        {"label01", w.label01},   {"label02", w.label02}, {"but5", w.but5},
        {"Listbox5", w.Listbox5}, {"label1", w.label1},    {"entry1", w.entry1},   {"label2", w.label2},
        {"comb2", w.comb2},      {"label3", w.label3},     {"entry3", w.entry3},   {"label4", w.label4},
        {"check4", w.check4},    {"but_type", w.but_type}, {"but_import", w.but_import},
        {"but6", w.but6},        {"status strip", w.Listbox6}, {"lab1", w.lab1}, {"lab2", w.lab2},
    };
    for (const QSize asked : {QSize(200, 150), QSize(900, 600), QSize(1300, 900)}) {
        // The sizes asked for are those of the inner area, so the menu bar's height is added to
        // get the window's.
        w.root->resize(asked.width(), asked.height() + w.menubar->height());
        settle();
        const QSize area = w.area->size();
        // A request below the minimum has to stop at exactly the minimum. The checks below use the
        // size really reached, not the one asked for.
        if (asked.width() < kMinimumWidth) EXPECT_EQ(area, QSize(kMinimumWidth, kMinimumHeight));
        for (std::size_t i = 0; i < std::size(controls); ++i) {
            const QRect a = shown_rect(controls[i].second, w.area);
            EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(a)) << controls[i].first << " at " << a.x() << "," << a.y()
                                                              << " " << a.width() << "x" << a.height();
            // Starting at i + 1 compares each pair once and no control with itself. Rectangles
            // that merely touch do not intersect.
            for (std::size_t j = i + 1; j < std::size(controls); ++j)
                EXPECT_FALSE(a.intersects(shown_rect(controls[j].second, w.area)))
                    << controls[i].first << " covers " << controls[j].first;
        }
    }
}

TEST_F(ShellTest, FontsColoursAndMenu) {
    Shell& s = start();
    EXPECT_EQ(s.w.label01->font().pointSize(), 8);
    EXPECT_EQ(s.w.label1->font().pointSize(), 9);
    EXPECT_EQ(s.w.but_type->font().pointSize(), 8);
    EXPECT_EQ(s.w.lab1->font().pointSize(), 8);
    EXPECT_EQ(s.w.lab2->font().pointSize(), 6);
    EXPECT_EQ(s.w.Listbox6->font().pointSize(), 8);
    EXPECT_EQ(s.w.but6->font().pointSize(), 11);
    EXPECT_TRUE(s.w.but6->font().bold());
    EXPECT_EQ(s.w.lab1->palette().color(QPalette::WindowText), QColor("#666666"));
    EXPECT_EQ(s.w.entry1->palette().color(QPalette::Text), QColor("#444444"));
    EXPECT_EQ(s.w.Listbox6->palette().color(QPalette::Base), QColor("#F0F0F0"));
    EXPECT_EQ(s.w.Listbox6->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(s.w.lab2->alignment(), Qt::AlignCenter);
    EXPECT_EQ(s.w.label01->alignment(), Qt::AlignCenter);

    EXPECT_EQ(s.w.root->menuBar(), s.w.menubar);
    // Stops the test on a wrong count, because the next lines index the first action.
    ASSERT_EQ(s.w.menubar->actions().size(), 1);
    EXPECT_EQ(s.w.menubar->actions()[0]->text(), "Help");
    EXPECT_EQ(s.w.menubar->actions()[0]->menu(), s.w.helpmenu);
    EXPECT_FALSE(s.w.helpmenu->isTearOffEnabled());
    QStringList entries;
    // Separators are written as "---", so one comparison covers both the entries and the place of
    // the separator.
    for (QAction* a : s.w.helpmenu->actions()) entries << (a->isSeparator() ? "---" : a->text());
    EXPECT_EQ(entries, QStringList({"帮助文档", "用户反馈", "---", "退出"}));

    // every control is bound: the dialogs open, the export button validates
    for (QPushButton* b : {s.w.but_type, s.w.but_import, s.w.but6}) b->click();
    s.w.menu_helpword->trigger();
    s.w.menu_feedback->trigger();
    settle();
    EXPECT_TRUE(root);
    // With neither a file nor an export path chosen, but6 reports both problems in one message of
    // two lines.
    EXPECT_EQ(desktop.errors, std::vector<std::string>{"请选择文件！\n请选择文件导出路径！"});
    QStringList titles;
    // isWindow() leaves out embedded widgets, and the title test leaves out untitled popups such
    // as menus. The search follows the order of the children, so the titles come in the order the
    // dialogs were opened.
    for (QWidget* w : s.w.root->findChildren<QWidget*>())
        if (w->isWindow() && !w->windowTitle().isEmpty()) titles << w->windowTitle();
    EXPECT_EQ(titles, QStringList({"字段类型设置", "选择字段导出", "帮助文档", "反馈信息"}));
}

TEST_F(ShellTest, IconAndPictureShippedMissingOrBroken) {
    {
        // s refers to the shell that reset() destroys; the block keeps it from being used
        // afterwards.
        Shell& s = start();
        EXPECT_TRUE(s.w.root->windowIcon().isNull()) << "toolkit default icon";
        EXPECT_EQ(s.w.canvas, nullptr) << "top-right corner stays empty";
        EXPECT_TRUE(s.w.frame3->children().isEmpty());
        shell.reset();
    }
    put_file("vantorel.ico", "not an icon");
    // The data begins with the eight-byte PNG signature, so it looks like a picture until it is
    // decoded. The length of 16 is 8 for the signature, 7 for " broken" and 1 for the closing
    // zero.
    put_file("cat.png", std::string("\x89PNG\r\n\x1a\n broken", 16));
    {
        Shell& s = start();
        EXPECT_TRUE(s.w.root->windowIcon().isNull());
        EXPECT_EQ(s.w.canvas, nullptr);
        EXPECT_NE(s.w.but6, nullptr) << "start-up went on";
        shell.reset();
    }
    // copy_file() fails when the target exists, so the broken files have to go before the shipped
    // ones are copied.
    std::filesystem::remove(dir / "vantorel.ico");
    std::filesystem::remove(dir / "cat.png");
    copy_shipped("vantorel.ico");
    copy_shipped("cat.png");
    Shell& s = start();
    EXPECT_FALSE(s.w.root->windowIcon().isNull());
    ASSERT_NE(s.w.canvas, nullptr);
    EXPECT_EQ(s.w.canvas->size(), QSize(40, 40));
    EXPECT_EQ(s.w.canvas->pixmap().size(), QSize(40, 40));
    // frame3 starts at (855, 10), so the centre of a 40 x 40 picture filling it lies at (875, 30).
    EXPECT_EQ(s.w.canvas->mapTo(s.w.area, QPoint(20, 20)), QPoint(875, 30));
}

// A file that cannot be opened gives an empty string, so a search in the result finds nothing.
std::string read_config(const std::filesystem::path& dir) {
    std::ifstream in(dir / "config");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The handler runs after this function has returned, so shown has to outlive the watch. The check
// box is set before the button is clicked, because the click ends the box. Buttons are found by
// their label.
ModalWatch answer_close_warning(bool agree, bool tick, int* shown) {
    return answer_next_modal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        ++*shown;
        if (box->checkBox()) box->checkBox()->setChecked(tick);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == (agree ? ef::kCloseWarnYes : ef::kCloseWarnNo)) b->click();
    });
}

TEST_F(ShellTest, ClosingPaths) {
    struct Case {
        const char* name;
        const char* config;  // written before start-up; nullptr: no file
        bool use_menu;       // "退出" instead of the title bar's close button
        bool agree, tick;    // answers to the close warning, when it shows
        int warnings;        // close warnings shown
        bool closed;
        bool closewarn_after;
    };
    // The menu entry closes without a warning even when closewarn is true; only the close button
    // asks. A yes with the box ticked turns the setting off for later.
    const Case cases[] = {
        {"closewarn false: closes at once", "[config]\nclosewarn = false\n", false, false, false, 0, true, false},
        {"closewarn true, answer no", nullptr, false, false, false, 1, false, true},
        {"closewarn true, answer yes", nullptr, false, true, false, 1, true, true},
        {"closewarn true, yes and do not ask again", nullptr, false, true, true, 1, true, false},
        {"退出 with closewarn true", nullptr, true, false, false, 0, true, true},
        {"退出 with closewarn false", "[config]\nclosewarn = false\n", true, false, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have saved closewarn = false. Without a file, start-up writes one
        // with closewarn true, which the nullptr cases depend on.
        std::filesystem::remove(dir / "config");
        if (c.config) put_file("config", c.config);
        Shell& s = start();
        // The QPointer turns null when the widget is deleted, so it can be tested after the main
        // window has gone.
        QPointer<QWidget> child = new QWidget(s.w.root, Qt::Window);  // e.g. a help window
        child->show();
        int shown = 0;
        auto watch = answer_close_warning(c.agree, c.tick, &shown);  // also catches an unexpected one
        if (c.use_menu) s.w.menu_quit->trigger(); else s.w.root->close();
        settle();
        EXPECT_EQ(shown, c.warnings);
        EXPECT_EQ(root.isNull(), c.closed);
        EXPECT_EQ(child.isNull(), c.closed) << "child windows go with the main window";
        // The shell outlives its window until reset() below, so its settings can still be read
        // here and compared with the file.
        EXPECT_EQ(s.configs.closewarn, c.closewarn_after);
        EXPECT_EQ(read_config(dir).find(c.closewarn_after ? "closewarn = true" : "closewarn = false") !=
                      std::string::npos, true);
        shell.reset();
        settle();
    }
}

// During a run the close request always asks (the run's work would be lost); a yes leaves the
// run, and the window closes once the run has let go of it.
TEST_F(ShellTest, CloseRequestDuringARunAsksFirst) {
    // With the ordinary warning switched off, a box that appears can only come from the active
    // run.
    put_file("config", "[config]\nclosewarn = false\n");
    Shell& s = start();
    // The flag alone stands for a run; no export is started.
    s.run_active = true;
    int shown = 0;
    {
        auto watch = answer_close_warning(false, false, &shown);
        s.w.root->close();
        settle();
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(root);
    EXPECT_FALSE(s.leave_after_run);
    {
        auto watch = answer_close_warning(true, false, &shown);
        s.w.root->close();
        settle();
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(root) << "the run ends first";
    // Yes only records the wish to leave. The window stays until a close request arrives with
    // run_active false, as sent below.
    EXPECT_TRUE(s.leave_after_run);
    s.run_active = false;
    // No answer is installed here, because with the run over and closewarn false no box is
    // expected.
    s.w.root->close();
    settle();
    EXPECT_FALSE(root);
}

TEST_F(ShellTest, DestroyingTheMainWindowEndsTheEventLoop) {
    Shell& s = start();
    (new QWidget(s.w.root, Qt::Window))->show();  // an open child window does not keep it going
    // This setting belongs to the whole application, so it is switched off again once exec() has
    // returned.
    QApplication::setQuitOnLastWindowClosed(true);
    bool hung = false;
    QTimer guard;  // only ends a hanging loop; it measures nothing
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&hung] {
        hung = true;
        QApplication::quit();
    });
    guard.start(20000);
    // Queued, so the quit entry fires inside exec(). Triggered directly, it would act before there
    // was a loop to end.
    QTimer::singleShot(0, s.w.menu_quit, &QAction::trigger);
    QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_FALSE(hung);
    settle();
    EXPECT_FALSE(root);
}

TEST_F(ShellTest, UnreadableSettingsFileDoesNotStopStartUp) {
    // A folder named config exists but cannot be read as a file, which makes the read fail without
    // changing permissions. Start-up then falls back to closewarn true.
    std::filesystem::create_directory(dir / "config");
    Shell& s = start();
    EXPECT_TRUE(s.configs.closewarn);
    EXPECT_TRUE(root);
}

}  // namespace
}  // namespace vantorel::testing
