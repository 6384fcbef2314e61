#include "merge/concat.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "kit/core/list_text.h"
#include "kit/core/quorvel.h"
#include "merge/read.h"
#include "merge/source_check.h"
#include "table/worker.h"

namespace vantorel {

namespace {
constexpr const char* kTableName = "表名";  // the table-name column

// Of the budget, the part that kept tables may fill: the rest is for the files being read
// ahead and for the writer's blocks and the tables it reads again.
constexpr std::uint64_t kept_share(std::uint64_t budget) { return budget / 4 * 3; }

// A file's table as the summary takes it: the table-name column when asked, names normalised.
Table prepared(Table table, int add_tablename, const std::string& name) {
    if (add_tablename == 1) table.set_constant_column(kTableName, name);
    columns_strips(table);
    return table;
}

// A fingerprint of a table's column names in their order: what a re-read table is checked
// against, without keeping a copy of names that may be as long as the file.
std::uint64_t names_digest(const std::vector<std::string>& names) {
    std::uint64_t h = names.size();
    for (const auto& n : names) h = (h * 1099511628211ull) ^ std::hash<std::string>{}(n);
    return h;
}

// The write's message for a file that no longer gives the table that was merged.
std::string changed_message(const std::string& name, std::size_t rows, std::size_t cols, std::size_t rows_now,
                            std::size_t cols_now) {
    return "源文件在合并后被改动，导出时读到的表与合并时不同：" + name + "（合并时 " + std::to_string(rows) + " 行 " +
           std::to_string(cols) + " 列，现在 " + std::to_string(rows_now) + " 行 " + std::to_string(cols_now) +
           " 列）；请重新导出";
}

// Reads a file again for the writer; it must give the table that was merged.
Summary::Reload reload_of(std::string path, std::string name, int add_tablename, std::size_t skiprows,
                          HeaderMode header, const std::vector<std::string>& merged_names, std::size_t rows,
                          ReadMemory memory) {
    const std::size_t cols = merged_names.size();
    const std::uint64_t digest = names_digest(merged_names);
    return [=](std::size_t, std::string& error) -> TablePiece {
        SourceRead read = read_source(path, skiprows, header, memory);
        if (!read.table) {
            error = "导出时再次读取源文件失败：" + read.failure_record;
            return {};
        }
        // A file that now reads in pieces has not been read whole: it changed.
        auto table = std::make_shared<Table>(prepared(std::move(*read.table), add_tablename, name));
        if (read.in_pieces || table->rows() != rows || table->cols() != cols || names_digest(table->names()) != digest) {
            error = changed_message(name, rows, cols, table->rows(), table->cols());
            return {};
        }
        return TablePiece{std::move(table), 0};
    };
}

// Reads a worksheet that the merge read in pieces (`width` columns as read) again, a piece at a
// time; every piece must be the rows that were merged, and the sheet no more than those.
Summary::Reload pieces_reload_of(std::string path, std::string name, int add_tablename, std::size_t skiprows,
                                 HeaderMode header, const std::vector<std::string>& merged_names, std::size_t rows,
                                 std::size_t width, ReadMemory memory) {
    const std::size_t cols = merged_names.size();
    const std::uint64_t digest = names_digest(merged_names);
    struct Reading {
        Reading(const std::string& path, std::size_t skiprows, HeaderMode header, std::size_t width, ReadMemory memory)
            : pieces(utf8_path(path), skiprows, header, width, memory) {}
        WorkbookPieces pieces;
        bool written = false;  // a piece has been handed out
    };
    auto reading = std::make_shared<Reading>(path, skiprows, header, width, memory);
    return [=](std::size_t row, std::string& error) -> TablePiece {
        WorkbookPieces* pieces = &reading->pieces;
        // The sheet no longer reads as it did (its rows out of order, or other rows or columns):
        // read whole, it must still give the table that was merged, and no piece of it may have
        // been written yet.
        auto whole = [&]() -> TablePiece {
            SourceRead now = read_source(path, skiprows, header, memory);
            if (!now.table) {
                error = "导出时再次读取源文件失败：" + now.failure_record;
                return {};
            }
            auto table = std::make_shared<Table>(prepared(std::move(*now.table), add_tablename, name));
            if (reading->written || now.in_pieces || table->rows() != rows || table->cols() != cols ||
                names_digest(table->names()) != digest) {
                error = changed_message(name, rows, cols, table->rows(), table->cols());
                return {};
            }
            return TablePiece{std::move(table), 0};
        };
        ReadResult read = pieces->piece(row);
        if (!read.table) {
            error = "导出时再次读取源文件失败：" + name + ":" + read.reason;
            return {};
        }
        const std::size_t got = read.table->rows();
        if (got == 0 || pieces->changed() || row + got > rows) return whole();
        auto table = std::make_shared<Table>(prepared(std::move(*read.table), add_tablename, name));
        if (table->cols() != cols || names_digest(table->names()) != digest) return whole();
        if (row + got == rows) {  // the last rows: nothing may follow them
            std::size_t rows_now = 0, width_now = 0;
            std::string why;
            if (!pieces->finish(rows_now, width_now, why)) {
                error = "导出时再次读取源文件失败：" + name + ":" + why;
                return {};
            }
            if (rows_now != rows || width_now != width || pieces->changed()) return whole();
        }
        reading->written = true;
        return TablePiece{std::move(table), row};
    };
}

}  // namespace

ReadMemory MergeBudget::read_memory() const {
    if (reading) return *reading;
    ReadMemory m;
    if (bytes) {
        m.map_from = static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 16, m.map_from));
        m.window = static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes / 64, 1, m.window));
        // A worksheet that is not mapped is held whole as cells (24 bytes each, and more for
        // the table built from them): a larger one is read in pieces of a sixteenth of the
        // budget, some 32 bytes a cell as cells and table.
        m.pieces_from = m.map_from;
        m.piece_cells = static_cast<std::size_t>(std::max<std::uint64_t>(bytes / 16 / 32, 1));
    }
    return m;
}

