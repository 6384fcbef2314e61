#include "app/status_strip.h"

#include <QLabel>

#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace vantorel {

StatusStrip::StatusStrip(QWidget* root) : root_(root) {}

QLabel* StatusStrip::place_notice(const QString& text, std::optional<QColor> background, int width) {
    width = std::max(width, 0);
    // Notices all share the left edge, top and height: a new one hides every older one that
    // is not wider than itself. A notice wider than the usual width (a long count) lasts only
    // until the next notice, so no end of it shows beside a newer one.
    std::erase_if(notices_, [width](const QPointer<QLabel>& old) {
        if (old && (old->width() <= width || old->width() > kWidth)) {
            delete old.data();
            return true;
        }
        return old.isNull();
    });
    auto* label = new QLabel(text, root_);
    label->setFont(kestrix::ui_font(8));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    if (background) pal.setColor(QPalette::Window, *background);
    label->setPalette(pal);
    label->setAutoFillBackground(true);  // a notice hides what lies under it
    kestrix::place(label, root_, {.relx = kRelx, .y = kTop, .width = width, .height = kHeight});
    notices_.emplace_back(label);
    return label;
}

std::vector<QLabel*> StatusStrip::notices() const {
    std::vector<QLabel*> out;
    for (const auto& n : notices_)
        if (n) out.push_back(n.data());
    return out;
}

}  // namespace vantorel
