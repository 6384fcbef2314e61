// The desktop seam served by Qt: message boxes titled "消息", the file and folder choosers
// (absolute paths with "/"), the system's open actions, and a repaint that takes no input.
#pragma once

#include <QPointer>
#include <QWidget>

#include "kit/desktop.h"

namespace vantorel {

// The text of a message box, with the characters of each run of Chinese characters held
// together, so that a long line wraps at punctuation, blanks and the ends of paths, not in
// the middle of a word such as 文件.
QString keep_words_together(const QString& text);

class QtDesktop : public kestrix::Desktop {
public:
    // Boxes and choosers open over `parent` (the main window, once it exists).
    void set_parent(QWidget* parent) { parent_ = parent; }

    void error_box(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    std::vector<std::string> choose_files() override;
    std::string choose_folder() override;
    bool open_file(const std::string& path) override;
    bool open_folder(const std::string& path) override;
    bool open_url(const std::string& url) override;
    void repaint() override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace vantorel
