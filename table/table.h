// The table: an ordered list of named columns over a number of rows.
//
// The table library: this folder holds the model that every layer above uses (this file and
// its row cursor, record.h for a delimited record's fields, kinds.h, headers.h, block_pool.h,
// worker.h, source_file.h for a source file's bytes) and readers.h, the one interface of the
// readers. One folder per job sits on it, each with a comment at the head of its main header:
// text/ (delimited files: text/decode.h), xlsx/ (xlsx/xlsx_sheet.h), xls/ (xls/ole2.h),
// workbook/ (what both workbook readers share: workbook/workbook_readers.h), crypt/ (encrypted
// workbooks: crypt/crypt.h) and write/ (write/write.h). Includes run downwards only: the
// folders include this one, xlsx/ and xls/ include workbook/ and text/, xls/ includes crypt/,
// crypt/ includes workbook/ (its little-endian numbers), and nothing here includes merge/ or
// above.
//
// Texts are never one string per cell: every text is a slice (offset, length) of the table's
// own bytes. Workbook readers copy their texts into the table's buffer and keep each cell in
// an eight-byte slot, column by column, with the kind stored in the file.
//
// A reader of delimited text keeps the whole decoded file and one offset per row instead: a
// row is a record of the text, and its cells (kind Source: the exact source text, its natural
// kind decided later) are found by splitting the record again when the row is read. Only a
// record whose quoted fields the reader unescaped in place (a doubled quote, text after a
// closing quote) keeps the slices of its fields, since its bytes no longer split. Columns
// added later (a constant column) keep slots beside the records.
//
// A file larger than the run's memory budget is held as a read-only mapping of the file
// (SourceBytes::map_file): its records are never written, so a record that needs unescaping
// keeps only its row number, and the row cursor unescapes a copy of that one record each time
// it is read (through the record reader the reader of delimited text sets).
//
// Bulk readers go row by row through a RowCursor, which splits each record once for all the
// cells of its row; Table::cell reads one cell and is for tests and rare callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/source_file.h"
#include "table/record.h"

namespace vantorel {

enum class CellKind : std::uint8_t {
    Missing = 0,
    Source,    // exact text of a delimited field, decoded to UTF-8; kind decided per column later
    Text,      // a text cell of a workbook
    Number,    // a number cell of a workbook
    Boolean,   // a boolean cell of a workbook
    DateTime,  // a workbook number with a date or time format: spreadsheet serial days (1900 system)
};

// What a DateTime cell shows, after the class of its number format: a date and a time of day,
// a date alone, a time of day alone, or an elapsed time ([h]:mm:ss), which is a count of days
// and no point in the calendar.
enum class DateClass : std::uint8_t { DateTime = 0, Date, Time, Duration };

// One cell as read from a table. `text` points into the table: it stays valid until the
// table is changed or destroyed.
struct CellView {
    CellKind kind = CellKind::Missing;
    std::string_view text;  // Source, Text
    double number = 0.0;    // Number, DateTime
    bool boolean = false;   // Boolean
    DateClass date = DateClass::DateTime;  // DateTime

    bool missing() const { return kind == CellKind::Missing; }
};

class RowCursor;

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
    // Changes every name where it lies (`edit` takes a std::string&): a name may be as long as
    // the file, so it is not copied.
    template <class Edit>
    void edit_names(Edit&& edit) {
        for (auto& n : names_) edit(n);
    }
    // Hands over the name of column `col` and leaves it empty (the column stays): for the
    // summary, which keeps the one copy of each name it adds.
    std::string take_name(std::size_t col) {
        std::string out = std::move(names_[col]);
        names_[col].clear();
        return out;
    }
    // Index of the first column named exactly `name`, or -1.
    std::ptrdiff_t find(std::string_view name) const;

