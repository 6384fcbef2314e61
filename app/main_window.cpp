// Start-up, the main window and closing.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <tuple>

#include "app/file_list.h"
#include "app/later_handlers.h"
#include "app/qt_desktop.h"
#include "app/shell.h"
#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"
#include "table/heartbeat.h"

namespace vantorel {
namespace ef = kestrix::exe_funcs;
using kestrix::place;
using kestrix::ui_font;

namespace {

// Relative names, so both pictures are looked for in the working directory, and the window opens
// without them too.
const char* const kIconFile = "vantorel.ico";
const char* const kPictureFile = "cat.png";
const char* const kHintText = "※ 多表合并：支持格式 xlsx、xls、csv、tsv、txt，支持自定义导出，详见帮助文档！";

// Runs `handler` on `s`. A failure the handler does not catch ends that handler only; the
// window and the event loop go on.
void run_handler(Shell& s, void (*handler)(Shell&)) {
    // Qt does not support exceptions that leave a slot, so whatever the handler throws has to stop
    // here.
    try {
        handler(s);
    } catch (...) {
        // Ends this handler silently; what it stored before the failure stays stored.
    }
}

// The button is the context object, so the connection goes when the button does. The Shell is held
// by reference and must stay at its address while the window lives. The signal's checked value is
// dropped.
void bind(QPushButton* button, Shell& s, void (*handler)(Shell&)) {
    QObject::connect(button, &QPushButton::clicked, button, [&s, handler] { run_handler(s, handler); });
}

void bind(QAction* action, Shell& s, void (*handler)(Shell&)) {
    QObject::connect(action, &QAction::triggered, action, [&s, handler] { run_handler(s, handler); });
}

// Sets three palette roles because the kinds of widget draw their text with different ones: labels
// use WindowText, line edits Text and push buttons ButtonText. One call therefore serves each of
// them.
void set_text_colour(QWidget* w, const QColor& fc) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, fc);
    pal.setColor(QPalette::Text, fc);
    pal.setColor(QPalette::ButtonText, fc);
    w->setPalette(pal);
}

QLabel* make_label(QWidget* parent, const char* text, int font_size, const QColor& fc,
                   Qt::Alignment align) {
    // The parent owns the label. The text is copied out of its UTF-8 bytes here, so the caller's
    // buffer need not outlive the call.
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(ui_font(font_size));
    label->setAlignment(align);
    set_text_colour(label, fc);
    return label;
}

QFrame* make_frame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::NoFrame);  // groove relief without border width: no line
    return frame;
}

QListWidget* make_listbox(QWidget* parent) {
    auto* box = new QListWidget(parent);
    box->setFrameShape(QFrame::NoFrame);
    box->setSelectionMode(QAbstractItemView::SingleSelection);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long row keeps its start and its ending (the file name); its tooltip holds it whole.
    box->setTextElideMode(Qt::ElideMiddle);
    box->setUniformItemSizes(true);  // one row height, whatever the characters of a row
    return box;
}

// The local files and folders a drag carries, absolute, "/" between the parts.
std::vector<std::string> local_paths(const QMimeData* mime) {
    // An empty result means there is nothing to take, and FileDrop refuses the drag on it. Links
    // that are not local files are skipped one by one: a drag with one web link and one file gives
    // one path and is accepted.
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        paths.push_back(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString());
    }
    return paths;
}

