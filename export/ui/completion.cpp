#include "export/ui/completion.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace vantorel {

namespace {

// A dialog of the main window: the window system keeps it in front of its parent (on Windows
// an owned window, under X11 a transient dialog), however often the parent is activated.
QWidget* child_window(QWidget* root, const char* title) {
    auto* w = new QWidget(root, Qt::Dialog);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QString::fromUtf8(title));
    return w;
}

}  // namespace

void open_file(const Dicts& dicts, kestrix::Desktop& desktop) {
    desktop.open_file(dicts.path_file_kzm);  // a failed open shows nothing; the dialog stays
}

void open_path(const Dicts& dicts, kestrix::Desktop& desktop) { desktop.open_folder(dicts.exportpath); }

QWidget* export_root1(QWidget* root, Dicts& dicts, kestrix::Desktop& desktop) {
    QWidget* top = child_window(root, "信息");
    kestrix::exe_funcs::window_set(top, 350, 200, kestrix::exe_funcs::kCentred, false, true);
    // A new run's dialog takes the place of the one before: its buttons act on the latest run
    // anyway, and a pile of them would hide one another.
    static QPointer<QWidget> previous;
    if (previous && previous != top) {
        top->move(previous->pos());
        previous->close();
    }
    previous = top;

    auto* lab_r1 = new QLabel(QString::fromUtf8("文件已成功合并导出，请查看！"), top);
    lab_r1->setObjectName("lab_r1");
    lab_r1->setFont(kestrix::ui_font(10));
    lab_r1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lab_r1->setStyleSheet("color: black;");
    kestrix::place(lab_r1, top, {.relx = 0.1, .y = 30, .relwidth = 0.9, .height = 30});

    auto* but1_r1 = new QPushButton(QString::fromUtf8("直接打开文件"), top);
    but1_r1->setObjectName("but1_r1");
    kestrix::place(but1_r1, top, {.relx = 0.15, .y = 100, .width = 90, .height = 30});

    auto* but2_r1 = new QPushButton(QString::fromUtf8("打开文件夹"), top);
    but2_r1->setObjectName("but2_r1");
    kestrix::place(but2_r1, top, {.relx = 0.6, .y = 100, .width = 90, .height = 30});

    auto* but3_r1 = new QPushButton(QString::fromUtf8("查看详情"), top);
    but3_r1->setObjectName("but3_r1");
    but3_r1->setStyleSheet("color: blue;");
    kestrix::place(but3_r1, top, {.relx = 0.65, .y = 35, .width = 60, .height = 22});

    QObject::connect(but1_r1, &QPushButton::clicked, top, [&dicts, &desktop] { open_file(dicts, desktop); });
    QObject::connect(but2_r1, &QPushButton::clicked, top, [&dicts, &desktop] { open_path(dicts, desktop); });
    QObject::connect(but3_r1, &QPushButton::clicked, top, [root, &dicts] { open_report(root, dicts); });
    top->show();
    return top;
}

QWidget* open_report(QWidget* root, const Dicts& dicts) {
    QWidget* top = child_window(root, "报告");
    kestrix::exe_funcs::window_set(top, 700, 500, kestrix::exe_funcs::kCentred, false, true);

    const auto& heads = report_heads();
    auto* tree = new QTreeWidget(top);
    tree->setObjectName("tree");
    tree->setRootIsDecorated(false);
    tree->setColumnCount(static_cast<int>(heads.size()));
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the window's own bar scrolls it
    // A long name keeps its start and its ending, so names that differ only at the end are
    // told apart; the tooltip holds the whole name.
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setUniformRowHeights(true);  // one row height, whatever the characters of a row
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::Fixed);
    tree->header()->setDefaultAlignment(Qt::AlignCenter);
    QStringList labels;
    for (const auto& h : heads) labels << QString::fromStdString(h);
    tree->setHeaderLabels(labels);
    const int widths[] = {40, 320, 70, 70, 90, 90};
    for (int c = 0; c < 6; ++c) tree->setColumnWidth(c, widths[c]);

    for (const auto& r : dicts.report) {
        QStringList values{QString::number(r.seq),          QString::fromStdString(r.name),
                           QString::number(r.table_cols),   QString::number(r.table_rows),
                           QString::number(r.summary_cols), QString::number(r.summary_rows)};
        auto* item = new QTreeWidgetItem(tree, values);
        for (int c = 0; c < 6; ++c) item->setTextAlignment(c, Qt::AlignCenter);
        item->setToolTip(1, values[1]);
    }

    // The scroll bar at the right, linked both ways with the rows.
    auto* sb = new QScrollBar(Qt::Vertical, top);
    sb->setObjectName("sb");
    sb->setRange(0, 0);
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::rangeChanged, sb, &QScrollBar::setRange);
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, sb, &QScrollBar::setValue);
    QObject::connect(sb, &QScrollBar::valueChanged, tree->verticalScrollBar(), &QScrollBar::setValue);

    auto* layout = new QHBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tree);
    tree->setFixedWidth(680 + 2 * tree->frameWidth());
    layout->addStretch(1);
    layout->addWidget(sb);
    top->show();
    return top;
}

}  // namespace vantorel
