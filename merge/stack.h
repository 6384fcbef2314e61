// The summary table of one run: the per-file tables stacked by rows, without copying a cell.
//
// `append` moves each file's table in. The summary's columns are the union of the parts'
// column names in order of first appearance: the summary's columns first, then the columns of
// the new part whose names the summary lacks, in the part's order. For each part a mapping
// says which of its columns feeds each summary column; a summary column that a part lacks is
// missing in that part's rows. Rows keep list order, and within a part the part's own order.
//
// Equal names inside one part: the k-th column of a part named N feeds the k-th summary column
// named N, which is created (after the existing columns) when the summary has fewer than k
// columns of that name. No column is dropped or merged into another, so no value is lost:
// a part with columns (a, a) gives the summary two columns named a; a later part with one
// column a feeds the first of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/kinds.h"
#include "table/table.h"

namespace vantorel {

class Summary {
public:
    Summary() = default;
    Summary(Summary&&) noexcept = default;
    Summary& operator=(Summary&&) noexcept = default;
    Summary(const Summary&) = delete;
    Summary& operator=(const Summary&) = delete;

    // Stacks `part` below the rows already held. The table is moved in; its cells stay where
    // they are. A part with columns but no rows still adds its columns. The names of the
    // columns it adds move into the summary (one copy of each name is kept): read names from
    // the summary, not from its parts.
    void append(Table&& part);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return names_.size(); }
    const std::vector<std::string>& names() const { return names_; }
    // Index of the first summary column named exactly `name`, or -1.
    std::ptrdiff_t find(std::string_view name) const;
    // Indices of every summary column named exactly `name`, in column order.
    std::vector<std::size_t> find_all(std::string_view name) const;

    // One cell (O(log parts); a delimited part splits the row's record to find it). For bulk
    // work go part by part, row by row, with a RowCursor over each part (table/table.h).
    CellView cell(std::size_t row, std::size_t col) const;

    // ---- part by part ---------------------------------------------------------------
    std::size_t parts() const { return parts_.size(); }
    const Table& part(std::size_t i) const { return parts_[i].table; }
    // Summary row of the part's first row.
    std::size_t part_first_row(std::size_t i) const { return parts_[i].first_row; }
    // The column of part `i` that feeds summary column `col`, or -1 when the part lacks it.
    std::ptrdiff_t part_column(std::size_t i, std::size_t col) const {
        const auto& m = parts_[i].map;
        return col < m.size() ? m[col] : -1;
    }

    // ---- parts read again when written (merge/budget.h) ----------------------------
    // Reads a part's rows from `row` on again from its file: the whole table, or a piece of it
    // that holds row `row`; no table, with `error` set, when the file no longer gives the table
    // that was merged.
    using Reload = std::function<TablePiece(std::size_t row, std::string& error)>;
    // Drops the cells of part `i`; its names and row count stay. `reload` reads it again;
    // `votes` holds the kind vote of each of its columns (empty when no kinds are decided).
    void release(std::size_t i, Reload reload, std::vector<KindVote> votes);
    bool released(std::size_t i) const { return static_cast<bool>(parts_[i].reload); }
    const Reload& reload(std::size_t i) const { return parts_[i].reload; }
    // The vote of column `col` of released part `i`, or nullptr when it was not kept.
    const KindVote* vote(std::size_t i, std::size_t col) const {
        const auto& v = parts_[i].votes;
        return col < v.size() ? &v[col] : nullptr;
    }

private:
    struct Part {
        Table table;
        std::size_t first_row = 0;
        std::vector<std::int32_t> map;  // summary column -> part column or -1 (shorter: -1)
        Reload reload;                  // set when the cells were dropped
        std::vector<KindVote> votes;    // per part column, for a released part
    };
    std::vector<std::string> names_;
    std::vector<Part> parts_;
    std::size_t rows_ = 0;
};

}  // namespace vantorel
