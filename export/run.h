// The export run behind the export button: header-row number, validation, size text,
// confirmation, merge, column selection and typing, writing, completion.
//
// The window hands plain values (RunInputs) and two seams: the desktop (boxes, repaint) and
// the RunView (status strip notices, progress bar, completion dialog). vantorel-merge runs
// the same code with a terminal behind both seams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/dicts.h"
#include "kit/desktop.h"

namespace vantorel {

// What the main window holds when the export button is pressed.
struct RunInputs {
    std::string entry1;  // output file name, without its ending
    std::string comb2;   // output format text
    std::string entry3;  // header-row number as typed
    int check4 = 0;      // 1: add the table-name column
    std::uint64_t memory_budget = 0;  // bytes the merged tables may hold (merge/budget.h); 0: the default
    // Another file the caller writes after a run (vantorel-merge --report), UTF-8; kept off the
    // sources as the output is. Empty: none.
    std::string report_file;
};

// The run's view of the main window: the status strip and the completion dialog.
class RunView {
public:
    virtual ~RunView() = default;
    // After file `done` of `total` has been merged: the grey and green layers, then a repaint.
    virtual void progress(std::size_t total, std::size_t done) = 0;
    // "正在导出 请稍等....." on the status strip, then a repaint.
    virtual void notice_exporting() = 0;
    // The output file was written: open the completion dialog.
    virtual void export_root1() = 0;
    // "导出成功！" on the status strip, then a repaint.
    virtual void notice_success() = 0;
    // Called every few tens of milliseconds while the run merges, types and writes (from the
    // loops of the readers and writers, table/heartbeat.h): a window takes its messages here,
    // and may give the run up with abandon_step(), which ends it as Abandoned.
    virtual void tick() {}
};

enum class RunOutcome {
    Written,      // the file was written
    Cancelled,    // the user answered no
    Stopped,      // a check stopped the run after its own error box
    Failed,       // "result:" box
    WriteFailed,  // "export:" box or the same-name message
    Abandoned,    // given up from tick(): no box; no output written, an earlier file as it was
};

// Header-row entry: ASCII blanks removed anywhere, other white space around the number ignored,
// optional sign, ASCII or full-width digits. Gives the number minus 1, or nothing when the text is
// not such a number or the result is below -1.
std::optional<long long> column_num(std::string_view entry3);

// Size text of the confirmation question for a byte total ("102 KB", "0.2 MB").
std::string total_size_text(std::uint64_t bytes);

// Joins the output folder and the file name with the system's separator (none added when the
// folder already ends with one), then "." and the format text.
std::string output_path(const std::string& folder, const std::string& name, const std::string& format);

bool is_output_format(std::string_view format);

// Width of the progress bar's green layer after file `done` of `total`: the whole part of
// 140 / total * done pixels, division first.
int progress_green_width(std::size_t total, std::size_t done);

// The whole run. Messages reach the user through `desktop`; what is stored lands in `dicts`.
RunOutcome result_concat_export(const RunInputs& inputs, Dicts& dicts, kestrix::Desktop& desktop, RunView& view);

}  // namespace vantorel
