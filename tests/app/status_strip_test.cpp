#include <QLabel>
#include <QListWidget>

#include "app/status_strip.h"
#include "tests/app/shell_fixture.h"

namespace vantorel::testing {
namespace {

// What shows at x (area coordinates) on the strip: the topmost notice's text, or "Listbox6".
QString shown_at(Shell& s, int x) {
    QWidget* w = s.w.area->childAt(x, StatusStrip::kTop + 10);
    if (w && (w == s.w.Listbox6 || s.w.Listbox6->isAncestorOf(w))) return "Listbox6";
    auto* label = qobject_cast<QLabel*>(w);
    return label ? label->text() : "?";
}

TEST_F(ShellTest, NoticesStackAndCoveredOnesGo) {
    Shell& s = start();
    StatusStrip& strip = *s.strip;
    const int left = 630;
    QLabel* count = strip.place_notice("已选文件总数: 2 个");
    EXPECT_EQ(count->geometry(), QRect(left, 520, 140, 22));
    EXPECT_EQ(count->font().pointSize(), 8);
    EXPECT_EQ(count->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(count->autoFillBackground()) << "a notice hides what lies under it";

    // progress after the first of two files: grey layer, then a half-width green one
    QLabel* grey = strip.place_notice("文件总数:2 已完成:1", StatusStrip::kGrey);
    QLabel* green = strip.place_notice("文件总数:2 已完成:1", StatusStrip::kGreen, 70);
    EXPECT_EQ(grey->palette().color(QPalette::Window), QColor("#DDDDDD"));
    EXPECT_EQ(green->palette().color(QPalette::Window), QColor("#00DD00"));
    EXPECT_EQ(strip.notices(), (std::vector<QLabel*>{grey, green})) << "the count notice was covered";
    settle();
    EXPECT_EQ(shown_at(s, left + 10), "文件总数:2 已完成:1");
    EXPECT_EQ(s.w.area->childAt(left + 10, 530), green);
    EXPECT_EQ(s.w.area->childAt(left + 100, 530), grey) << "the right part of the grey layer shows";
    EXPECT_EQ(shown_at(s, left + 170), "Listbox6") << "the right 60 px of Listbox6 are never covered";

    // the second file: a new grey layer covers both, then the full green one
    strip.place_notice("文件总数:2 已完成:2", StatusStrip::kGrey);
    QLabel* full = strip.place_notice("文件总数:2 已完成:2", StatusStrip::kGreen, 140);
    EXPECT_EQ(strip.notices(), std::vector<QLabel*>{full});
    QLabel* exporting = strip.place_notice("正在导出 请稍等.....", StatusStrip::kGreen);
    QLabel* done = strip.place_notice("导出成功！", StatusStrip::kGreen);
    EXPECT_EQ(strip.notices(), std::vector<QLabel*>{done});
    (void)exporting;
    settle();
    EXPECT_EQ(shown_at(s, left + 5), "导出成功！");

    // the count notice replaces the success notice; with no file it is blank but still covers
    warn_str(s);
    settle();
    ASSERT_EQ(strip.notices().size(), 1u);
    EXPECT_EQ(strip.notices()[0]->text(), "");
    EXPECT_EQ(s.w.area->childAt(left + 5, 530), strip.notices()[0]);

    // notices move with the window like the rest of the strip
    s.w.root->resize(s.w.root->width() + 300, s.w.root->height() + 200);
    settle();
    EXPECT_EQ(strip.notices()[0]->geometry(), QRect(840, 520, 140, 22));
    EXPECT_EQ(strip.place_notice("x", StatusStrip::kGreen, 0)->geometry(), QRect(840, 520, 0, 22));
}

}  // namespace
}  // namespace vantorel::testing
