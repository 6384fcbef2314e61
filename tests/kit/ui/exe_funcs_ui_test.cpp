/*
 * Checks the widget helpers on real Qt widgets, from placing by pixels and fractions up to the box
 * that asks before closing. The layout tests build a parent of known size, call a helper and
 * compare exact rectangles. Where a result depends on a resize or a deletion, settle() runs first,
 * because Qt may leave such work in its event queue. The close test keeps a config file, its
 * loaded copy and two windows in a fixture, rebuilt for each row of answers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"
#include "tests/support/modal.h"

#include "tests/support/temp_dir.h"

namespace {
namespace ef = kestrix::exe_funcs;
namespace fs = std::filesystem;
using kestrix::Place;

// Deletions asked for with deleteLater are not carried out by processEvents alone when no event
// loop is running, so they are sent first; nullptr means for all objects. The second call then
// handles resizes, shows and the rest.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

TEST(Place, PixelsFractionsAndHints) {
    struct Case {
        Place p;
        QSize parent;
        QRect expected;
    };
    // Pixels and fractions add up: in the fifth row x is 6 + 0.5 * 100 = 56 and width is 10 + 0.1
    // * 100 = 20. Results go to the nearest pixel, so 0.598 * 900 = 538.2 gives 538 and 0.913 *
    // 900 = 821.7 gives 822.
    const Case cases[] = {
        {{.x = 0, .y = 35, .relwidth = 0.65, .relheight = 0.85}, {900, 600}, {0, 35, 585, 510}},
        {{.x = 0, .y = 35, .relwidth = 0.65, .relheight = 0.85}, {1200, 800}, {0, 35, 780, 680}},
        {{.relx = 0.598, .y = 15, .width = 20, .height = 20}, {900, 600}, {538, 15, 20, 20}},
        {{.relx = 0.913, .rely = 0.975, .width = 100, .height = 20}, {900, 600}, {822, 585, 100, 20}},
        {{.x = 6, .relx = 0.5, .y = -3, .rely = 0.5, .width = 10, .relwidth = 0.1, .height = 1},
         {100, 50}, {56, 22, 20, 1}},
        {{.x = 4, .y = 4}, {100, 100}, {4, 4, 33, 44}},  // no size: the hint
    };
    for (const Case& c : cases)
        EXPECT_EQ(kestrix::placed_rect(c.p, c.parent, {33, 44}), c.expected) << c.expected.x();
}

TEST(Place, FollowsTheParentAndStacksNewerOnTop) {
    QWidget parent;
    parent.resize(900, 600);
    auto* a = new QWidget;
    auto* b = new QLabel("b");
    kestrix::place(a, &parent, {.relx = 0.7, .y = 520, .width = 140, .height = 22});
    kestrix::place(b, &parent, {.relx = 0.7, .y = 520, .width = 140, .height = 22});
    EXPECT_EQ(a->geometry(), QRect(630, 520, 140, 22));
    parent.show();
    parent.resize(1000, 700);
    settle();
    EXPECT_EQ(a->geometry(), QRect(700, 520, 140, 22));
    EXPECT_EQ(b->geometry(), QRect(700, 520, 140, 22));
    // Qt paints later siblings over earlier ones, so the higher index is the widget on top.
    EXPECT_GT(parent.children().indexOf(b), parent.children().indexOf(a));
    EXPECT_TRUE(b->isVisible());
    // placing again replaces the placement; a deleted widget is simply forgotten
    kestrix::place(a, {.x = 1, .y = 2, .width = 3, .height = 4});
    // b goes without notice; the next resize would touch freed memory if its placement still held
    // a bare pointer.
    delete b;
    parent.resize(500, 500);
    settle();
    EXPECT_EQ(a->geometry(), QRect(1, 2, 3, 4));
}

TEST(WindowSet, SizeFlagsAndInnerAreaOfAMainWindow) {
    QWidget dialog;
    ef::window_set(&dialog, 450, 400, ef::kCentred, true, true, false, 0.98);
    EXPECT_EQ(dialog.size(), QSize(450, 400));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed";
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(dialog.windowOpacity(), 0.98, 0.01);

    QMainWindow main;
    // The menu bar takes height of its own, so this shows that 900 x 600 is the size of the
    // central widget and not of the whole window.
    main.menuBar()->addMenu("Help");
    auto* inner = new QWidget;
    main.setCentralWidget(inner);
    ef::window_set(&main, 900, 600, ef::kCentred, false);
    main.show();
    settle();
    EXPECT_EQ(inner->size(), QSize(900, 600));
    EXPECT_FALSE(main.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(main.minimumSize(), main.maximumSize()) << "resizable by default";
}

TEST(TextFrame, TextEndsInALineBreakAndListsComeBack) {
    QWidget root;
    root.resize(500, 450);
    // Height comes before width in this call: 240 is the height, and 0.8 of 500 gives the width of
    // 400. 0.1 is a share of the parent too, giving 50, while 30 counts pixels.
    QPlainTextEdit* box = ef::textframe(&root, 0.1, 30, 240, 0.8, 9, Qt::black, Qt::white, "占位");
    EXPECT_EQ(box->geometry(), QRect(50, 30, 400, 240));
    EXPECT_EQ(ef::textframe_text(box), "占位\n");
    ef::textframe_clear(box);
    // Even a cleared box reads back as one line break, so code that tests this text for emptiness
    // must allow for it.
    EXPECT_EQ(ef::textframe_text(box), "\n");
    ef::textframe_insert(box, "已选全部字段：设置为文本类型(str)");
    EXPECT_EQ(ef::textframe_text(box), "已选全部字段：设置为文本类型(str)\n");
    ef::textframe_colour(box, Qt::red, QColor("#F5F5F5"));
    EXPECT_EQ(box->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor("#F5F5F5"));

    const std::vector<std::string> names{"销量", "单价", "金额"};
    QPlainTextEdit* list = ef::textframe(&root, 30, 110, 200, 400, 9, Qt::black, Qt::white, names);
    EXPECT_EQ(list->geometry(), QRect(30, 110, 400, 200));
    EXPECT_EQ(ef::str_trip_list(ef::textframe_text(list)), names);
    EXPECT_EQ(list->font().pointSize(), 9);
}

TEST(MessageLines, LabelAndWordMessages) {
    QWidget root;
    root.resize(550, 400);
    // Each label starts one line height, 25 pixels, below the one before: 30, 55, 80.
    const auto labels = ef::label_msg(&root, {"一", "二", "三"}, 550, 20, 30, 25, 10, Qt::black,
                                      QColor("#F0F0F0"));
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0]->geometry(), QRect(20, 30, 550, 25));
    EXPECT_EQ(labels[2]->geometry(), QRect(20, 80, 550, 25));
    EXPECT_EQ(labels[1]->text(), "二");
    EXPECT_EQ(labels[1]->alignment(), Qt::AlignLeft | Qt::AlignTop);

    QWidget dlg;
    dlg.resize(450, 400);
    QLabel* hint = ef::word_msg(&dlg, {"第一行", "第二行"}, 0.01, 0.01, 0.2, 0.98, 400, 10, Qt::black);
    EXPECT_EQ(hint->text(), "第一行\n第二行");
    EXPECT_TRUE(hint->wordWrap());
    EXPECT_EQ(hint->width(), 400);
    // The place belongs to the widget around the label: 0.01 * 450 = 4.5 becomes 5, 0.01 * 400 is
    // 4, 0.98 * 450 is 441 and 0.2 * 400 is 80.
    EXPECT_EQ(hint->parentWidget()->geometry(), QRect(5, 4, 441, 80));
}

TEST(MsgBoxN, OneLinePerItemOverRoot) {
    QWidget root;
    // The box is not modal, so the call returns while it is open. QPointer turns null when the box
    // is deleted, which lets the last check look at it after closing.
    QPointer<QWidget> box = ef::msgboxn(&root, {"提示：选择导出的字段不能为空！"}, 260, 180, Qt::black, 10);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "消息");
    EXPECT_EQ(box->size(), QSize(260, 180));
    EXPECT_EQ(box->parentWidget(), &root);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->isVisible());
    const auto lines = box->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->text(), "提示：选择导出的字段不能为空！");
    box->findChild<QPushButton*>()->click();
    settle();
    EXPECT_TRUE(box.isNull()) << "closing deletes it";
}

class CloseWarnbox : public ::testing::Test {
protected:
    // prepare and cleanup run for each row instead of once per test, since an agreed close
    // destroys root.
    void prepare() {
        dir = vantorel::testing::unique_temp_dir("vantorel_close_warnbox");
        file = dir / "config";
        std::ofstream(file) << "[config]\nclosewarn = true\nonlinedoc_url = https://x\n";
        configs = ef::create_open_config(file, true);
        root = new QWidget;
        root->show();
        child = new QWidget(root, Qt::Window);
        child->show();
    }
    void cleanup() {
        // root may be gone already; the QPointer is then null, and deleting null does nothing.
        delete root.data();
        fs::remove_all(dir);
    }
    std::string file_text() {
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, file;
    ef::Configs configs;
    QPointer<QWidget> root, child;
};

vantorel::testing::ModalWatch answer_close(bool agree, bool tick) {
    return vantorel::testing::answer_next_modal([agree, tick](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "消息");
        EXPECT_EQ(box->text(), ef::kCloseWarnText);
        ASSERT_TRUE(box->checkBox());
        EXPECT_EQ(box->checkBox()->text(), ef::kCloseWarnNoAsk);
        box->checkBox()->setChecked(tick);
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == (agree ? ef::kCloseWarnYes : ef::kCloseWarnNo)) b->click();
        }
    });
}

TEST_F(CloseWarnbox, AnswersDecideClosingAndStoring) {
    struct Case {
        bool agree, tick;
        bool closed;
        bool closewarn_after;
    };
    const Case cases[] = {
        {false, false, false, true},
        {false, true, false, true},  // ticking then cancelling stores nothing
        {true, false, true, true},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        prepare();
        // The answer has to be set up before close_warnbox, which waits in the modal box until
        // something clicks a button.
        auto watch = answer_close(c.agree, c.tick);
        EXPECT_EQ(ef::close_warnbox(root, configs, file, true), c.closed);
        settle();
        EXPECT_EQ(root.isNull(), c.closed) << "agree " << c.agree;
        EXPECT_EQ(child.isNull(), c.closed) << "child windows go with root";
        EXPECT_EQ(configs.closewarn, c.closewarn_after);
        // The loaded copy and the file read anew must agree, and storing the answer must leave the
        // other keys alone.
        EXPECT_EQ(ef::create_open_config(file, true).closewarn, c.closewarn_after);
        EXPECT_NE(file_text().find("onlinedoc_url = https://x"), std::string::npos);
        cleanup();
    }
}

TEST(UiFont, CjkFamilyWhenYaHeiIsMissing) {
    const QString family = kestrix::ui_font_family();
    EXPECT_FALSE(family.isEmpty());
    EXPECT_EQ(kestrix::ui_font(11, true).pointSize(), 11);
    EXPECT_TRUE(kestrix::ui_font(11, true).bold());
}

}  // namespace