    // One cell. A cell of a record splits the record up to it: to read many, use a RowCursor.
    CellView cell(std::size_t row, std::size_t col) const {
        if (records_ && field_of_[col] >= 0) return record_cell(row, static_cast<std::size_t>(field_of_[col]));
        return slot_cell(row, col);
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
    // Gives back the bytes handed over by hold_source (empty when there were none); the table
    // then has no Source cells to read, so only a reader whose table is thrown away may do this.
    bool holds_source() const { return src_ != nullptr; }
    // True when the held bytes are a read-only mapping of the file: nothing may write them.
    bool source_read_only() const { return src_ != nullptr && held_.read_only(); }
    SourceBytes release_source() {
        src_ = nullptr;
        return std::move(held_);
    }
    std::string_view source() const { return src_ ? held_.view() : std::string_view(buf_); }
    char* source_data() { return src_ ? held_.data() : buf_.data(); }  // a reader may unquote in place

    // Appends a column, missing in every existing row; returns its index.
    std::size_t add_column(std::string name);
    // Column `name` holds `text` in every row: the column of that exact name is replaced in
    // its place, or a new column is added after the last one.
    void set_constant_column(const std::string& name, std::string_view text);

    // ---- rows as records of delimited text ----------------------------------------------
    // The rows of this table are records of source(), split with `separator` by the
    // tokenizer (table/text/tokenizer.h). Call before the first record, on a table without rows.
    void keep_records(char separator);
    // Columns 0 .. n-1 read the record fields 0 .. n-1 (n at most cols()).
    void set_record_fields(std::size_t n);
    // Appends a row: the record that starts at `offset` of source(), as the tokenizer left it.
    void push_record(std::size_t offset) {
        // Inline: readers of delimited text call this once per row. Offsets are below 4 GiB.
        starts_.push_back(static_cast<std::uint32_t>(offset));
        ++rows_;
    }
    // Appends a row whose record the tokenizer rewrote: its fields as they are now.
    void push_rewritten_record(std::size_t offset, const std::vector<Field>& fields);
    // Finds the fields of a record that must be unescaped: copies source[begin, end) into
    // `scratch` (which may be changed freely) and gives the fields of its first record as
    // slices of `scratch`. `end` may lie past the record's end.
    using RecordReader = void (*)(const char* source, std::size_t begin, std::size_t end, char separator,
                                  std::string& scratch, std::vector<Field>& fields);
    // Appends a row whose record needs unescaping but stays as it is in a read-only source():
    // `read` finds its fields whenever the row is read.
    void push_reread_record(std::size_t offset, RecordReader read) {
        reader_ = read;
        rewritten_.push_back(Rewritten{static_cast<std::uint32_t>(rows_), kReread});
        push_record(offset);
    }
    // Room for `rows` records, without filling it.
    void reserve_records(std::size_t rows) { starts_.reserve(rows); }
    bool has_records() const { return records_; }
    char record_separator() const { return sep_; }

    // ---- building from cells --------------------------------------------------------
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
    void push_datetime(std::size_t col, double serial, DateClass cls = DateClass::DateTime);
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
        std::uint32_t b = 0;  // kind in the top 3 bits, text length (DateTime: its class) in the rest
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

    CellView slot_cell(std::size_t row, std::size_t col) const {
        // Columns are padded lazily: a column shorter than the table is missing below its end.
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
            case CellKind::Number: v.number = nums_[s.a]; break;
            case CellKind::DateTime:
                v.number = nums_[s.a];
                v.date = static_cast<DateClass>(s.b & 3);
                break;
            case CellKind::Boolean: v.boolean = s.a != 0; break;
            case CellKind::Missing: break;
        }
        return v;
    }
    CellView record_cell(std::size_t row, std::size_t field) const;
    // The fields of row `row`: its kept slices when the reader rewrote its record (`kept`
    // points at them and `n` is their count), or the record split into `fields`.
    // `rewritten` is where the search of the rewritten rows starts (rows read in order move
    // it on); false when the row has no record (its cells were dropped).
    // `base` is what the fields' offsets count from: source(), or `scratch` for a record
    // unescaped anew.
    bool record_fields(std::size_t row, std::size_t& rewritten, std::vector<Field>& fields, const RecordSplitter& split,
                       const Field*& kept, std::size_t& n, std::string& scratch, const char*& base) const;

    friend class RowCursor;

    std::vector<std::string> names_;
    std::vector<std::vector<Slot>> columns_;
    std::vector<double> nums_;
    std::string buf_;
    SourceBytes held_;
    const char* src_ = nullptr;  // held_.data() once hold_source was called; the block never moves
    std::size_t rows_ = 0;

    // Rows as records (keep_records).
    struct Rewritten {
        std::uint32_t row;    // rows in increasing order
        std::uint32_t first;  // index of its first field in kept_, or kReread
    };
    static constexpr std::uint32_t kReread = 0xFFFFFFFFu;  // unescaped anew by reader_ when read
    RecordReader reader_ = nullptr;
    bool records_ = false;
    char sep_ = ',';
    std::vector<std::int32_t> field_of_;  // per column: the record field it reads, or -1 (slots)
    std::vector<std::uint32_t> starts_;   // per row: offset of its record in source()
    std::vector<Rewritten> rewritten_;    // rows whose records were rewritten, with their fields
    std::vector<Field> kept_;             // fields of those rows, row after row
};

// Reads a table row by row: a record is split once for all the cells of its row. Cell texts
// point into the table. A cursor is cheap to make; one per thread.
class RowCursor {
public:
    explicit RowCursor(const Table& table) : t_(&table), base_(table.source().data()), split_(table.sep_) {}

    // Makes `row` the current row. Rows read in increasing order cost the least.
    void seek(std::size_t row) {
        row_ = row;
        if (!t_->records_) return;
        if (row < last_) rewritten_ = 0;  // going back: search the rewritten rows from the start
        last_ = row;
        if (!t_->record_fields(row, rewritten_, fields_, split_, kept_, n_, scratch_, base_)) n_ = 0;
    }
    std::size_t row() const { return row_; }

    // Cell `col` of the current row. Its text stays valid until the cursor moves on.
    CellView cell(std::size_t col) const {
        if (t_->records_) {
            const std::int32_t f = t_->field_of_[col];
            if (f >= 0) {
                CellView v;
                if (static_cast<std::size_t>(f) < n_ && kept_[f].length) {
                    v.kind = CellKind::Source;
                    v.text = std::string_view(base_ + kept_[f].offset, kept_[f].length);
                }
                return v;
            }
        }
        return t_->slot_cell(row_, col);
    }

    // True when cell `col` of the current row is a field that the record holds unquoted and
    // without a quote: its text holds none of the record's separator, CR, LF and '"'.
    bool plain(std::size_t col) const {
        if (!t_->records_) return false;
        const std::int32_t f = t_->field_of_[col];
        return f >= 0 && static_cast<std::size_t>(f) < n_ && kept_[f].plain;
    }

private:
    const Table* t_;
    const char* base_;  // what the current row's field offsets count from
    RecordSplitter split_;
    std::string scratch_;  // a record unescaped anew (read-only sources)
    std::vector<Field> fields_;
    const Field* kept_ = nullptr;
    std::size_t n_ = 0;
    std::size_t row_ = 0, last_ = 0, rewritten_ = 0;
};

// Rows of a table read again from its file, a piece at a time: rows [first_row, first_row +
// table->rows()) of the whole table.
struct TablePiece {
    std::shared_ptr<const Table> table;
    std::size_t first_row = 0;
};

}  // namespace vantorel
