/*
 * Puts the export run on plain output streams and prints its report as an aligned table or as csv.
 * The desktop object answers the confirmation yes, and the view writes only when its bar flag is
 * set. The aligned table takes two passes, because a column's width depends on all its cells; the
 * csv goes through the table writers instead.
 */
#include "cli/terminal.h"

#include <algorithm>
#include <iomanip>

#include "table/readers.h"
#include "table/write/write.h"

namespace vantorel::cli {

namespace {

// Display width of UTF-8 text: CJK and other wide characters take two columns.
std::size_t display_width(const std::string& s) {
    // Width is judged from the lead byte without decoding: sequences of one or two bytes count one
    // column, longer ones two, so "a文" is 1 + 2 = 3.
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        w += len >= 3 ? 2 : 1;
        i += len;
    }
    return w;
}

void pad(std::ostream& out, const std::string& s, std::size_t width, bool right) {
    std::size_t w = display_width(s);
    // Text that fills the column gets no blanks; without the test the unsigned subtraction would
    // wrap to a huge count.
    std::string fill(width > w ? width - w : 0, ' ');
    out << (right ? fill + s : s + fill);
}

}  // namespace

void TerminalDesktop::error_box(const std::string& text) { messages_ << text << "\n"; }

bool TerminalDesktop::ask_yes_no(const std::string& text) {
    // The confirmation question is not asked here: its size line is printed instead.
    const std::string key = "所选文件总大小为 ";
    auto at = text.find(key);
    if (at != std::string::npos) {
        auto end = text.find('\n', at);
        info_ << text.substr(at, end == std::string::npos ? std::string::npos : end - at) << "\n";
    }
    return true;
}

void TerminalView::progress(std::size_t total, std::size_t done) {
    if (!bar_) return;
    const int width = 30;
    // done must not exceed total, or the blank count below turns negative. Multiplying first keeps
    // the fraction: 3 of 4 files gives 90 / 4 = 22 marks. A total of 0 shows a full bar instead of
    // dividing by zero.
    int filled = total ? static_cast<int>(width * done / total) : width;
    // The carriage return redraws the same line, and the flush shows it although no line break
    // follows until the last file.
    out_ << "\r文件总数:" << total << " 已完成:" << done << " [" << std::string(filled, '#')
         << std::string(width - filled, ' ') << "]" << std::flush;
    if (done == total) out_ << "\n";
}

void TerminalView::notice_exporting() {
    if (bar_) out_ << "正在导出 请稍等....." << std::endl;
}

void TerminalView::notice_success() {
    if (bar_) out_ << "导出成功！" << std::endl;
}

void print_report(std::ostream& out, const RunReport& report) {
    const auto& heads = report_heads();
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : report)
        rows.push_back({std::to_string(r.seq), r.name, std::to_string(r.table_cols), std::to_string(r.table_rows),
                        std::to_string(r.summary_cols), std::to_string(r.summary_rows)});
    std::vector<std::size_t> widths;
    for (const auto& h : heads) widths.push_back(display_width(h));
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], display_width(row[c]));
    for (std::size_t c = 0; c < heads.size(); ++c) {
        // Column 1, the name, is left-aligned; the numbers are right-aligned so their digits line
        // up.
        pad(out, heads[c], widths[c], c != 1);
        out << (c + 1 < heads.size() ? "  " : "\n");
    }
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            pad(out, row[c], widths[c], c != 1);
            out << (c + 1 < row.size() ? "  " : "\n");
        }
}

}  // namespace vantorel::cli

namespace vantorel::cli {

bool write_report_csv(const std::string& path, const RunReport& report, std::string& why) {
    Table table;
    // The indexes 0 to 5 below are positions in this heading order, so the two must change
    // together.
    for (const auto& h : report_heads()) table.add_column(h);
    for (const auto& r : report) {
        table.push_number(0, static_cast<double>(r.seq));
        table.push_text(1, r.name);
        table.push_number(2, static_cast<double>(r.table_cols));
        table.push_number(3, static_cast<double>(r.table_rows));
        table.push_number(4, static_cast<double>(r.summary_cols));
        table.push_number(5, static_cast<double>(r.summary_rows));
        table.finish_row();
    }
    const WriteResult written = write_table(WritePlan::of(table), OutFormat::Csv, utf8_path(path));
    why = written.error;
    return written.ok();
}

}  // namespace vantorel::cli
