/*
 * Builds a table's cells and finds the fields of rows kept as records. Pushed cells become slots
 * that point into buf_ or nums_, and finish_row counts the row once its cells are in. Record rows
 * store only a start offset, plus an entry in rewritten_ when plain splitting would not give their
 * fields; record_fields chooses between the cases for both record_cell and RowCursor. names_,
 * columns_ and field_of_ run in parallel, one entry per column.
 */
#include "table/table.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vantorel {

namespace {
// Leaves 29 bits for the length. push_source and slot_cell in the header write the same 29 as a
// literal, so they must change together.
constexpr int kKindShift = 29;

// Text (2) of length 5 packs to 0x40000005. The length is not masked, so callers check it against
// max_text_bytes first; a longer one would spill into the kind.
std::uint32_t pack(CellKind kind, std::size_t length) {
    return (static_cast<std::uint32_t>(kind) << kKindShift) | static_cast<std::uint32_t>(length);
}
}  // namespace

void Table::set_names(std::vector<std::string> names) {
    if (names.size() != names_.size()) throw std::logic_error("set_names: column count differs");
    names_ = std::move(names);
}

std::ptrdiff_t Table::find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::size_t Table::add_column(std::string name) {
    names_.push_back(std::move(name));
    columns_.emplace_back();
    // -1 makes the column read slots; having none yet, it is missing in every existing row.
    field_of_.push_back(-1);
    return names_.size() - 1;
}

// The text is stored once and the slots of all current rows share that slice. Rows added later do
// not get it.
void Table::set_constant_column(const std::string& name, std::string_view text) {
    std::ptrdiff_t at = find(name);
    std::size_t col = at >= 0 ? static_cast<std::size_t>(at) : add_column(name);
    if (buf_.size() + text.size() > std::numeric_limits<std::uint32_t>::max() || text.size() > max_text_bytes)
        throw std::length_error("表格数据超过 4 GiB，或单元格文字超过 512 MiB，无法容纳");
    Slot s{static_cast<std::uint32_t>(buf_.size()), pack(CellKind::Text, text.size())};
    buf_.append(text);
    auto& c = columns_[col];
    c.assign(rows_, s);
    field_of_[col] = -1;  // a column of records reads its slots from now on
}

void Table::source_too_long() { throw std::length_error("单元格文字超过 512 MiB，无法读取"); }

void Table::push_text(std::size_t col, std::string_view text) {
    if (buf_.size() + text.size() > std::numeric_limits<std::uint32_t>::max() || text.size() > max_text_bytes)
        throw std::length_error("表格数据超过 4 GiB，或单元格文字超过 512 MiB，无法容纳");
    // The offset is taken before the append, so it marks the first byte of the new text.
    Slot s{static_cast<std::uint32_t>(buf_.size()), pack(CellKind::Text, text.size())};
    buf_.append(text);
    push(col, s);
}

void Table::push_number(std::size_t col, double value) {
    // The slot takes nums_.size() as its index, so it must be made before the value is appended.
    push(col, Slot{static_cast<std::uint32_t>(nums_.size()), pack(CellKind::Number, 0)});
    nums_.push_back(value);
}

void Table::push_datetime(std::size_t col, double serial, DateClass cls) {
    // The class sits in the length bits, where slot_cell reads it back with a mask of 3: a
    // Duration packs to 0xA0000003.
    push(col, Slot{static_cast<std::uint32_t>(nums_.size()), pack(CellKind::DateTime, static_cast<std::size_t>(cls))});
    nums_.push_back(serial);
}

void Table::push_boolean(std::size_t col, bool value) {
    push(col, Slot{value ? 1u : 0u, pack(CellKind::Boolean, 0)});
}

void Table::push_missing(std::size_t col) { push(col, Slot{}); }

void Table::finish_row() { ++rows_; }

void Table::keep_records(char separator) {
    // starts_ is indexed by row number, so row 0 must already be a record.
    if (rows_) throw std::logic_error("keep_records: the table has rows");
    records_ = true;
    sep_ = separator;
}

void Table::set_record_fields(std::size_t n) {
    if (n > field_of_.size()) throw std::logic_error("set_record_fields: more fields than columns");
    for (std::size_t c = 0; c < n; ++c) field_of_[c] = static_cast<std::int32_t>(c);
}

void Table::push_rewritten_record(std::size_t offset, const std::vector<Field>& fields) {
    // Must run before the insert and before push_record: rows_ is still this row's index and
    // kept_.size() its first field. Rewritten rows of 3 and then 4 fields get first 0 and 3, and
    // the second ends at 7.
    rewritten_.push_back(Rewritten{static_cast<std::uint32_t>(rows_), static_cast<std::uint32_t>(kept_.size())});
    kept_.insert(kept_.end(), fields.begin(), fields.end());
    push_record(offset);
}

