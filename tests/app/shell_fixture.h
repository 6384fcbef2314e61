// A started shell in a fresh working folder, with the scripted desktop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>

#include <filesystem>
#include <fstream>

#include "app/shell.h"
#include "kit/mail/utf8_path.h"
#include "tests/support/scripted_desktop.h"
#include "tests/support/temp_dir.h"

namespace vantorel::testing {

// processEvents() alone does not carry out deleteLater() when no event loop is running, so those
// deletions are sent explicitly. The second pass takes objects that handlers released during
// processEvents().
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        dir = unique_temp_dir("vantorel_app");
        std::filesystem::current_path(dir);
    }
    // The windows go first, while their folder still exists. The working folder is restored before
    // the removal, because Windows refuses to delete the current one.
    void TearDown() override {
        shell.reset();
        settle();
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    // Start-up in the working folder, on 8 August 2020 unless told otherwise.
    Shell& start(LocalDate today = {2020, 8, 8}) {
        // Replaces any earlier shell, so references from a previous start() become invalid.
        shell = start_shell(today, desktop);
        root = shell->w.root;
        shell->w.root->show();
        settle();
        return *shell;
    }
    void put_file(const char* name, const std::string& bytes) {
        std::ofstream(dir / kestrix::utf8_path(name), std::ios::binary) << bytes;
    }
    // Throws if the file is already in the working folder.
    void copy_shipped(const char* name) {
        std::filesystem::copy_file(std::filesystem::path(VANTOREL_SOURCE_DIR) / "run" / name, dir / name);
    }
    std::vector<std::string> rows(QListWidget* box) {
        std::vector<std::string> out;
        for (int i = 0; i < box->count(); ++i) out.push_back(box->item(i)->text().toStdString());
        return out;
    }

    // Declared before shell and so destroyed after it, since the shell is started with this
    // object.
    ScriptedDesktop desktop;
    std::unique_ptr<Shell> shell;
    // Turns null by itself when the main window is deleted.
    QPointer<QWidget> root;
    std::filesystem::path dir, old_cwd;
};

}  // namespace vantorel::testing
