// The two column option dialogs, driven through their real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/column_dialogs.h"
#include "app/shell.h"
#include "export/dicts.h"
#include "tests/support/scripted_desktop.h"

namespace {

using vantorel::Dicts;
using Names = std::vector<std::string>;

// The tests compare these texts with the boxes and the stored state in full, so a change of
// wording in the dialogs must be repeated here.
const std::string kTypeNotice = "已选全部字段：设置为文本类型(str)";
const std::string kImportNotice = "已选择导出全部字段！";
const std::string kEmptyListMessage = "提示：选择导出的字段不能为空！";
const QColor kRed = Qt::red;
const QColor kGreyish{0xF5, 0xF5, 0xF5};
const QColor kBlack = Qt::black;
const QColor kWhite = Qt::white;

// Runs the deletions queued by deleteLater() explicitly, because processEvents() alone does not
// handle them. Without this a closed dialog could still be alive when a test looks at it.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

enum class Kind { Type, Import };

struct Colours {
    QColor text;
    QColor background;
    bool operator==(const Colours&) const = default;
};
// Lets gtest print a failed colour comparison as "#ff0000 on #f5f5f5" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Colours& c) {
    return os << c.text.name().toStdString() << " on " << c.background.name().toStdString();
}
// These copy the colours above during start-up, in order of declaration, so they must stay below
// them.
const Colours kAllLook{kRed, kGreyish};
const Colours kCustomLook{kBlack, kWhite};

// One open dialog, reached through its widgets.
struct Dialog {
    // Becomes null by itself when the widget is destroyed, which lets a test hold a Dialog past
    // its closing and ask whether it is gone.
    QPointer<QWidget> window;

    QRadioButton* radio(const char* text) const {
        for (auto* r : window->findChildren<QRadioButton*>())
            if (r->text() == QString::fromUtf8(text)) return r;
        // ADD_FAILURE, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        ADD_FAILURE() << "no radio button " << text;
        return nullptr;
    }
    QPlainTextEdit* box() const { return window->findChild<QPlainTextEdit*>(); }
    QPushButton* ok() const {
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("确定")) return b;
        return nullptr;
    }
    std::string text() const { return box()->toPlainText().toStdString(); }
    Colours colours() const {
        // What shows: the text colour and the background of the box's viewport.
        return {box()->viewport()->palette().color(QPalette::Text),
                box()->viewport()->palette().color(QPalette::Base)};
    }
    // Gives the label of the first checked button, or an empty text when no mode is chosen, so a
    // comparison with a label fails cleanly.
    std::string checked() const {
        for (auto* r : window->findChildren<QRadioButton*>())
            if (r->isChecked()) return r->text().toStdString();
        return "";
    }
    void click(const char* text) const { QTest::mouseClick(radio(text), Qt::LeftButton); }
    // Replaces the whole content rather than adding at the cursor, so earlier text does not leak
    // into a case.
    void type(const std::string& s) const { box()->setPlainText(qs(s)); }
    // Settles afterwards, so a dialog that deletes itself on OK is really gone before open() is
    // asked.
    void press_ok() const { QTest::mouseClick(ok(), Qt::LeftButton); settle(); }
    void close_by_title_bar() const { window->close(); settle(); }
    // The null test must come first: a deleted window cannot be asked whether it is visible.
    bool open() const { return !window.isNull() && window->isVisible(); }
};

// Gives each test a fresh main window and a fresh Dicts record. Dialogs are opened as children of
// `root` and write their results into `dicts`, where the tests read them back; the count notice is
// replaced by warn(), which records how often it ran and what the dialog looked like at that
// moment.
class ColumnDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QWidget>();
        root->resize(900, 600);
        root->show();
    }
    // Destroying the root takes any dialog still open with it, while `dicts`, which the dialogs
    // write to, is still alive.
    void TearDown() override {
        root.reset();
        settle();
    }

    Dialog open(Kind kind) {
        QWidget* w = kind == Kind::Type ? vantorel::set_coltype(root.get(), dicts, [this] { warn(); })
                                        : vantorel::set_colimport(root.get(), dicts, [this] { warn(); });
        // Handles pending events, so that geometry, colours and visibility are up to date when the
        // test reads them.
        settle();
        return {w};
    }

    // The notice runs last: by then the dialog stands complete and shown.
    void warn() {
        ++warn_calls;
        std::vector<QWidget*> windows;
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->isWindow() && w->isVisible()) windows.push_back(w);
        ASSERT_FALSE(windows.empty());
        // A new child is appended to its parent's list, so the last visible window is taken as the
        // dialog just opened. Children that are not windows, such as the box and buttons, were
        // filtered out above.
        QWidget* newest = windows.back();
        complete_at_warn = newest->findChild<QPlainTextEdit*>() != nullptr &&
                           !newest->findChildren<QPushButton*>().isEmpty();
    }

    // Message windows over the main window: their label texts.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // The title tells message windows from the option dialogs, which are windows under the
            // same root.
            if (!w->isWindow() || !w->isVisible() || w->windowTitle() != QStringLiteral("消息")) continue;
            // A message must belong to the main window itself; one parented to a dialog is not
            // counted, so a test expecting it would fail.
            if (w->parentWidget() != root.get()) continue;
            for (auto* l : w->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        }
        return out;
    }

    std::unique_ptr<QWidget> root;
    Dicts dicts;
    // Adds up over the dialogs of one test; a test that checks several cases resets it and
    // complete_at_warn itself.
    int warn_calls = 0;
    bool complete_at_warn = false;
};

