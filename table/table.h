// The table: an ordered list of named columns over a number of rows.
//
// Cells live in eight-byte slots, column by column. Texts are never one string per cell:
// every text is a slice (offset, length) of the table's own byte buffer. A reader of
// delimited text decodes the whole file into that buffer and records each field as a
// slice of it (kind Source: the exact source text, its natural kind decided later).
// Workbook readers copy their texts into the buffer and keep the kind stored in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/source_file.h"

namespace vantorel {

enum class CellKind : std::uint8_t {
    Missing = 0,
    Source,    // exact text of a delimited field, decoded to UTF-8; kind decided per column later
    Text,      // a text cell of a workbook
    Number,    // a number cell of a workbook
    Boolean,   // a boolean cell of a workbook
    DateTime,  // a workbook number with a date or time format: spreadsheet serial days (1900 system)
};

// One cell as read from a table. `text` points into the table: it stays valid until the
// table is changed or destroyed.
struct CellView {
    CellKind kind = CellKind::Missing;
    std::string_view text;  // Source, Text
    double number = 0.0;    // Number, DateTime
    bool boolean = false;   // Boolean

    bool missing() const { return kind == CellKind::Missing; }
};

class Table {
public:
    Table() = default;
    Table(Table&&) noexcept = default;
    Table& operator=(Table&&) noexcept = default;
    Table(const Table&) = delete;             // a table is handed on whole, never copied
    Table& operator=(const Table&) = delete;

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return names_.size(); }
    const std::vector<std::string>& names() const { return names_; }
    void set_names(std::vector<std::string> names);  // same count as cols()
    // Index of the first column named exactly `name`, or -1.
    std::ptrdiff_t find(std::string_view name) const;

    CellView cell(std::size_t row, std::size_t col) const {
        // Inline: writers call this once per cell. Columns are padded lazily: a column
        // shorter than the table is missing below its end.
        const auto& c = columns_[col];
        CellView v;
        if (row >= c.size()) return v;
        const Slot s = c[row];
        v.kind = static_cast<CellKind>(s.b >> 29);
        switch (v.kind) {
            case CellKind::Source:
                v.text = std::string_view((src_ ? src_ : buf_.data()) + s.a, s.b & max_text_bytes);
                break;
            case CellKind::Text: v.text = std::string_view(buf_.data() + s.a, s.b & max_text_bytes); break;
            case CellKind::Number:
            case CellKind::DateTime: v.number = nums_[s.a]; break;
            case CellKind::Boolean: v.boolean = s.a != 0; break;
            case CellKind::Missing: break;
        }
        return v;
    }

    // ---- building -------------------------------------------------------------------
    // The byte buffer behind every text of the table. A reader may fill it with a whole
    // decoded file and then add Source cells as slices of it. Offsets must stay below 4 GiB.
    std::string& buffer() { return buf_; }
    const std::string& buffer() const { return buf_; }
    // A reader may instead hand the table a whole file's bytes, kept as read (no copy) for
    // the table's life: Source cells are then slices of those bytes, Text cells stay in
    // buffer(). `source()` is what Source offsets refer to either way.
    void hold_source(SourceBytes bytes) {
        held_ = std::move(bytes);
        src_ = held_.data();
    }
    std::string_view source() const { return src_ ? held_.view() : std::string_view(buf_); }
    char* source_data() { return src_ ? held_.data() : buf_.data(); }  // a reader may unquote in place

    // Appends a column, missing in every existing row; returns its index.
    std::size_t add_column(std::string name);
    // Column `name` holds `text` in every row: the column of that exact name is replaced in
    // its place, or a new column is added after the last one.
    void set_constant_column(const std::string& name, std::string_view text);

    // Cells are appended to the row being built (row index rows()); finish_row() counts the
    // row, and the columns that got no cell are missing in it (padded lazily, in O(1)).
    void push_source(std::size_t col, std::size_t offset, std::size_t length) {
        // Inline: readers of delimited text call this once per cell.
        if (offset + length > 0xFFFFFFFFu || length > max_text_bytes) source_too_long();
        push(col, Slot{static_cast<std::uint32_t>(offset),
                       (std::uint32_t{1} << 29) | static_cast<std::uint32_t>(length)});
    }
    void push_text(std::size_t col, std::string_view text);  // copied into the buffer
    void push_number(std::size_t col, double value);
    void push_boolean(std::size_t col, bool value);
    void push_datetime(std::size_t col, double serial);
    void push_missing(std::size_t col);
    void finish_row();
    // Drops the row being built (cells pushed since the last finish_row).
    void discard_row();
    // Hint for the number of rows to come.
    void reserve_rows(std::size_t rows);
    void reserve_numbers(std::size_t n) { nums_.reserve(nums_.size() + n); }  // hint: numbers and date-times to come

    // About how many bytes of memory the table holds: its bytes, cell slots and numbers.
    std::size_t memory_bytes() const;
    // Frees every cell but keeps the names and the row count: what a summary keeps of a
    // table whose file is read again when it is written (merge/stack.h). Every cell then
    // reads as missing, so only the summary may do this.
    void drop_cells();

    // Largest text slice a cell can hold (bytes).
    static constexpr std::size_t max_text_bytes = (std::size_t{1} << 29) - 1;

private:
    struct Slot {
        std::uint32_t a = 0;  // offset into buf_ / index into nums_ / boolean
        std::uint32_t b = 0;  // kind in the top 3 bits, text length in the rest
    };
    // Each column holds the slots of its rows up to its last cell; rows below are missing.
    static_assert(sizeof(Slot) == 8);
    static_assert(static_cast<int>(CellKind::Source) == 1);
    void push(std::size_t col, Slot s) {
        auto& c = columns_[col];
        // Cells of a row arrive in any column order; a column may only get one cell per row.
        // Rows that gave the column no cell are padded here, when the next cell comes.
        if (c.size() != rows_) c.resize(rows_, Slot{});
        c.push_back(s);
    }
    [[noreturn]] static void source_too_long();

    std::vector<std::string> names_;
    std::vector<std::vector<Slot>> columns_;
    std::vector<double> nums_;
    std::string buf_;
    SourceBytes held_;
    const char* src_ = nullptr;  // held_.data() once hold_source was called; the block never moves
    std::size_t rows_ = 0;
};

}  // namespace vantorel
