// What the picture tools share: a desktop that answers the way a user would for the picture,
// and saving a window as a PNG file.
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/desktop.h"

namespace vantorel::pictures {

// A file name from Qt as the system takes it: through UTF-16, never a narrow string (which
// Windows would read in its ANSI code page).
inline std::filesystem::path fs_path(const QString& name) { return std::filesystem::path(name.toStdU16String()); }

class PictureDesktop : public kestrix::Desktop {
public:
    std::deque<std::vector<std::string>> files;  // answers of the file chooser, in order
    std::string folder;                          // answer of the folder chooser

    void error_box(const std::string& text) override { std::fprintf(stderr, "picture: %s\n", text.c_str()); }
    bool ask_yes_no(const std::string&) override { return true; }
    std::vector<std::string> choose_files() override {
        if (files.empty()) return {};
        auto answer = files.front();
        files.pop_front();
        return answer;
    }
    std::string choose_folder() override { return folder; }
    bool open_file(const std::string&) override { return true; }
    bool open_folder(const std::string&) override { return true; }
    bool open_url(const std::string&) override { return true; }
    void repaint() override { QApplication::processEvents(); }
};

inline bool save(const QImage& image, const QDir& out, const char* name) {
    const QString file = out.filePath(QString::fromUtf8(name));
    if (image.isNull() || !image.save(file, "PNG")) {
        std::fprintf(stderr, "picture: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Paints pending changes, then saves what `w` shows; a missing window fails.
inline bool save(QWidget* w, const QDir& out, const char* name) {
    QApplication::processEvents();
    return save(w ? w->grab().toImage() : QImage(), out, name);
}

}  // namespace vantorel::pictures
