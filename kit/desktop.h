// What the toolkit and the operating system do for a handler: modal boxes and choosers,
// open actions, a forced repaint. The Qt implementation lives in app/; tests use a
// scripted double that records what was shown and answers the questions.
#pragma once

#include <string>
#include <vector>

namespace kestrix {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Error box titled "消息".
    virtual void error_box(const std::string& text) = 0;
    // Yes/no question box titled "消息"; true for yes.
    virtual bool ask_yes_no(const std::string& text) = 0;
    // Multi-file open dialog: absolute paths with "/" between parts; empty when cancelled.
    virtual std::vector<std::string> choose_files() = 0;
    // Folder dialog: absolute path with "/" between parts; empty when cancelled.
    virtual std::string choose_folder() = 0;
    // The operating system's open action for a file, a folder, a web page.
    virtual bool open_file(const std::string& path) = 0;
    virtual bool open_folder(const std::string& path) = 0;
    virtual bool open_url(const std::string& url) = 0;
    // Bring the main window up to date at once (no user input is handled).
    virtual void repaint() = 0;
};

}  // namespace kestrix
