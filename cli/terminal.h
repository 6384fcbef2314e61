// The terminal behind the export run's seams: messages on standard error, the confirmation
// answered yes (its size text printed), a progress bar when standard error is a terminal.
#pragma once

#include <ostream>
#include <string>

#include "export/dicts.h"
#include "export/run.h"
#include "kit/desktop.h"

namespace vantorel::cli {

class TerminalDesktop : public kestrix::Desktop {
public:
    TerminalDesktop(std::ostream& messages, std::ostream& info) : messages_(messages), info_(info) {}
    void error_box(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    std::vector<std::string> choose_files() override { return {}; }
    std::string choose_folder() override { return {}; }
    bool open_file(const std::string&) override { return false; }
    bool open_folder(const std::string&) override { return false; }
    bool open_url(const std::string&) override { return false; }
    void repaint() override {}

private:
    std::ostream& messages_;
    std::ostream& info_;
};

class TerminalView : public RunView {
public:
    TerminalView(std::ostream& out, bool bar) : out_(out), bar_(bar) {}
    void progress(std::size_t total, std::size_t done) override;
    void notice_exporting() override;
    void export_root1() override {}
    void notice_success() override;

private:
    std::ostream& out_;
    bool bar_;
};

// The run report as an aligned table.
void print_report(std::ostream& out, const RunReport& report);
// The run report as csv (UTF-8 with byte-order mark), written through the table writers.
bool write_report_csv(const std::string& path, const RunReport& report, std::string& why);

}  // namespace vantorel::cli