// `rw` is both input and output and only moves forward, so a caller that goes back to an earlier
// row must reset it to 0.
bool Table::record_fields(std::size_t row, std::size_t& rw, std::vector<Field>& fields, const RecordSplitter& split,
                          const Field*& kept, std::size_t& n, std::string& scratch, const char*& base) const {
    const std::string_view src = source();
    base = src.data();
    if (row >= starts_.size()) return false;  // cells dropped
    if (rw < rewritten_.size() && rewritten_[rw].row < row)
        rw = static_cast<std::size_t>(
            std::lower_bound(rewritten_.begin() + static_cast<std::ptrdiff_t>(rw), rewritten_.end(), row,
                             [](const Rewritten& x, std::size_t r) { return x.row < r; }) -
            rewritten_.begin());
    if (rw < rewritten_.size() && rewritten_[rw].row == row && rewritten_[rw].first == kReread) {
        // The next record's start bounds the copy; the last record runs to the end of the source.
        const std::size_t end = row + 1 < starts_.size() ? starts_[row + 1] : src.size();
        reader_(src.data(), starts_[row], end, sep_, scratch, fields);
        // Read after the call, since filling scratch may move its memory.
        base = scratch.data();
        kept = fields.data();
        n = fields.size();
        return true;
    }
    if (rw < rewritten_.size() && rewritten_[rw].row == row) {
        const std::size_t first = rewritten_[rw].first;
        const std::size_t last = rw + 1 < rewritten_.size() ? rewritten_[rw + 1].first : kept_.size();
        kept = kept_.data() + first;
        n = last - first;
        return true;
    }
    split.split(src.data(), starts_[row], src.size(), fields);
    kept = fields.data();
    n = fields.size();
    return true;
}

CellView Table::record_cell(std::size_t row, std::size_t field) const {
    thread_local std::vector<Field> fields;
    thread_local std::string scratch;  // a text unescaped anew stays valid until the next call
    const RecordSplitter split(sep_);
    // Searching from the first rewritten row each time lets calls come in any row order.
    std::size_t rw = 0, n = 0;
    const Field* kept = nullptr;
    const char* base = nullptr;
    CellView v;
    // record_fields must be evaluated first, as it sets n and kept. A field beyond a short
    // record's end and an empty field both read as missing.
    if (!record_fields(row, rw, fields, split, kept, n, scratch, base) || field >= n || kept[field].length == 0)
        return v;
    v.kind = CellKind::Source;
    v.text = std::string_view(base + kept[field].offset, kept[field].length);
    return v;
}

std::size_t Table::memory_bytes() const {
    // A mapped file is not the program's memory: the system drops its pages and reads them again
    // (a temporary file's, after writing them out).
    std::size_t n = (held_.file_view() ? 0 : held_.size()) + buf_.capacity() + nums_.capacity() * sizeof(double) +
                    starts_.capacity() * sizeof(std::uint32_t) + rewritten_.capacity() * sizeof(Rewritten) +
                    kept_.capacity() * sizeof(Field);
    // Capacities are counted rather than sizes, so reserved but unused room is included.
    for (const auto& c : columns_) n += c.capacity() * sizeof(Slot);
    for (const auto& name : names_) n += name.capacity();
    return n;
}

// Swapping with an empty container releases the memory, which clear() would not promise. records_
// and field_of_ stay, so a record column still goes to record_fields, which finds starts_ empty
// and reports no record.
void Table::drop_cells() {
    for (auto& c : columns_) std::vector<Slot>().swap(c);
    std::vector<double>().swap(nums_);
    std::vector<std::uint32_t>().swap(starts_);
    std::vector<Rewritten>().swap(rewritten_);
    std::vector<Field>().swap(kept_);
    std::string().swap(buf_);
    held_ = SourceBytes();
    // The block it pointed to has just been released.
    src_ = nullptr;
}

// Only columns that got a cell in the unfinished row are longer than rows_. Texts and numbers
// already pushed stay in buf_ and nums_, with no slot pointing at them.
void Table::discard_row() {
    for (auto& c : columns_)
        if (c.size() > rows_) c.resize(rows_);
}

// Reserves slots only; room for record offsets comes from reserve_records.
void Table::reserve_rows(std::size_t rows) {
    for (auto& c : columns_) c.reserve(rows);
}

}  // namespace vantorel