void columns_strips(Table& data) {
    data.edit_names([](std::string& n) { kestrix::quorvel::strip_ulc_in_place(n, "all"); });
}

ConcatResult datas_concat(const std::vector<std::string>& pathfiles, int add_tablename, std::size_t skiprows,
                          HeaderMode header, kestrix::Desktop& desktop, const ProgressSink& progress,
                          RunReport& report, const MergeBudget& budget) {
    ConcatResult result;
    const auto unsupported = unsupported_files(pathfiles);
    if (!unsupported.empty()) {
        desktop.error_box("不支持的文件格式，请进行删除！\n" + kestrix::list_text(unsupported));
        result.status = ConcatResult::Status::Stopped;
        return result;
    }
    const auto names = get_filenames(pathfiles);
    const std::size_t n = pathfiles.size();
    for (std::size_t k = 0; k < n; ++k) {
        // A folder, a pipe or a device is refused before any file is read (a pipe would block).
        if (const std::string why = not_regular_file_reason(pathfiles[k]); !why.empty()) {
            result.status = ConcatResult::Status::Failed;
            result.failure = names[k] + ":" + why;
            return result;
        }
    }

    // Files are read ahead on worker threads, at most one per core, and taken in list order,
    // so the summary table, the report and the progress steps are those of a one-by-one read.
    const std::size_t ahead = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const ReadMemory memory = budget.read_memory();
    std::deque<std::future<SourceRead>> pending;
    std::size_t next = 0;
    auto launch = [&] {
        while (next < n && pending.size() < ahead) {
            const std::string path = pathfiles[next++];
            pending.push_back(start_task([path, skiprows, header, memory] {
                return read_source(path, skiprows, header, memory);
            }));
        }
    };

    RunReport rows;
    rows.reserve(n);
    std::uint64_t kept = 0;  // memory of the tables kept whole
    bool releasing = false;
    for (std::size_t k = 0; k < n; ++k) {
        launch();
        SourceRead read = get_beating(pending.front());
        pending.pop_front();
        if (!read.table) {
            for (auto& f : pending)  // no reader outlives the run; one that got no thread never starts
                if (f.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) f.wait();
            result.status = ConcatResult::Status::Failed;
            result.failure = read.failure_record;
            return result;
        }
        const std::size_t width = read.table->cols();
        Table table = prepared(std::move(*read.table), add_tablename, names[k]);
        const std::size_t cols = table.cols(), rows_k = table.rows();
        const std::uint64_t size = table.memory_bytes();
        if (budget.bytes && !releasing && kept + size > kept_share(budget.bytes)) releasing = true;
        if (!releasing && !read.in_pieces) {
            kept += size;
            result.summary.append(std::move(table));
        } else {
            // A worksheet read in pieces holds no cells: it is read again whatever the budget.
            std::vector<KindVote> votes;
            if (budget.kinds) votes = vote_all_columns(table);
            auto reload = read.in_pieces ? pieces_reload_of(pathfiles[k], names[k], add_tablename, skiprows, header,
                                                            table.names(), rows_k, width, memory)
                                         : reload_of(pathfiles[k], names[k], add_tablename, skiprows, header,
                                                     table.names(), rows_k, memory);
            result.summary.append(std::move(table));
            result.summary.release(result.summary.parts() - 1, std::move(reload), std::move(votes));
        }
        rows.push_back(ReportRow{k + 1, names[k], cols, rows_k, result.summary.cols(), result.summary.rows()});
        if (progress) progress(n, k + 1);
    }
    report = std::move(rows);
    return result;
}

}  // namespace vantorel
