// The status strip: short notices at relx 0.7, y 520 of the main window, 22 px high. Each
// notice is a new label over the earlier ones; a notice that a newer one covers completely
// (same place, not wider) is deleted at once, so long runs do not pile up labels. What shows
// is the same as if it were kept. A notice wider than kWidth is deleted by the next notice.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace vantorel {

class StatusStrip {
public:
    static constexpr double kRelx = 0.7;
    static constexpr int kTop = 520;
    static constexpr int kHeight = 22;
    static constexpr int kWidth = 140;  // every notice but the progress bar's green layer
    static inline const QColor kGreen{0x00, 0xDD, 0x00};  // progress, exporting, success
    static inline const QColor kGrey{0xDD, 0xDD, 0xDD};   // the progress bar's grey layer

    // `root` is the main window's inner area.
    explicit StatusStrip(QWidget* root);

    // A new label on root with `text` (font 8, blue, top left) on `background`, or on the
    // window's own background when none is given, `width` pixels wide. Returns the label.
    QLabel* place_notice(const QString& text, std::optional<QColor> background = std::nullopt,
                         int width = kWidth);

    // The notices still on the window, oldest first.
    std::vector<QLabel*> notices() const;

private:
    QWidget* root_;
    std::vector<QPointer<QLabel>> notices_;
};

}  // namespace vantorel
