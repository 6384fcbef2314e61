// The export run driver.
#include "export/run.h"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "export/output_name.h"
#include "export/typing.h"
#include "kit/core/exe_funcs.h"
#include "kit/core/list_text.h"
#include "merge/budget.h"
#include "merge/concat.h"
#include "merge/source_check.h"
#include "table/block_pool.h"
#include "table/heartbeat.h"
#include "table/readers.h"
#include "table/system_error.h"
#include "table/write/write.h"

namespace vantorel {

namespace {

constexpr const char* kNoFiles = "请选择文件！";
constexpr const char* kNoFolder = "请选择文件导出路径！";
constexpr const char* kBadHeaderRow = "【字段名行】输入数值范围必须是 0~N 的整数！";
constexpr const char* kBadFormat = "【输出格式】只支持 xlsx、xls、csv、txt，请重新选择！";

// TerminalDesktop::ask_yes_no finds the size line by the words in front of the size and prints up
// to the next line break, so a change of wording here must be made there too.
std::string confirmation_text(const std::string& size) {
    return "提示：\n☆ 所选文件总大小为 " + size +
           "\n☆ csv、txt 格式导出的速度更快！\n☆ xlsx、xls 格式导出的文件更小！\n请根据需求选择导出格式，确定导出？";
}

// Sum of the sizes of the listed files, each entry counted; the first file that cannot be
// measured gives its reason instead.
bool sum_sizes(const std::vector<std::string>& paths, std::uint64_t& total, std::string& why) {
    // After a failure total holds only the files measured so far, so it may be used only when the
    // result is true.
    total = 0;
    for (const auto& p : paths) {
        if (const std::string reason = not_regular_file_reason(p); !reason.empty()) {
            why = p + ":" + reason;
            return false;
        }
        std::error_code ec;
        // The error_code overload reports instead of throwing, so the message can name the file
        // that failed.
        auto size = std::filesystem::file_size(utf8_path(p), ec);
        if (ec) {
            why = "无法读取文件大小：" + p + "：" + system_error_text(ec);
            return false;
        }
        total += size;
    }
    return true;
}

// Any text not matched here becomes a workbook, so the format must already have passed
// is_output_format.
OutFormat writer_format(const std::string& format) {
    if (format == "csv") return OutFormat::Csv;
    if (format == "txt") return OutFormat::Txt;
    return OutFormat::Xlsx;  // "xlsx" and "xls" write the same workbook
}

// Why the run would write over a source file (the output or the report is one of them, links
// followed), or the empty text.
std::string overwrites_source(const RunInputs& in, const Dicts& dicts) {
    // This must be the same path that export_datas later writes to, so both build it with
    // output_path from the same three values.
    const std::string output = output_path(dicts.exportpath, in.entry1, in.comb2);
    if (const std::string* source = same_file_source(dicts.path, utf8_path(output)))
        return "导出文件与源文件 " + *source + " 是同一个文件，导出会覆盖这个源文件，请修改文件名称或导出路径！";
    if (in.report_file.empty()) return {};
    if (const std::string* source = same_file_source(dicts.path, utf8_path(in.report_file)))
        return "运行报告文件与源文件 " + *source + " 是同一个文件，写入报告会覆盖这个源文件，请为报告另选文件名称或文件夹！";
    return {};
}

std::string file_name_of(const std::string& name, const std::string& format) { return name + "." + format; }

// Steps after the question: merge, selection and typing, writing, completion.
RunOutcome export_datas(const RunInputs& in, Dicts& dicts, kestrix::Desktop& desktop, RunView& view) {
    // The hook lives until this function returns, so view.tick() can be called during the merge,
    // the typing and the writing alike.
    HeartbeatHook beat([&view] { view.tick(); });
    // Reading the value without a test is allowed because result_concat_export has already refused
    // an empty skip_rows.
    const long long skip = *dicts.skip_rows;
    // An entry of 0 arrives as -1 and means no header row and nothing skipped; 1 arrives as 0 and
    // skips nothing; 3 arrives as 2, so two rows are skipped before the header.
    const std::size_t skiprows = skip < 0 ? 0 : static_cast<std::size_t>(skip);
    const HeaderMode header = skip < 0 ? HeaderMode::None : HeaderMode::Infer;

    // The second field uses the same condition as decide_kinds below: only workbook output needs a
    // kind for each column.
    const MergeBudget budget{in.memory_budget ? in.memory_budget : default_memory_budget(),
                             writer_format(in.comb2) == OutFormat::Xlsx};
    auto merged = datas_concat(
        dicts.path, in.check4 == 1 ? 1 : 0, skiprows, header, desktop,
        [&view](std::size_t total, std::size_t done) { view.progress(total, done); }, dicts.report, budget);
    // No box is shown here, since the merge was given the desktop for its own messages; a failure
    // comes back as text and is shown below.
    if (merged.status == ConcatResult::Status::Stopped) return RunOutcome::Stopped;
    if (merged.status == ConcatResult::Status::Failed) {
        desktop.error_box("result:" + merged.failure);
        return RunOutcome::Failed;
    }

    view.notice_exporting();

    ColumnSettings settings;
    settings.choice_import = dicts.choice_import;
    // When textimport holds the "all columns" text instead of a list, the setting stays empty,
    // which select_and_type refuses if choice_import asks for a list.
    if (const auto* list = std::get_if<std::vector<std::string>>(&dicts.textimport)) settings.textimport = *list;
    settings.choice_type = dicts.choice_type;
    settings.texttype = kestrix::exe_funcs::str_trip_list(dicts.texttype);
    settings.add_tablename = in.check4 == 1;
    settings.decide_kinds = writer_format(in.comb2) == OutFormat::Xlsx;
    auto typed = select_and_type(merged.summary, settings);
    if (const auto* stop = std::get_if<ColumnStop>(&typed)) {
        desktop.error_box(stop->message(kestrix::list_text));
        return RunOutcome::Stopped;
    }
    // The plan points to the tables inside merged.summary, so merged must stay alive until
    // write_table has returned.
    const WritePlan plan = std::get<TypedTable>(typed).plan();

    // Stored before the write, so it names this run's output even when writing fails.
    dicts.path_file_kzm = output_path(dicts.exportpath, in.entry1, in.comb2);
    const WriteResult written = write_table(plan, writer_format(in.comb2), utf8_path(dicts.path_file_kzm));
    if (!written.ok()) {
        // A refused permission is recognised by the flag or by the error text, and gets the
        // message about an open file of the same name; other errors are shown as they came.
        if (written.permission_denied || written.error.find("Permission denied") != std::string::npos)
            desktop.error_box("导出路径下存在同名文件（" + file_name_of(in.entry1, in.comb2) +
                              "）被打开，请修改导出路径或文件名称！");
        else
            desktop.error_box("export:" + written.error);
        return RunOutcome::WriteFailed;
    }
    view.export_root1();
    view.notice_success();
    return RunOutcome::Written;
}

}  // namespace

RunOutcome result_concat_export(const RunInputs& inputs, Dicts& dicts, kestrix::Desktop& desktop, RunView& view) {
    // The blocks the readers kept for one another go back to the system however the run ends.
    struct ReleaseBlocks {
        // The guard is declared outside the try, so it runs after the merged tables in
        // export_datas are destroyed, on a normal return as well as after a catch block.
        ~ReleaseBlocks() { block_pool::release(); }
    } release_blocks;
    try {
        dicts.skip_rows = column_num(inputs.entry3);

        std::string messages;
        // Problems are joined with line breaks, so a run with neither files nor folder shows both
        // lines in one box rather than one box after another.
        auto collect = [&messages](const std::string& m) { messages += (messages.empty() ? "" : "\n") + m; };
        if (dicts.path.empty()) collect(kNoFiles);
        if (dicts.exportpath.empty()) collect(kNoFolder);
        if (!dicts.skip_rows) collect(kBadHeaderRow);
        // An unknown format would write nothing after a long merge: refuse it before.
        if (!is_output_format(inputs.comb2)) collect(kBadFormat);
        // A name the file system cannot hold would fail only after the merge.
        if (const std::string name = output_name_problem(inputs.entry1, inputs.comb2); !name.empty()) collect(name);
        if (!messages.empty()) {
            desktop.error_box(messages);
            return RunOutcome::Stopped;
        }

        // A source is never written: the run stops before anything is read.
        if (const std::string why = overwrites_source(inputs, dicts); !why.empty()) {
            desktop.error_box(why);
            return RunOutcome::Stopped;
        }

        std::uint64_t bytes = 0;
        std::string why;
        if (!sum_sizes(dicts.path, bytes, why)) {
            desktop.error_box("result:" + why);
            return RunOutcome::Failed;
        }
        const std::string size = total_size_text(bytes);
        // Stored before the question, so the size text stays in dicts even when the answer is no.
        dicts.total_size = size;
        // Nothing has been merged or written yet, so a no leaves only the values stored in dicts.
        if (!desktop.ask_yes_no(confirmation_text(size))) return RunOutcome::Cancelled;

        return export_datas(inputs, dicts, desktop, view);
    } catch (const StepAbandoned&) {
        return RunOutcome::Abandoned;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base class of bad_alloc,
        // or its own message would never be shown.
        desktop.error_box("result:内存不足，无法完成合并导出，请减少所选文件后重试");
        return RunOutcome::Failed;
    } catch (const std::exception& e) {
        // Errors thrown while merging, typing or writing end here, among them the logic_error from
        // natural_kinds.
        desktop.error_box(std::string("result:合并导出时出错：") + e.what());
        return RunOutcome::Failed;
    }
}

}  // namespace vantorel
