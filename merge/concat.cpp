#include "merge/concat.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "kit/core/list_text.h"
#include "kit/core/quorvel.h"
#include "merge/read.h"
#include "merge/source_check.h"
#include "table/worker.h"

namespace vantorel {

namespace {
constexpr const char* kTableName = "表名";  // the table-name column
}  // namespace

void columns_strips(Table& data) {
    std::vector<std::string> names;
    names.reserve(data.cols());
    for (const auto& n : data.names()) names.push_back(kestrix::quorvel::string_strip_ulc(n, "all"));
    data.set_names(std::move(names));
}

ConcatResult datas_concat(const std::vector<std::string>& pathfiles, int add_tablename, std::size_t skiprows,
                          HeaderMode header, kestrix::Desktop& desktop, const ProgressSink& progress,
                          RunReport& report) {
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
    std::deque<std::future<SourceRead>> pending;
    std::size_t next = 0;
    auto launch = [&] {
        while (next < n && pending.size() < ahead) {
            const std::string path = pathfiles[next++];
            pending.push_back(start_task([path, skiprows, header] {
                return read_source(path, skiprows, header);
            }));
        }
    };

    RunReport rows;
    rows.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        launch();
        SourceRead read = pending.front().get();
        pending.pop_front();
        if (!read.table) {
            for (auto& f : pending)  // no reader outlives the run; one that got no thread never starts
                if (f.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) f.wait();
            result.status = ConcatResult::Status::Failed;
            result.failure = read.failure_record;
            return result;
        }
        Table table = std::move(*read.table);
        if (add_tablename == 1) table.set_constant_column(kTableName, names[k]);
        columns_strips(table);
        const std::size_t cols = table.cols(), rows_k = table.rows();
        result.summary.append(std::move(table));
        rows.push_back(ReportRow{k + 1, names[k], cols, rows_k, result.summary.cols(), result.summary.rows()});
        if (progress) progress(n, k + 1);
    }
    report = std::move(rows);
    return result;
}

}  // namespace vantorel