TEST_F(ColumnDialogs, OpenWithStartValuesLayoutAndCountNotice) {
    // The two dialogs mirror each other: custom is on the left and preselected for types, while
    // all is on the left and preselected for import.
    struct Case {
        Kind kind;
        const char* title;
        const char* hint1;
        const char* left;   // mode button at x 30
        const char* right;  // mode button at x 100
        const char* checked;
        std::string text;
        Colours look;
    };
    const Case cases[] = {
        {Kind::Type, "字段类型设置",
         "注：所选字段设置为文本类型，解决多位数字导出后变成科学计数法（或末尾数字变成0）的问题！ (输出格式xlsx、xls)",
         "自定义", "全选", "自定义", "", kCustomLook},
        {Kind::Import, "选择字段导出", "注：自定义选择字段导出，默认选择全部！", "全选", "自定义", "全选",
         kImportNotice, kAllLook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        warn_calls = 0;
        complete_at_warn = false;
        const Dialog d = open(c.kind);
        ASSERT_TRUE(d.open());
        EXPECT_EQ(d.window->parentWidget(), root.get());
        EXPECT_TRUE(d.window->isWindow());
        EXPECT_EQ(d.window->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(d.window->size(), QSize(450, 400));
        EXPECT_EQ(d.window->minimumSize(), d.window->maximumSize());  // not resizable
        EXPECT_TRUE(d.window->windowFlags() & Qt::WindowStaysOnTopHint);

        const QLabel* hint = d.window->findChild<QLabel*>();
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QString::fromUtf8(c.hint1) + "\n" +
                                    QStringLiteral("所选字段之间用逗号或空格隔开，如: 销量 单价,金额 ..."));

        EXPECT_EQ(d.radio(c.left)->geometry(), QRect(30, 80, 60, 30));
        EXPECT_EQ(d.radio(c.right)->geometry(), QRect(100, 80, 60, 30));
        EXPECT_EQ(d.checked(), c.checked);
        EXPECT_EQ(d.box()->geometry(), QRect(30, 110, 400, 200));
        EXPECT_EQ(d.text(), c.text);
        EXPECT_EQ(d.colours(), c.look);
        ASSERT_NE(d.ok(), nullptr);
        EXPECT_EQ(d.ok()->geometry(), QRect(203, 340, 50, 25));
        EXPECT_TRUE(d.ok()->font().bold());

        // Exactly one notice per opening, and it must find the box and the button already in
        // place.
        EXPECT_EQ(warn_calls, 1);
        EXPECT_TRUE(complete_at_warn);
        d.close_by_title_bar();
    }
    // Opening and closing stored nothing.
    EXPECT_EQ(dicts.choice_type, 0);
    EXPECT_EQ(dicts.texttype, "");
    EXPECT_EQ(dicts.choice_import, 0);
    // The default import value is the string alternative of the variant. std::get would throw here
    // if opening or closing had turned it into a list of names.
    EXPECT_EQ(std::get<std::string>(dicts.textimport), kImportNotice);
}

// A click stores the mode at once and empties the box; the all mode inserts its notice afresh
// and turns the box red on #F5F5F5, the custom mode leaves it empty, black on white.
TEST_F(ColumnDialogs, ModeClicksStoreAtOnceAndRecolour) {
    struct Step {
        const char* click;
        int mode;
        std::string text;
        Colours look;
    };
    struct Case {
        Kind kind;
        std::vector<Step> steps;
    };
    // The stored numbers have opposite meanings: for types 0 is custom and 1 is all, for import 0
    // is all and 1 is custom. Each step is repeated to show that clicking the chosen mode again
    // has the same effect as the first click.
    const Case cases[] = {
        {Kind::Type,
         {{"全选", 1, kTypeNotice, kAllLook},
          {"全选", 1, kTypeNotice, kAllLook},  // the chosen one again: the notice once, not twice
          {"自定义", 0, "", kCustomLook},
          {"自定义", 0, "", kCustomLook}}},
        {Kind::Import,
         {{"自定义", 1, "", kCustomLook},
          {"自定义", 1, "", kCustomLook},
          {"全选", 0, kImportNotice, kAllLook},
          {"全选", 0, kImportNotice, kAllLook}}},
    };
    for (const Case& c : cases) {
        const Dialog d = open(c.kind);
        // A reference, so it shows the value the dialog writes on each later click.
        int& mode = c.kind == Kind::Type ? dicts.choice_type : dicts.choice_import;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.kind == Kind::Type ? "type " : "import ") + s.click);
            d.type("销量 单价,金额");  // whatever the user typed goes on a click
            d.click(s.click);
            EXPECT_EQ(mode, s.mode);
            EXPECT_EQ(d.checked(), s.click);
            EXPECT_EQ(d.text(), s.text);
            EXPECT_EQ(d.colours(), s.look);
            // The all mode differs in colour and text but does not lock the box.
            EXPECT_FALSE(d.box()->isReadOnly());
        }
        d.close_by_title_bar();
    }
    // Title-bar closing kept the modes the clicks stored, and no text.
    EXPECT_EQ(dicts.choice_type, 0);
    EXPECT_EQ(dicts.texttype, "");
    EXPECT_EQ(dicts.choice_import, 0);
    EXPECT_EQ(std::get<std::string>(dicts.textimport), kImportNotice);
}