// Files and folders dropped from the file manager onto Listbox1. The files are added after
// the drop has ended, so the file manager is not held while the duplicate question waits.
class FileDrop : public QObject {
public:
    // The parent, Listbox1, owns the filter, so the filter goes with the list it watches.
    FileDrop(Shell& s, QObject* parent) : QObject(parent), s_(s) {}

protected:
    // Returning true keeps the event from the list's own drag and drop code, which would judge it
    // by the list's model instead. Other events return false and take their normal way.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(e);  // a drag-enter event is one too
            if (local_paths(drag->mimeData()).empty()) {
                drag->ignore();
            } else {
                // Copy is set whatever action the file manager proposes, since a move could let
                // the source remove its files after the drop.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            // The paths are copied out now, because the mime data belongs to the drag and cannot
            // be counted on once this handler has returned.
            std::vector<std::string> paths = local_paths(drop->mimeData());
            if (paths.empty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            Shell* s = &s_;
            // The queued call runs from the event loop after this handler has returned. With the
            // filter as context, Qt discards the call if the list is deleted first.
            QMetaObject::invokeMethod(
                this,
                [s, paths = std::move(paths)] {
                    // Tested when the call runs and not when the drop arrives, as a run may have
                    // begun in between.
                    if (s->run_active) return;  // dropped during a run: the run goes on alone
                    try {
                        drop_files(*s, paths);
                    } catch (...) {
                        // Ends this handler only, as for a button.
                    }
                },
                Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    Shell& s_;
};

// sb1 drives Listbox1's own (hidden) scroll bar and follows it.
void link_scrollbar(QScrollBar* sb, QListWidget* box) {
    // Hiding the inner bar does not stop it working: it still holds the list's range and position,
    // which the outer bar mirrors.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = box->verticalScrollBar();
    // Copies the range the list has now; later changes arrive through rangeChanged.
    sb->setRange(inner->minimum(), inner->maximum());
    // The list sets its bar's page step (the handle's length) after its range, so the steps
    // are copied again once the list has finished laying out.
    const auto copy_steps = [sb, inner] {
        sb->setPageStep(inner->pageStep());
        sb->setSingleStep(inner->singleStep());
    };
    // The steps are copied twice, at once and again through the queue, because the inner bar may
    // still hold its old page step while this signal runs.
    QObject::connect(inner, &QScrollBar::rangeChanged, sb, [sb, copy_steps](int lo, int hi) {
        sb->setRange(lo, hi);
        copy_steps();
        QMetaObject::invokeMethod(sb, copy_steps, Qt::QueuedConnection);
    });
    // The two connections form a ring that stops by itself, since a scroll bar signals only a real
    // change. When the list moves to 7, sb is set to 7 and sets the inner bar to 7, which it
    // already has. The range must be copied before the value, or sb would cut the value to its old
    // limits.
    QObject::connect(inner, &QScrollBar::valueChanged, sb, &QScrollBar::setValue);
    QObject::connect(sb, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

void build_left_area(Shell& s) {
    MainWindow& w = s.w;
    // Positions given as fractions follow the width of the area, the others are pixels. At a width
    // of 900, frame1 ends at 585 and frame2 begins at 603, which leaves a gap of 18; changing one
    // fraction means checking its neighbours.
    w.frame1 = make_frame(w.area);
    place(w.frame1, w.area, {.x = 0, .y = 35, .relwidth = 0.65, .relheight = 0.85});
    w.frame2 = make_frame(w.area);
    place(w.frame2, w.area, {.relx = 0.67, .y = 25, .width = 90, .height = 240});
    w.frame3 = make_frame(w.area);
    place(w.frame3, w.area, {.relx = 0.95, .y = 10, .width = 40, .height = 40});

    auto* list_layout = new QHBoxLayout(w.frame1);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(0);
    w.sb1 = new QScrollBar(Qt::Vertical, w.frame1);
    w.sb1->setFixedWidth(12);
    // A grey handle on a light groove: some styles draw the handle almost white on light
    // grey, which hides it.
    w.sb1->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #E8E8E8; width: 12px; margin: 12px 0 12px 0; border: none; }"
        "QScrollBar::handle:vertical { background: #A8A8A8; min-height: 20px; margin: 0 2px; border-radius: 3px; }"
        "QScrollBar::handle:vertical:hover { background: #888888; }"
        "QScrollBar::sub-line:vertical { subcontrol-origin: margin; subcontrol-position: top; height: 12px;"
        " background: #D8D8D8; border: none; }"
        "QScrollBar::add-line:vertical { subcontrol-origin: margin; subcontrol-position: bottom; height: 12px;"
        " background: #D8D8D8; border: none; }"
        "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { width: 4px; height: 4px; background: #606060; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    w.Listbox1 = make_listbox(w.frame1);
    // Both widgets must exist by now, as the link reads the list's inner bar and connects it to
    // sb1.
    link_scrollbar(w.sb1, w.Listbox1);
    w.Listbox1->setAcceptDrops(true);
    // Drag events over a scrolling widget go to its viewport, so the viewport has to accept drops
    // and carry the filter.
    w.Listbox1->viewport()->setAcceptDrops(true);
    w.Listbox1->viewport()->installEventFilter(new FileDrop(s, w.Listbox1));
    // Stretch 1 gives the list all the width that the fixed 12 pixels of the bar leave.
    list_layout->addWidget(w.Listbox1, 1);
    list_layout->addWidget(w.sb1);

    auto* buttons = new QVBoxLayout(w.frame2);
    buttons->setContentsMargins(5, 5, 5, 5);
    buttons->setSpacing(10);
    // Each entry holds the address of a MainWindow member, so the loop fills in the members
    // themselves. The bind calls below read them and must come after it.
    const std::pair<QPushButton**, const char*> list_buttons[] = {
        {&w.but1, "选择文件"}, {&w.but2, "继续添加"}, {&w.but3, "删除"}, {&w.but4, "清空"}};
    for (const auto& [button, text] : list_buttons) {
        *button = new QPushButton(QString::fromUtf8(text), w.frame2);
        (*button)->setMinimumWidth((*button)->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
        buttons->addWidget(*button);
    }
    buttons->addStretch(1);
    bind(w.but1, s, select_files);
    bind(w.but2, s, add);
    bind(w.but3, s, delete_);
    bind(w.but4, s, clear);

    // The picture in the top-right corner; without a readable "cat.png" the corner stays empty.
    QPixmap picture;
    // When loading fails, canvas stays null, so code that uses it has to test it first.
    if (picture.load(QString::fromUtf8(kPictureFile)) && !picture.isNull()) {
        w.canvas = new QLabel(w.frame3);
        w.canvas->setFixedSize(40, 40);
        w.canvas->setAlignment(Qt::AlignCenter);  // the picture's centre at (20, 20)
        w.canvas->setPixmap(picture);
        auto* pack = new QVBoxLayout(w.frame3);
        pack->setContentsMargins(0, 0, 0, 0);
        pack->addWidget(w.canvas);
    }

    // The two headings end together at 0.638 of the width. At 900 that is about 574, close to
    // where the list ends and its scroll bar begins (585 less 12), so these fractions go with the
    // width of frame1.
    for (auto [label, text, relx, relwidth] :
         {std::tuple{&w.label01, "序号", 0.0, 0.04}, std::tuple{&w.label02, "所选文件", 0.04, 0.598}}) {
        *label = make_label(w.area, text, 8, Qt::black, Qt::AlignCenter);
        (*label)->setFrameStyle(QFrame::Box | QFrame::Sunken);  // groove
        (*label)->setLineWidth(1);
        place(*label, w.area, {.relx = relx, .y = 15, .relwidth = relwidth, .height = 20});
    }
}

void build_right_panel(Shell& s) {
    MainWindow& w = s.w;
    const Qt::Alignment top_left = Qt::AlignLeft | Qt::AlignTop;

    // This button lies inside the rectangle of frame2, which covers y 25 to 265 while the button
    // covers 220 to 244. Qt stacks later children above earlier ones, so it must be created after
    // frame2 to be seen whole and to receive its clicks.
    w.but5 = new QPushButton(QStringLiteral("导出路径>"), w.area);
    place(w.but5, w.area, {.relx = 0.671, .y = 220, .width = 65, .height = 24});
    bind(w.but5, s, export_path);
    w.Listbox5 = make_listbox(w.area);
    place(w.Listbox5, w.area, {.relx = 0.76, .y = 220, .width = 180, .height = 25});

    w.label1 = make_label(w.area, "文件名称*：", 9, Qt::black, top_left);
    place(w.label1, w.area, {.relx = 0.67, .y = 260, .width = 65, .height = 25});
    // The name is only a starting value that the user may change; table_today must be filled
    // before the panel is built.
    w.entry1 = new QLineEdit(QString::fromStdString(s.table_today), w.area);
    w.entry1->setFrame(true);
    set_text_colour(w.entry1, QColor(0x44, 0x44, 0x44));
    place(w.entry1, w.area, {.relx = 0.76, .y = 260, .width = 180, .height = 25});

    w.label2 = make_label(w.area, "输出格式：", 9, Qt::black, top_left);
    place(w.label2, w.area, {.relx = 0.67, .y = 300, .width = 65, .height = 25});
    w.comb2 = new QComboBox(w.area);
    // Being editable, the box can hold a text that is none of the four items, so its current text
    // is not bound to the list.
    w.comb2->setEditable(true);
    w.comb2->addItems({"xlsx", "xls", "csv", "txt"});
    w.comb2->setCurrentIndex(0);
    w.comb2->setInsertPolicy(QComboBox::NoInsert);  // typed text stays text, not a new item
    place(w.comb2, w.area, {.relx = 0.76, .y = 300, .width = 60, .height = 25});

    w.label3 = make_label(w.area, "字段名行*：", 9, Qt::black, top_left);
    place(w.label3, w.area, {.relx = 0.67, .y = 340, .width = 65, .height = 25});
    // Holds plain text, with no validator set here; the number has to be worked out by the code
    // that reads it.
    w.entry3 = new QLineEdit(QStringLiteral("1"), w.area);
    set_text_colour(w.entry3, Qt::black);
    place(w.entry3, w.area, {.relx = 0.76, .y = 340, .width = 60, .height = 25});

    w.label4 = make_label(w.area, "添加字段[表名]：", 9, Qt::black, top_left);
    place(w.label4, w.area, {.relx = 0.67, .y = 380, .width = 95, .height = 25});
    w.check4 = new QCheckBox(w.area);
    w.check4->setChecked(false);
    w.check4->setStyleSheet(QStringLiteral("QCheckBox:hover { color: blue; }"));
    place(w.check4, w.area, {.relx = 0.78, .y = 380, .width = 30, .height = 25});

    // Created before but_import although it stands to the right of it. Qt's default tab order
    // follows creation, so the Tab key reaches this button first.
    w.but_type = new QPushButton(QStringLiteral("字段类型设置"), w.area);
    w.but_type->setFont(ui_font(8));
    set_text_colour(w.but_type, Qt::black);
    place(w.but_type, w.area, {.relx = 0.8, .y = 420, .width = 80, .height = 23});
    bind(w.but_type, s, set_coltype);
    w.but_import = new QPushButton(QStringLiteral("选择字段导出"), w.area);
    w.but_import->setFont(ui_font(8));
    set_text_colour(w.but_import, Qt::black);
    place(w.but_import, w.area, {.relx = 0.672, .y = 420, .width = 80, .height = 23});
    bind(w.but_import, s, set_colimport);

    w.but6 = new QPushButton(QStringLiteral("确定>>>导出"), w.area);
    w.but6->setFont(ui_font(11, true));
    // The colours come from a style sheet because native button styles may ignore a background set
    // in the palette. The border changes from outset to inset so that a press still shows.
    w.but6->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background-color: green; border: 2px outset #2E8B2E; }"
        "QPushButton:pressed { border-style: inset; }"));
    place(w.but6, w.area, {.relx = 0.7, .y = 480, .width = 140, .height = 35});
    bind(w.but6, s, result_concat_export);
}

void build_bottom_line(Shell& s) {
    MainWindow& w = s.w;
    w.Listbox6 = make_listbox(w.area);
    w.Listbox6->setFont(ui_font(8));
    // Base is the list's own background, here light grey instead of the usual white. Text colours
    // the rows that set no colour of their own.
    QPalette pal = w.Listbox6->palette();
    pal.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Text, Qt::red);
    w.Listbox6->setPalette(pal);
    place(w.Listbox6, w.area, {.relx = 0.7, .y = 520, .width = 200, .height = 22});

    w.lab1 = make_label(w.area, kHintText, 8, QColor(0x66, 0x66, 0x66), Qt::AlignLeft | Qt::AlignTop);
    place(w.lab1, w.area, {.x = 6, .rely = 0.92, .width = 450, .height = 20});
    // Reads the version from dicts, so dicts must be set before the window is built; a later
    // change of the version does not reach this label.
    w.lab2 = make_label(w.area, s.dicts.version.c_str(), 6, QColor(0x66, 0x66, 0x66), Qt::AlignCenter);
    place(w.lab2, w.area, {.relx = 0.913, .rely = 0.975, .width = 100, .height = 20});
}

void build_menu(Shell& s) {
    MainWindow& w = s.w;
    // The first call of menuBar creates the bar, and the window owns it.
    w.menubar = w.root->menuBar();
    w.menubar->setStyleSheet(QStringLiteral(
        "QMenuBar { background-color: blue; border: 2px outset #4040FF; }"
        "QMenuBar::item { background: transparent; color: white; padding: 2px 8px; }"
        "QMenuBar::item:selected { background: #3030C0; }"));
    w.helpmenu = w.menubar->addMenu(QStringLiteral("Help"));
    w.helpmenu->setTearOffEnabled(false);
    w.menu_helpword = w.helpmenu->addAction(QStringLiteral("帮助文档"));
    w.menu_feedback = w.helpmenu->addAction(QStringLiteral("用户反馈"));
    w.helpmenu->addSeparator();
    w.menu_quit = w.helpmenu->addAction(QStringLiteral("退出"));
    bind(w.menu_helpword, s, user_helpword);
    bind(w.menu_feedback, s, user_feedback);
    bind(w.menu_quit, s, quit_root);
}

}  // namespace

// Accepts the event only when closing_for_good says so for this window. Any other request is
// refused first and then passed to the callback, so the event's answer does not hang on what the
// callback does. With no callback set the request is just dropped.
void RootWindow::closeEvent(QCloseEvent* event) {
    if (ef::closing_for_good(this)) {
        event->accept();
        return;
    }
    event->ignore();
    if (on_close_request) on_close_request();
}

LocalDate local_today() {
    const QDate d = QDate::currentDate();
    return {d.year(), d.month(), d.day()};
}

std::string make_table_today(LocalDate date) {
    // Zero padding keeps the parts at fixed places, so names sort by date: month 3 and day 7 end
    // as 0307. The size limit makes snprintf cut an overlong result instead of writing past the
    // buffer.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", date.year, date.month, date.day);
    return std::string("汇总表") + digits;
}

Shell::~Shell() {
    if (w.root) {
        // The callback is emptied first, so nothing during the deletion can call into a Shell that
        // is going away. Deleting the window then fires its destroyed signal, whose handler resets
        // w; that works because members still exist while the destructor body runs.
        w.root->on_close_request = nullptr;
        delete w.root;
    }
}

void build_main_window(Shell& s) {
    MainWindow& w = s.w;
    // Has no Qt parent, so the Shell's destructor is what frees the window if it is still there.
    w.root = new RootWindow;
    w.root->setWindowTitle(QStringLiteral("Vantorel"));
    w.area = new QWidget(w.root);
    w.root->setCentralWidget(w.area);
    // The icon; with a missing or unreadable file the toolkit's default icon stays.
    QImageReader icon_reader(QString::fromUtf8(kIconFile));
    // A QIcon made from a file name does not report an unreadable file, so the picture is read
    // once beforehand as a test.
    if (!icon_reader.read().isNull()) w.root->setWindowIcon(QIcon(QString::fromUtf8(kIconFile)));

    // The left area comes first: its frames must lie below the controls of the right panel, which
    // partly share their place.
    build_left_area(s);
    build_right_panel(s);
    build_bottom_line(s);
    s.strip = std::make_unique<StatusStrip>(w.area);
    build_menu(s);
    ef::window_set(w.root, 900, 600, ef::kCentred, /*top=*/false);
    // Below this size controls placed by fractions would overlap or leave the window.
    w.area->setMinimumSize(kMinimumWidth, kMinimumHeight);

    // Once the window is gone its widget pointers are cleared, so the Shell never touches a
    // deleted widget (its destructor deletes the window when it is still there).
    QObject::connect(w.root, &QObject::destroyed, [&s] { s.w = MainWindow{}; });
    // The close request goes through run_handler like the buttons, so a failure in callback cannot
    // reach Qt's event handling.
    w.root->on_close_request = [&s] { run_handler(s, callback); };
}

std::unique_ptr<Shell> start_shell(LocalDate today, kestrix::Desktop& desktop) {
    // Allocated on the heap because the bound controls keep references to the Shell, whose address
    // therefore must not change. The Shell in turn keeps a reference to the desktop, which has to
    // outlive it.
    auto s = std::make_unique<Shell>(desktop);
    s->table_today = make_table_today(today);                                   // 1
    s->configs = ef::create_open_config(s->config_file, true);                  // 2
    s->dicts = Dicts{};                                                         // 3
    // Comes last, since it reads table_today for the name entry and the version in dicts for the
    // bottom line.
    build_main_window(*s);                                                      // 4 to 7
    return s;
}

// Needs the main window: after the window is destroyed check4 is null.
int check4_value(const Shell& s) { return s.w.check4->isChecked() ? 1 : 0; }

void warn_str(Shell& s, std::size_t skipped) {
    const std::size_t count = s.dicts.path.size();
    // The text has up to two parts, joined by a comma only when both exist. With 3 files listed
    // and 2 skipped it gives both counts; with none listed and 2 skipped, only the skipped part.
    QString text = count > 0 ? QStringLiteral("已选文件总数: %1 个").arg(count) : QString();
    if (skipped == 0) {
        s.strip->place_notice(text);
        return;
    }
    if (!text.isEmpty()) text += QStringLiteral("，");
    text += QStringLiteral("略过不支持的文件 %1 个").arg(skipped);
    // Wider than the usual notice, so the whole text shows; it covers the usual one.
    const int width = QFontMetrics(kestrix::ui_font(8)).horizontalAdvance(text) + 6;
    // The text is measured in font size 8 with 6 pixels added, and the usual width is the lower
    // limit. A short text therefore still covers the whole of the usual notice.
    s.strip->place_notice(text, std::nullopt, std::max(width, StatusStrip::kWidth));
}

void callback(Shell& s) {
    if (s.run_active) {
        // The user has already agreed to leave, so further close requests do not ask again.
        if (s.leave_after_run) return;
        // Asked whatever closewarn says: closing now gives up the run's work. The box shows
        // the usual pointer, not the run's busy cursor.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool leave = ef::ask_close_warnbox(s.w.root, s.configs, s.config_file, s.configs.closewarn);
        // Qt keeps override cursors on a stack, so this takes off the arrow and brings the run's
        // cursor back.
        QApplication::restoreOverrideCursor();
        // The window is not destroyed here, because the run still holds the thread and this call
        // may be nested inside it. The flag records that the window is to close once the run has
        // ended.
        if (leave) {
            s.leave_after_run = true;
            abandon_step();
        }
        return;
    }
    if (s.configs.closewarn) {
        ef::close_warnbox(s.w.root, s.configs, s.config_file, true);
        return;
    }
    ef::destroy_window(s.w.root);
}

void quit_root(Shell& s) { ef::destroy_window(s.w.root); }

int run_program() {
    // Declared before the Shell so that it is destroyed after it, as the Shell holds a reference
    // to it.
    QtDesktop desktop;
    std::unique_ptr<Shell> shell = start_shell(local_today(), desktop);
    // The parent can be set only now, since the window is built with the desktop object already in
    // hand. A box opened during start-up would have no parent.
    desktop.set_parent(shell->w.root);
    shell->w.root->show();                                                      // 8
    const int code = QApplication::exec();
    return code;
}

}  // namespace vantorel
