// exe_funcs, window part: sizing windows, text boxes, message lines and boxes, and the close
// warning. Every window and widget made here is a child of the `root` passed in; nothing is
// modal except the close warning, which waits for its answer.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/exe_funcs.h"

class QLabel;
class QMessageBox;
class QPlainTextEdit;

namespace kestrix::exe_funcs {

// Where window_set puts a window: its centre at these fractions of the screen's available
// area. kCentred is the middle of the screen; std::nullopt leaves the place to the system.
using Center = std::optional<QPointF>;
inline const Center kCentred = QPointF(0.5, 0.5);

// Sizes `root` so that its inner area is width x height (for a main window with a menu bar
// the bar comes on top of that). `top` keeps it above other windows, `fixed` forbids
// resizing, `alpha` is the opacity (1: opaque), `fullscreen` fills the screen.
void window_set(QWidget* root, int width, int height, Center center = kCentred, bool top = false,
                bool fixed = false, bool fullscreen = false, double alpha = 1.0);

// A horizontal position or width: an int is pixels, a double is a fraction of the window's
// inner width (textframe(root, 30, ...) vs textframe(root, 0.1, ...)).
struct Length {
    Length(int pixels) : value(pixels), fraction(false) {}
    Length(double share) : value(share), fraction(true) {}
    double value;
    bool fraction;
};

// A new multi-line, editable text box on `root` at x, y (pixels from the top left), h pixels
// high and w wide, font size `fs`, text colour `fc` on `bg`, holding `dtext`. A list shows its
// items separated by ", ", so str_trip_list(textframe_text(box)) gives them back.
QPlainTextEdit* textframe(QWidget* root, Length x, int y, int h, Length w, int fs, const QColor& fc,
                          const QColor& bg, const std::string& dtext);
QPlainTextEdit* textframe(QWidget* root, Length x, int y, int h, Length w, int fs, const QColor& fc,
                          const QColor& bg, const std::vector<std::string>& dtext);

// The box's whole text; like every text box's full content it ends with a line break.
std::string textframe_text(const QPlainTextEdit* box);
// Deletes all text of the box.
void textframe_clear(QPlainTextEdit* box);
// Inserts `text` at the insertion point.
void textframe_insert(QPlainTextEdit* box, const std::string& text);
// Text colour `fc` on background `bg`.
void textframe_colour(QPlainTextEdit* box, const QColor& fc, const QColor& bg);

// The lines `msgs`, one under another, in the area at x, y, h high and w wide (fractions of
// root's inner width and height), wrapped at w_text pixels; font size `fs`, colour `fc`.
QLabel* word_msg(QWidget* root, const std::vector<std::string>& msgs, double x, double y, double h,
                 double w, int w_text, int fs, const QColor& fc);

// One label per item of `msgs`: the first `pady` pixels below the top of root, `padx` from its
// left, each next one `linehigh` lower; `width` wide and `linehigh` high, font size `fs`,
// colour `fc` on `bg`, text placed by `anchor` inside its label.
std::vector<QLabel*> label_msg(QWidget* root, const std::vector<std::string>& msgs, int width,
                               int padx, int pady, int linehigh, int fs, const QColor& fc,
                               const QColor& bg, Qt::Alignment anchor = Qt::AlignLeft | Qt::AlignTop);

// A small message window over `root` titled "消息": one line per item of `msgs` (wrapped to
// the width), text colour `fc`, font size `fs`, and a "确定" button that closes it. It is
// width x height, placed as `center` says, kept above other windows, not modal; it deletes
// itself when closed.
QWidget* msgboxn(QWidget* root, const std::vector<std::string>& msgs, int width = 300,
                 int height = 180, const QColor& fc = Qt::black, int fs = 10,
                 Center center = kCentred);

// Closes `root` for good: every child window first, then root itself, which is deleted once
// control returns to the event loop. A window whose close request runs a question of its own
// asks `closing_for_good(root)` and lets the close through when it is true.
void destroy_window(QWidget* root);
bool closing_for_good(const QWidget* root);

// The texts of the close warning.
inline constexpr const char* kCloseWarnText = "确定要退出 Vantorel 吗？";
inline constexpr const char* kCloseWarnNoAsk = "不再提示";
inline constexpr const char* kCloseWarnYes = "退出";
inline constexpr const char* kCloseWarnNo = "取消";

// The close warning, built but not shown: a question titled "消息" with the buttons
// kCloseWarnYes / kCloseWarnNo and, while `closewarn` is true, the check box kCloseWarnNoAsk.
QMessageBox* make_close_warnbox(QWidget* root, bool closewarn);

// Shows the close warning and waits; true on kCloseWarnYes, after storing closewarn false (as
// below) when "不再提示" was ticked. Closes nothing.
bool ask_close_warnbox(QWidget* root, Configs& config_dicts, const std::filesystem::path& config_filename,
                       bool closewarn);

// Shows the close warning and waits. On kCloseWarnYes: when "不再提示" was ticked, closewarn
// false is stored in `config_dicts` and in the settings file `config_filename` (other keys
// kept), then root is destroyed (destroy_window). On kCloseWarnNo or when the box is closed,
// nothing changes. Returns true when root was destroyed.
bool close_warnbox(QWidget* root, Configs& config_dicts, const std::filesystem::path& config_filename,
                   bool closewarn);

}  // namespace kestrix::exe_funcs
