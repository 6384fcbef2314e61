/*
 * Turns placements given in pixels and fractions into widget geometry and keeps them current.
 * place() moves the widget under the parent if needed, finds or creates that parent's one Placer
 * and hands it the placement. The Placer stores it, applies it at once through placed_rect(), and
 * applies its entries again whenever the parent is resized.
 */
#include "kit/ui/place.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace kestrix {
namespace {

int px(double fraction, int whole, int pixels) {
    return static_cast<int>(std::lround(fraction * whole + pixels));
}

// One per parent: remembers the placements inside it and re-applies them on resize.
class Placer : public QObject {
public:
    explicit Placer(QWidget* parent) : QObject(parent), parent_(parent) {
        setObjectName(QStringLiteral("kestrix_placer"));
        parent->installEventFilter(this);
    }

    void set(QWidget* w, const Place& p) {
        for (Entry& e : entries_) {
            if (e.widget == w) {
                e.place = p;
                apply(e);
                return;
            }
        }
        entries_.push_back({w, p});
        apply(entries_.back());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::Resize) {
            // A QPointer turns null when its widget is destroyed, so dead entries are dropped
            // before the rest are laid out.
            std::erase_if(entries_, [](const Entry& e) { return e.widget.isNull(); });
            for (Entry& e : entries_) apply(e);
        }
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> widget;
        Place place;
    };

    // Skips a widget since moved to another parent, where a rectangle computed from this one would
    // be wrong.
    void apply(Entry& e) {
        if (e.widget && e.widget->parentWidget() == parent_)
            e.widget->setGeometry(placed_rect(e.place, parent_->size(), e.widget->sizeHint()));
    }

    QWidget* parent_;
    std::vector<Entry> entries_;
};

}  // namespace

QRect placed_rect(const Place& p, QSize parent, QSize hint) {
    const int left = px(p.relx, parent.width(), p.x);
    const int top = px(p.rely, parent.height(), p.y);
    // A pixel size of -1 counts as 0 beside a fraction: relwidth 0.5 in a parent 301 wide gives
    // 150.5, rounded to 151.
    int width = px(p.relwidth, parent.width(), std::max(p.width, 0));
    int height = px(p.relheight, parent.height(), std::max(p.height, 0));
    if (p.width < 0 && p.relwidth == 0) width = hint.width();
    if (p.height < 0 && p.relheight == 0) height = hint.height();
    return QRect(left, top, std::max(width, 0), std::max(height, 0));
}

void place(QWidget* w, QWidget* parent, const Place& p) {
    if (w->parentWidget() != parent) w->setParent(parent);
    // Placer declares no Q_OBJECT, so the object name is what tells it from other children.
    auto* placer = parent->findChild<Placer*>(QStringLiteral("kestrix_placer"), Qt::FindDirectChildrenOnly);
    if (!placer) placer = new Placer(parent);
    placer->set(w, p);
    w->raise();
    w->show();  // shows with its parent when the parent is not shown yet
}

void place(QWidget* w, const Place& p) { place(w, w->parentWidget(), p); }

}  // namespace kestrix
