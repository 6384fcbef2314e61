/*
 * Builds and arranges Qt widgets under a caller's root window and runs the closing of that window.
 * Text boxes and labels get their font, their palette and a position through place, while windows
 * go through window_set for size, flags and screen position. Closing for good rests on a property
 * set on the root: destroy_window sets it before it closes anything, and closing_for_good reads
 * it. The close warning is built, asked and acted on in three separate functions, so a caller can
 * ask without destroying the window.
 */
#include "kit/ui/exe_funcs.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace kestrix::exe_funcs {
namespace {

const char* const kClosingProperty = "kestrix_closing_for_good";

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString joined_lines(const std::vector<std::string>& msgs) {
    QStringList lines;
    for (const std::string& m : msgs) lines << qs(m);
    return lines.join(QLatin1Char('\n'));
}

// Sets two palette roles each for text and background, because labels draw with WindowText and
// Window while text boxes use Text and Base. Without bg the background roles stay as they were.
void set_colours(QWidget* w, const QColor& fc, const std::optional<QColor>& bg) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, fc);
    pal.setColor(QPalette::Text, fc);
    if (bg) {
        pal.setColor(QPalette::Window, *bg);
        pal.setColor(QPalette::Base, *bg);
        // A child widget does not paint its Window colour unless auto fill is on.
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

// Height that a main window's menu bar (or other menu widget) adds on top of the inner area.
int menu_height(QWidget* root) {
    auto* main = qobject_cast<QMainWindow*>(root);
    if (!main || !main->menuWidget()) return 0;
    QWidget* bar = main->menuWidget();
    // heightForWidth gives -1 when the height does not depend on the width; the size hint then
    // serves instead.
    return bar->heightForWidth(root->width()) > 0 ? bar->heightForWidth(root->width())
                                                  : bar->sizeHint().height();
}

}  // namespace

void window_set(QWidget* root, int width, int height, Center center, bool top, bool fixed,
                bool fullscreen, double alpha) {
    const int outer_height = height + menu_height(root);
    if (fixed) {
        root->setFixedSize(width, outer_height);
    } else {
        root->setMinimumSize(0, 0);
        // Lifts the limits that an earlier call with fixed may have left, since they would
        // restrict the resize.
        root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        root->resize(width, outer_height);
    }
    // Changing this flag hides a window that is already visible, so show has to come afterwards,
    // as in msgboxn.
    root->setWindowFlag(Qt::WindowStaysOnTopHint, top);
    root->setWindowOpacity(std::clamp(alpha, 0.0, 1.0));
    if (center) {
        QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // With an available area 1920 wide starting at 0, a centre of 0.5 and a width of 300,
            // x is 960 - 150 = 810.
            const int x = area.left() + static_cast<int>(std::lround(center->x() * area.width())) - width / 2;
            const int y = area.top() + static_cast<int>(std::lround(center->y() * area.height())) - outer_height / 2;
            // A window larger than the area would start outside it; the clamp keeps its top left
            // corner reachable.
            root->move(std::max(x, area.left()), std::max(y, area.top()));
        }
    }
    if (fullscreen) root->setWindowState(root->windowState() | Qt::WindowFullScreen);
}

QPlainTextEdit* textframe(QWidget* root, Length x, int y, int h, Length w, int fs, const QColor& fc,
                          const QColor& bg, const std::string& dtext) {
    auto* box = new QPlainTextEdit(root);
    box->setFont(ui_font(fs));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textframe_colour(box, fc, bg);
    box->setPlainText(qs(dtext));
    Place p;
    p.y = y;
    p.height = h;
    // A Length made from 0.1 goes to the relative field, one made from 30 to the pixel field.
    if (x.fraction) p.relx = x.value; else p.x = static_cast<int>(x.value);
    if (w.fraction) p.relwidth = w.value; else p.width = static_cast<int>(w.value);
    place(box, root, p);
    return box;
}

// Joins the items and hands over to the overload above: "a" and "b" become "a, b", and an empty
// list gives an empty box.
QPlainTextEdit* textframe(QWidget* root, Length x, int y, int h, Length w, int fs, const QColor& fc,
                          const QColor& bg, const std::vector<std::string>& dtext) {
    std::string text;
    for (std::size_t i = 0; i < dtext.size(); ++i) {
        if (i) text += ", ";
        text += dtext[i];
    }
    return textframe(root, x, y, h, w, fs, fc, bg, text);
}

std::string textframe_text(const QPlainTextEdit* box) {
    return box->toPlainText().toStdString() + "\n";
}

void textframe_clear(QPlainTextEdit* box) { box->clear(); }

// If text is selected in the box, the inserted text replaces it.
void textframe_insert(QPlainTextEdit* box, const std::string& text) {
    box->insertPlainText(qs(text));
}

