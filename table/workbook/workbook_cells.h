// Cells of one worksheet as the workbook readers meet them, turned into a table at the end.
//
// Readers push cells in any order; texts are copied into the collector's own pool at once, so
// the caller's bytes need not outlive the call. Number cells carry the index of their cell
// format; the number formats decide at the end which of them are date-times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/block_pool.h"
#include "table/readers.h"

namespace vantorel {

// What a number format shows: a plain number, or a date-time of one class.
enum class FormatClass : std::uint8_t { Number = 0, DateTime, Date, Time, Duration };

inline DateClass date_class_of(FormatClass f) {
    switch (f) {
        case FormatClass::Date: return DateClass::Date;
        case FormatClass::Time: return DateClass::Time;
        case FormatClass::Duration: return DateClass::Duration;
        default: return DateClass::DateTime;
    }
}

class SheetCells {
public:
    static constexpr std::uint32_t no_format = 0xFFFFFFFFu;

    // Each returns false (and sets error()) when the cell lies beyond the sheet limits or the
    // sheet holds more cells than can be read.
    bool text(std::size_t row, std::size_t col, std::string_view s);
    // A text that is not copied: its bytes must stay until build() has returned.
    bool text_ref(std::size_t row, std::size_t col, std::string_view s);
    bool number(std::size_t row, std::size_t col, double v, std::uint32_t xf = no_format) {
        return add(row, col, K::Number, v, 0, xf);
    }
    // A date-time the reader read as such (an ISO date), already in the 1900 system: its class
    // is `cls`, or that of its cell format `xf` where that shows a date or a time.
    bool datetime(std::size_t row, std::size_t col, double serial, DateClass cls = DateClass::DateTime,
                  std::uint32_t xf = no_format);
    bool boolean(std::size_t row, std::size_t col, bool v);
    // An error value or an empty result.
    bool missing(std::size_t row, std::size_t col) { return add(row, col, K::Missing, 0, 0); }
    // The cell format of a cell (before or after its value arrives).
    void format(std::size_t row, std::size_t col, std::uint32_t xf);

    // What each cell format shows (indexed by cell format); a number whose format shows a date
    // or a time becomes a date-time of that class.
    std::vector<FormatClass> date_formats;
    // Added to the serial of every number that a date format makes a date-time (1462 for
    // workbooks counted from 1904); date-times pushed as such are not shifted, and neither are
    // elapsed times, which are counts of days and no dates.
    double date_shift = 0.0;

    const std::string& error() const { return error_; }
    // Room for `cells` cells (at most max_cells) before they come.
    void reserve(std::size_t cells);
    std::size_t size() const { return cells_.size(); }

    // The table: rows before `skiprows` passed over, empty rows dropped, then the header row.
    ReadResult build(std::size_t skiprows, HeaderMode header);

    static constexpr std::size_t max_cells = std::size_t{1} << 25;

    // ---- a sheet taken a few rows at a time ------------------------------------------
    // The rows pushed so far are settled as build() settles them (sorted, a later cell at the
    // same place replacing an earlier one, formats given apart applied, date classes), but for
    // the last row, which may get more cells yet (unless `all`). False when a cell was pushed
    // into a row above one pushed before it: such a sheet must be read whole.
    bool settle_rows(bool all);
    // One settled row: cells [begin, end) of column order; `width` is one past its last column
    // that holds a value (0: the row is empty).
    struct SettledRow {
        std::size_t row, begin, end, width;
    };
    const std::vector<SettledRow>& settled() const { return settled_; }
    // The column and the text as a column name of each cell of a settled row.
    std::vector<std::pair<std::size_t, std::string>> name_texts(const SettledRow& row) const;
    // Pushes the cells of a settled row into the row `t` is building (columns below `width`);
    // false when the row holds a value at or beyond `width`.
    bool fill_row(const SettledRow& row, std::size_t width, Table& t) const;
    // Forgets the settled rows: their cells and texts go; the row left unsettled stays.
    void drop_settled();

private:
    enum class K : std::uint8_t { Missing, Text, TextRef, Number, Boolean, DateTime, FormatOnly };
    struct Raw {
        std::uint32_t row;
        std::uint16_t col;
        K kind;
        std::uint8_t cls = 0;  // DateTime: its DateClass
        std::uint32_t xf;
        std::uint32_t len;
        union {
            double num;       // Number, DateTime, Boolean; Text: offset into pool_
            const char* ref;  // TextRef: the caller's bytes
        };
    };
    // Inline: called once per cell.
    bool add(std::size_t row, std::size_t col, K kind, double num, std::uint32_t len, std::uint32_t xf = no_format) {
        if (row >= ReadLimits::max_sheet_rows || col >= ReadLimits::max_sheet_cols ||
            cells_.size() + pushed_before_ >= max_cells)
            return refuse(row, col);
        cells_.push_back(Raw{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), kind, 0, xf, len, {num}});
        return true;
    }
    bool refuse(std::size_t row, std::size_t col);
    bool too_long(std::string_view s);
    std::string_view text_of(const Raw& c) const {
        return c.kind == K::TextRef ? std::string_view(c.ref, c.len)
                                    : std::string_view(pool_).substr(static_cast<std::size_t>(c.num), c.len);
    }

    // Settles cells [first, last), whole rows sorted by place: formats given apart for rows
    // below `rows_below` applied, the last cell of each place kept, numbers with a date format
    // made date-times. Gives the end of the cells kept.
    template <class It>
    It settle(It first, It last, std::size_t rows_below);
    std::string text_of_cell(const Raw& c) const;
    void push_cell(const Raw& c, Table& t) const;

    std::vector<Raw, PoolAllocator<Raw>> cells_;
    std::vector<Raw> formats_;  // formats given apart from the value (row, col, xf)
    std::string pool_;
    std::string error_;
    // Taken a few rows at a time: the first `settled_cells_` cells are settled rows; cells
    // and text bytes pushed before those now held count against the limits as if still here.
    std::vector<SettledRow> settled_;
    std::size_t settled_cells_ = 0;
    std::size_t pushed_before_ = 0;
    std::size_t pool_before_ = 0;
    std::size_t last_row_ = 0;  // the row of the last cell that settle_rows has seen
    std::size_t open_row_ = 0;  // rows below this one are settled
};

// Serial day count (1900 date system, day 1 = 1900-01-01 for dates from March 1900 on).
double serial_from_civil(int year, int month, int day, int hour, int minute, double second);
// What a number format code shows, by its first section: an elapsed part ([h], [mm], [ss])
// makes it a duration; otherwise its date letters (y, d, m as a month) and time letters (h, s,
// m as minutes: after an h or before an s, and AM/PM) decide.
FormatClass format_class_of_code(std::string_view code);
// What a built-in number format id shows (the ids of the Chinese locale for 27 .. 58).
FormatClass builtin_format_class(std::size_t id);
// For each cell format (its number format id, in cell-format order), what it shows: by the
// workbook's own code for that id where it has one, else by the built-in id.
std::vector<FormatClass> date_formats_of(const std::vector<std::size_t>& format_ids,
                                         const std::map<std::size_t, std::string>& codes);

}  // namespace vantorel