TEST_F(ColumnDialogs, CustomClickThenTitleBarCloseKeepsTheListButStoresTheMode) {
    // A list set beforehand makes the difference visible: the mode changes at the click, but the
    // names change on OK alone, so "c d" is dropped when the window is closed.
    dicts.textimport = Names{"a", "b"};
    const Dialog d = open(Kind::Import);
    d.click("自定义");
    EXPECT_EQ(dicts.choice_import, 1);
    EXPECT_EQ(d.text(), "");
    d.type("c d");
    d.close_by_title_bar();
    EXPECT_FALSE(d.open());
    EXPECT_EQ(dicts.choice_import, 1);
    EXPECT_EQ(std::get<Names>(dicts.textimport), (Names{"a", "b"}));
}

TEST_F(ColumnDialogs, TypeOkStoresTheRawTextAndCloses) {
    struct Case {
        const char* click;  // nullptr: no click
        std::string typed;
        bool type_it;       // false: the box keeps what it shows
        int mode;
        std::string stored;
    };
    // For types the text is stored as typed plus one line feed, without splitting or trimming:
    // blanks, blank lines and full-width commas survive, and an empty box gives "\n".
    const Case cases[] = {
        {"自定义", "销量 单价,金额", true, 0, "销量 单价,金额\n"},
        {"自定义", "  订单号\n\n手机号，身份证号 ", true, 0, "  订单号\n\n手机号，身份证号 \n"},
        {nullptr, "", true, 0, "\n"},                   // empty box: a text without names
        {"全选", "", false, 1, kTypeNotice + "\n"},      // the untouched notice itself
        {"全选", "订单号", true, 1, "订单号\n"},           // the box stays editable in the all mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The mode is reset for each case, since the case without a click relies on opening in the
        // custom mode.
        dicts.choice_type = 0;
        const Dialog d = open(Kind::Type);
        if (c.click) d.click(c.click);
        if (c.type_it) d.type(c.typed);
        d.press_ok();
        EXPECT_FALSE(d.open());
        EXPECT_EQ(dicts.choice_type, c.mode);
        EXPECT_EQ(dicts.texttype, c.stored);
    }
    // An empty text is accepted here without a message, unlike in the import dialog.
    EXPECT_TRUE(messages().empty());
}

