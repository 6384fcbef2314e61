// Answering a modal box from a test: `answer_next_modal(f)` runs f on the next modal widget
// as soon as it is shown (the box's own event loop is running then).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vantorel::testing {

inline void answer_next_modal(std::function<void(QWidget*)> f, int tries = 200) {
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [f, poll](int left) {
        if (QWidget* w = QApplication::activeModalWidget()) {
            f(w);
            return;
        }
        if (left > 0) QTimer::singleShot(10, [poll, left] { (*poll)(left - 1); });
    };
    QTimer::singleShot(0, [poll, tries] { (*poll)(tries); });
}

}  // namespace vantorel::testing
