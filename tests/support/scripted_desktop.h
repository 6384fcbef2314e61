// A scripted stand-in for the desktop: it answers the choosers and questions from queues
// the test fills in, and records everything that was shown or opened.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/desktop.h"

namespace vantorel::testing {

class ScriptedDesktop : public kestrix::Desktop {
public:
    // Answers, taken from the front. An empty file or folder queue answers "cancelled";
    // a question without a scripted answer fails the test (and answers no).
    std::deque<std::vector<std::string>> files;
    std::deque<std::string> folders;
    std::deque<bool> answers;

    // What happened, in order.
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    std::vector<std::string> opened;  // "file:...", "folder:...", "url:..."
    int file_dialogs = 0;
    int folder_dialogs = 0;
    int repaints = 0;
    bool open_result = true;
    bool choosers_fail = false;  // the choosers throw, as a failing toolkit call would

    void error_box(const std::string& text) override { errors.push_back(text); }
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> choose_files() override {
        ++file_dialogs;
        if (choosers_fail) throw std::runtime_error("file dialog failed");
        if (files.empty()) return {};
        auto f = files.front();
        files.pop_front();
        return f;
    }
    std::string choose_folder() override {
        ++folder_dialogs;
        if (choosers_fail) throw std::runtime_error("folder dialog failed");
        if (folders.empty()) return {};
        auto f = folders.front();
        folders.pop_front();
        return f;
    }
    bool open_file(const std::string& path) override { opened.push_back("file:" + path); return open_result; }
    bool open_folder(const std::string& path) override { opened.push_back("folder:" + path); return open_result; }
    bool open_url(const std::string& url) override { opened.push_back("url:" + url); return open_result; }
    void repaint() override { ++repaints; }
};

}  // namespace vantorel::testing
