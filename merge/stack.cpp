#include "merge/stack.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace vantorel {

void Summary::append(Table&& table) {
    Part part;
    part.first_row = rows_;
    part.table = std::move(table);
    const auto& pnames = part.table.names();

    // Summary columns of each name, in column order, to give the k-th equal name its match.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
    by_name.reserve(names_.size() + pnames.size());
    for (std::size_t c = 0; c < names_.size(); ++c) by_name[names_[c]].push_back(c);

    std::unordered_map<std::string_view, std::size_t> seen;  // occurrences so far in the part
    seen.reserve(pnames.size());
    std::vector<std::pair<std::size_t, std::size_t>> pairs;    // (summary col, part col)
    pairs.reserve(pnames.size());
    std::vector<std::size_t> added;  // part columns that need a new summary column
    for (std::size_t pc = 0; pc < pnames.size(); ++pc) {
        const std::size_t k = seen[pnames[pc]]++;
        auto it = by_name.find(pnames[pc]);
        if (it != by_name.end() && k < it->second.size())
            pairs.emplace_back(it->second[k], pc);
        else
            added.push_back(pc);
    }
    for (std::size_t pc : added) {
        pairs.emplace_back(names_.size(), pc);
        // The name moves from the part to the summary: one copy of it is kept, however long.
        // by_name and seen hold views of the names: not used after this point.
        names_.push_back(part.table.take_name(pc));
    }

    part.map.assign(names_.size(), -1);
    for (auto [sc, pc] : pairs) part.map[sc] = static_cast<std::int32_t>(pc);
    rows_ += part.table.rows();
    parts_.push_back(std::move(part));
}

void Summary::release(std::size_t i, Reload reload, std::vector<KindVote> votes) {
    Part& p = parts_[i];
    p.table.drop_cells();
    p.reload = std::move(reload);
    p.votes = std::move(votes);
}

std::ptrdiff_t Summary::find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::vector<std::size_t> Summary::find_all(std::string_view name) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) out.push_back(i);
    return out;
}

CellView Summary::cell(std::size_t row, std::size_t col) const {
    // The last part whose first row is <= row; parts without rows are skipped by upper_bound.
    auto it = std::upper_bound(parts_.begin(), parts_.end(), row,
                               [](std::size_t r, const Part& p) { return r < p.first_row; });
    const Part& p = *(it - 1);
    const std::ptrdiff_t pc = col < p.map.size() ? p.map[col] : -1;
    if (pc < 0) return CellView{};
    // A released part holds no cells: reading one would give a wrong value, never that.
    if (p.reload) throw std::logic_error("a cell of a part that was read for its counts only");
    return p.table.cell(row - p.first_row, static_cast<std::size_t>(pc));
}

}  // namespace vantorel