TEST_F(ColumnDialogs, TypeReopensWithTheStoredModeTextAndColours) {
    const Dialog first = open(Kind::Type);
    first.click("全选");
    first.press_ok();
    ASSERT_EQ(dicts.texttype, kTypeNotice + "\n");

    const Dialog again = open(Kind::Type);
    EXPECT_EQ(again.checked(), "全选");
    // The line feed added on OK is not shown on reopening. If it were, each confirmation would add
    // another, and the loop below would see the text grow.
    EXPECT_EQ(again.text(), kTypeNotice);
    EXPECT_EQ(again.colours(), kAllLook);
    again.click("自定义");
    again.type("订单号 手机号");
    again.press_ok();

    const Dialog third = open(Kind::Type);
    EXPECT_EQ(third.checked(), "自定义");
    EXPECT_EQ(third.text(), "订单号 手机号");
    EXPECT_EQ(third.colours(), kCustomLook);

    // Shown again and confirmed unchanged, the stored text stays the same: no line piles up.
    third.press_ok();
    EXPECT_EQ(dicts.texttype, "订单号 手机号\n");
    for (int i = 0; i < 3; ++i) {
        const Dialog next = open(Kind::Type);
        ASSERT_EQ(next.text(), "订单号 手机号");
        next.press_ok();
        EXPECT_EQ(dicts.texttype, "订单号 手机号\n");
    }
}

TEST_F(ColumnDialogs, ImportOkStoresTheNamesInOrderAndCloses) {
    struct Case {
        const char* typed;
        Names stored;
    };
    // Blanks, tabs, line feeds and both the ASCII and the full-width comma separate names, and a
    // run of them counts as one. In the second case the leading line feed, the doubled comma and
    // the trailing " ,\n" yield no empty names, leaving three.
    const Case cases[] = {
        {"销量 单价,金额", {"销量", "单价", "金额"}},
        {"\n 金额，，单价\t\n销量 ,\n", {"金额", "单价", "销量"}},
        {"销量 销量", {"销量", "销量"}},  // repeats are the run's business
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const Dialog d = open(Kind::Import);
        d.click("自定义");
        d.type(c.typed);
        d.press_ok();
        EXPECT_FALSE(d.open());
        EXPECT_EQ(dicts.choice_import, 1);
        EXPECT_EQ(std::get<Names>(dicts.textimport), c.stored);
    }
    EXPECT_TRUE(messages().empty());
}

// OK reads the box in the all mode too. The notice contains no separator, so it becomes a list of
// one name, and the variant changes from string to Names.
TEST_F(ColumnDialogs, ImportOkInTheAllModeStoresTheNoticeAsOneName) {
    const Dialog d = open(Kind::Import);
    d.press_ok();
    EXPECT_FALSE(d.open());
    EXPECT_EQ(dicts.choice_import, 0);
    EXPECT_EQ(std::get<Names>(dicts.textimport), Names{kImportNotice});
}

TEST_F(ColumnDialogs, ImportOkWithoutNamesStoresTheEmptyListWarnsOverTheMainWindowAndStaysOpen) {
    // Both an empty box and one holding nothing but separators give no names.
    for (const char* typed : {"", " , \n，\t"}) {
        SCOPED_TRACE(typed);
        // An old list shows that the empty one is really stored before the message, not merely
        // refused.
        dicts.textimport = Names{"old"};
        const Dialog d = open(Kind::Import);
        d.click("自定义");
        d.type(typed);
        d.press_ok();
        ASSERT_TRUE(d.open());
        EXPECT_TRUE(std::get<Names>(dicts.textimport).empty());
        // Comparing the whole list also demands that there is just one message window with a
        // single label.
        EXPECT_EQ(messages(), Names{kEmptyListMessage});
        // The message is closed by hand, because the final check expects none to be left over the
        // main window.
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->isWindow() && w->windowTitle() == QStringLiteral("消息")) {
                EXPECT_EQ(w->size(), QSize(260, 180));
                w->close();
            }
        settle();

        // Names typed afterwards are taken by the same dialog.
        d.type("金额");
        d.press_ok();
        EXPECT_FALSE(d.open());
        EXPECT_EQ(std::get<Names>(dicts.textimport), Names{"金额"});
        EXPECT_TRUE(messages().empty());
    }
}

// The stored list comes back in the box; an unchanged OK stores the very same list.
TEST_F(ColumnDialogs, ImportStoredListShownAgainGivesTheSameList) {
    // The names hold quotes, semicolons, brackets and full-width digits, none of which separates
    // names. The last list is the notice itself, which in the custom mode is treated like any
    // other name.
    const Names lists[] = {
        {"销量", "单价", "金额"},
        {"a"},
        {"订单号", "Order-ID", "客户'名", "备注\"1\"", "金额(元)", "x;y", "１２３"},
        {kImportNotice},
    };
    for (const Names& list : lists) {
        // front() needs a first element, so an empty list must not be added to the cases above.
        SCOPED_TRACE(list.front());
        dicts.choice_import = 1;
        dicts.textimport = list;
        const Dialog d = open(Kind::Import);
        EXPECT_EQ(d.checked(), "自定义");
        EXPECT_EQ(d.colours(), kCustomLook);
        d.press_ok();
        EXPECT_FALSE(d.open());
        EXPECT_EQ(std::get<Names>(dicts.textimport), list);

        // and again, once more through the box
        const Dialog again = open(Kind::Import);
        again.press_ok();
        EXPECT_EQ(std::get<Names>(dicts.textimport), list);
    }
}

