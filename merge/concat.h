// One run's merge: every source file read into a table, given the table-name column when
// asked, its column names normalised, and stacked into the summary table, with one run
// report row and one progress step per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/desktop.h"
#include "merge/report.h"
#include "merge/stack.h"
#include "table/readers.h"

namespace vantorel {

struct ConcatResult {
    enum class Status { Ok, Stopped, Failed };
    Status status = Status::Ok;
    Summary summary;      // Ok: the summary table
    std::string failure;  // Failed: the text for the "result:" box (a file's failure record)
};

// The memory budget of a merge (merge/budget.h). While the tables read so far fit in
// `bytes`, each is kept whole; from the first that would not, every later file's table
// keeps only its names and row count (and, with `kinds`, the kind vote of each column) and
// is read again when the summary is written. 0: no limit.
//
// Files larger than a sixteenth of the budget are mapped, not read into memory (ReadMemory):
// at most four files are read at once, so the files being read hold at most a quarter of the
// budget beside the tables kept (three quarters); a mapped table counts only what it holds
// besides the file (its row offsets), so it is kept while that fits, its cells pointing into
// the file. Its records are tokenized in windows of a sixty-fourth of the budget, at most 8 MiB.
struct MergeBudget {
    std::uint64_t bytes = 0;
    bool kinds = true;  // the output decides natural kinds (xlsx), so keep the votes
    // How files are held; unset: from `bytes` as above (tests set it to map small files).
    std::optional<ReadMemory> reading;

    ReadMemory read_memory() const;
};

// Called after each file: (number of paths, number done).
using ProgressSink = std::function<void(std::size_t total, std::size_t done)>;

// Merges `pathfiles` in list order. An unsupported format stops the run (error box through
// `desktop`) before any file is read. A file that yields no table ends the run as Failed with
// its failure record. `report` is replaced only when every file went through.
ConcatResult datas_concat(const std::vector<std::string>& pathfiles, int add_tablename, std::size_t skiprows,
                          HeaderMode header, kestrix::Desktop& desktop, const ProgressSink& progress,
                          RunReport& report, const MergeBudget& budget = {});

// Every column name through string_strip_ulc with strip mode "all".
void columns_strips(Table& data);

}  // namespace vantorel