void textframe_colour(QPlainTextEdit* box, const QColor& fc, const QColor& bg) {
    set_colours(box, fc, bg);
    // The viewport is a widget of its own inside the box, so it gets the same palette.
    set_colours(box->viewport(), fc, bg);
}

QLabel* word_msg(QWidget* root, const std::vector<std::string>& msgs, double x, double y, double h,
                 double w, int w_text, int fs, const QColor& fc) {
    // This plain widget takes the fractional area, and the label inside has the fixed width
    // w_text. Being a child, the label is cut off where it reaches beyond the area.
    auto* area = new QWidget(root);
    place(area, root, {.relx = x, .rely = y, .relwidth = w, .relheight = h});
    auto* label = new QLabel(joined_lines(msgs), area);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(ui_font(fs));
    set_colours(label, fc, std::nullopt);
    place(label, area, {.width = w_text, .relheight = 1});
    return label;
}

std::vector<QLabel*> label_msg(QWidget* root, const std::vector<std::string>& msgs, int width,
                               int padx, int pady, int linehigh, int fs, const QColor& fc,
                               const QColor& bg, Qt::Alignment anchor) {
    std::vector<QLabel*> labels;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        auto* label = new QLabel(qs(msgs[i]), root);
        label->setFont(ui_font(fs));
        label->setAlignment(anchor);
        set_colours(label, fc, bg);
        // With pady 10 and linehigh 20, the label at index 2 starts at y = 10 + 2 * 20 = 50.
        place(label, root,
              {.x = padx, .y = pady + static_cast<int>(i) * linehigh, .width = width, .height = linehigh});
        labels.push_back(label);
    }
    return labels;
}

QWidget* msgboxn(QWidget* root, const std::vector<std::string>& msgs, int width, int height,
                 const QColor& fc, int fs, Center center) {
    auto* box = new QDialog(root);
    // The box is deleted after it closes, so a caller must not use the returned pointer beyond
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("消息"));
    auto* layout = new QVBoxLayout(box);
    for (const std::string& m : msgs) {
        auto* line = new QLabel(qs(m), box);
        line->setWordWrap(true);
        line->setFont(ui_font(fs));
        set_colours(line, fc, std::nullopt);
        layout->addWidget(line);
    }
    layout->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定"), box);
    ok->setFont(ui_font(9));
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::close);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    window_set(box, width, height, center, /*top=*/true, /*fixed=*/true);
    box->show();
    return box;
}

void destroy_window(QWidget* root) {
    // Set before the first close call, because close handlers run inside those calls and may ask
    // closing_for_good.
    root->setProperty(kClosingProperty, true);
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // findChildren also returns ordinary widgets at every depth; only visible windows among
        // them are closed.
        if (child->isWindow() && child->isVisible()) child->close();
    }
    root->close();
    // Deferred, so that code of root still on the call stack can finish first.
    root->deleteLater();
}

// A window without the property yields an invalid QVariant, which reads as false.
bool closing_for_good(const QWidget* root) { return root->property(kClosingProperty).toBool(); }

QMessageBox* make_close_warnbox(QWidget* root, bool closewarn) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("消息"),
                                QString::fromUtf8(kCloseWarnText), QMessageBox::NoButton, root);
    box->setFont(ui_font(10));
    QPushButton* yes = box->addButton(QString::fromUtf8(kCloseWarnYes), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QString::fromUtf8(kCloseWarnNo), QMessageBox::NoRole);
    box->setDefaultButton(yes);
    // Escape or closing the box counts as this button, so dismissing the question means no.
    box->setEscapeButton(no);
    if (closewarn) box->setCheckBox(new QCheckBox(QString::fromUtf8(kCloseWarnNoAsk), box));
    return box;
}

bool ask_close_warnbox(QWidget* root, Configs& config_dicts, const std::filesystem::path& config_filename,
                       bool closewarn) {
    QMessageBox* box = make_close_warnbox(root, closewarn);
    box->exec();
    const bool agreed = box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
    // The tick counts only together with a yes. Without closewarn there is no check box, and
    // checkBox() is null.
    const bool stop_asking = agreed && box->checkBox() && box->checkBox()->isChecked();
    // The answers are copied out above because the buttons and the check box go with the box.
    delete box;
    if (!agreed) return false;
    if (stop_asking) {
        // The flag, the value map and the settings file are changed together so that they agree.
        config_dicts.closewarn = false;
        config_dicts.values["closewarn"] = "false";
        store_config_value(config_filename, "closewarn", "false");
    }
    return true;
}

bool close_warnbox(QWidget* root, Configs& config_dicts, const std::filesystem::path& config_filename,
                   bool closewarn) {
    if (!ask_close_warnbox(root, config_dicts, config_filename, closewarn)) return false;
    destroy_window(root);
    return true;
}

}  // namespace kestrix::exe_funcs