// With a stored list the all mode shows the names instead of the notice; red follows from the
// mode, not from the text. OK then stores the same list again.
TEST_F(ColumnDialogs, ImportReopensInTheAllModeWithTheStoredListInRed) {
    dicts.choice_import = 0;
    dicts.textimport = Names{"销量", "单价"};
    const Dialog d = open(Kind::Import);
    EXPECT_EQ(d.checked(), "全选");
    EXPECT_EQ(d.colours(), kAllLook);
    d.press_ok();
    EXPECT_EQ(std::get<Names>(dicts.textimport), (Names{"销量", "单价"}));
}

// Both dialogs write to one record, but each box keeps its own text. The clicks set the mode to 1
// and then 0; the OKs store 乙 first and then 甲, so 甲 remains.
TEST_F(ColumnDialogs, EveryPressOpensANewDialogAndTheLastStoreWins) {
    const Dialog a = open(Kind::Import);
    const Dialog b = open(Kind::Import);
    EXPECT_NE(a.window, b.window);
    EXPECT_EQ(warn_calls, 2);
    a.click("自定义");
    b.click("全选");
    EXPECT_EQ(dicts.choice_import, 0);
    a.type("甲");
    b.type("乙");
    b.press_ok();
    a.press_ok();
    EXPECT_EQ(std::get<Names>(dicts.textimport), Names{"甲"});
    EXPECT_FALSE(a.open());
    EXPECT_FALSE(b.open());
}

TEST_F(ColumnDialogs, DialogsCloseWithTheMainWindow) {
    const Dialog t = open(Kind::Type);
    const Dialog i = open(Kind::Import);
    // TearDown() resets the root again, which does nothing on an empty pointer.
    root.reset();
    settle();
    EXPECT_TRUE(t.window.isNull());
    EXPECT_TRUE(i.window.isNull());
}

// Through the main window: its buttons open the dialogs, and opening one replaces the notice on
// the status strip (here the success notice of a run) with the count notice.
TEST(ColumnDialogsFromTheMainWindow, ButtonsOpenTheDialogsAndPlaceTheCountNotice) {
    // Declared before the shell, so it is destroyed after it.
    vantorel::testing::ScriptedDesktop desktop;
    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    shell->w.root->show();
    // One path appears twice, yet the notice below says 3: the count is of list entries, not of
    // distinct files.
    shell->dicts.path = {"D:/a.csv", "D:/b.xlsx", "D:/a.csv"};
    struct Case {
        QPushButton* button;
        const char* title;
    };
    const Case cases[] = {{shell->w.but_type, "字段类型设置"}, {shell->w.but_import, "选择字段导出"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Placed anew for each button, so there is a different notice for the count notice to
        // replace.
        shell->strip->place_notice(QStringLiteral("导出成功！"), vantorel::StatusStrip::kGreen);
        QTest::mouseClick(c.button, Qt::LeftButton);
        settle();
        QWidget* dialog = nullptr;
        // Matching the title as well as visibility makes sure that the button opened its own
        // dialog.
        for (QWidget* w : shell->w.root->findChildren<QWidget*>())
            if (w->isWindow() && w->isVisible() && w->windowTitle() == QString::fromUtf8(c.title)) dialog = w;
        ASSERT_NE(dialog, nullptr);
        const auto notices = shell->strip->notices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back()->text(), QStringLiteral("已选文件总数: 3 个"));
        EXPECT_EQ(notices.back()->width(), 140);
        dialog->close();
        settle();
    }

    // The dialogs write the program's one state record.
    QTest::mouseClick(shell->w.but_import, Qt::LeftButton);
    settle();
    QWidget* dialog = nullptr;
    for (QWidget* w : shell->w.root->findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible() && w->windowTitle() == QStringLiteral("选择字段导出")) dialog = w;
    ASSERT_NE(dialog, nullptr);
    // Wraps the widget found by title, so the fixture's helpers work here without the fixture.
    const Dialog d{dialog};
    d.click("自定义");
    d.type("金额 销量");
    d.press_ok();
    EXPECT_EQ(shell->dicts.choice_import, 1);
    EXPECT_EQ(std::get<Names>(shell->dicts.textimport), (Names{"金额", "销量"}));
    // The stored values are read before this, because `dicts` belongs to the shell and goes with
    // it.
    shell.reset();
    settle();
}

}  // namespace
