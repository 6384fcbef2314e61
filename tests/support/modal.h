// Answering a modal box from a test: `answer_next_modal(f)` runs f on the next modal widget
// as soon as it is shown (the box's own event loop is running then). The returned guard
// stops the watching when it goes out of scope, so a box that never came cannot catch a
// later test's box.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vantorel::testing {

class ModalWatch {
public:
    explicit ModalWatch(std::shared_ptr<bool> active) : active_(std::move(active)) {}
    ModalWatch(ModalWatch&&) = default;
    ~ModalWatch() {
        if (active_) *active_ = false;
    }

private:
    std::shared_ptr<bool> active_;
};

[[nodiscard]] inline ModalWatch answer_next_modal(std::function<void(QWidget*)> f, int tries = 500) {
    auto active = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = poll;
    *poll = [f, active, weak](int left) {
        if (!*active) return;
        if (QWidget* w = QApplication::activeModalWidget()) {
            *active = false;
            f(w);
            return;
        }
        if (left > 0) {
            if (auto p = weak.lock()) QTimer::singleShot(10, [p, left] { (*p)(left - 1); });
        }
    };
    QTimer::singleShot(0, [poll, tries] { (*poll)(tries); });
    return ModalWatch(active);
}

}  // namespace vantorel::testing
