// Natural kinds and text forms of cells.
//
// A column's cells that came from delimited text (kind Source) carry their exact text. When
// a column is written with its natural kinds, those texts become numbers or booleans only when
// every non-empty one of the column reads as such; otherwise every text of the column stays
// text, so no digit or zero is lost and a column never mixes kinds by accident.
//
//  - Number: an optional sign ('+' or '-'), digits with an optional '.' fraction (at least one
//    digit in all: "5", "5.", ".5", "-0.25"), and an optional exponent ('e' or 'E', optional
//    sign, digits). No blank anywhere, no thousands separator, no "inf"/"nan", no hexadecimal.
//    A spreadsheet must hold it exactly: no leading zero before another digit ("007", "00.5"
//    stay text), at most 15 digits counted from the first non-zero digit to the last digit
//    written (trailing zeros count, so an 18-digit order number stays text), and a value that
//    neither overflows nor underflows a double.
//  - Boolean: "True"/"False", "TRUE"/"FALSE" or "true"/"false".
//  - Only an empty text is missing; "NA", "NULL", "N/A" are texts like any other.
// Workbook cells (Text, Number, Boolean, DateTime) keep the kind stored in the file.
//
// Text forms are what a cell looks like as text (text typing, and every cell of csv/txt):
//  - Source, Text: the exact text;
//  - Number: integral values below 2^53 in magnitude as plain digits ("123", never "123.0");
//    any other value as the shortest text that reads back to the same double (std::to_chars);
//  - Boolean: "True" / "False";
//  - DateTime: "YYYY-MM-DD HH:MM:SS" from the serial day number of the 1900 date system, as a
//    spreadsheet shows it: serial 1 is 1900-01-01, serial 60 is the fictitious 1900-02-29 that
//    spreadsheets keep, 61 is 1900-03-01, a time alone (serial below 1) shows day "1900-01-00".
//    Seconds are rounded to the nearest. A serial outside 0 .. 2958465.99999 (9999-12-31) has no
//    date; its text form is that of the number. The class of the cell's number format picks
//    the parts: a date "YYYY-MM-DD", a time of day "HH:MM:SS" (the serial's fraction), and an
//    elapsed time "H:MM:SS" with all its hours ("255:10:10" for 10.632 days; a sign before a
//    negative one).
//  - Missing stays missing (an empty text), never "nan"; a non-finite number is missing too.
// None of these functions allocates or depends on the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace vantorel {

// What the delimited texts of one column become when written with their natural kinds.
enum class NaturalKind : std::uint8_t { Text = 0, Number, Boolean };

// The shape of one text in the sense above.
enum class TextShape : std::uint8_t { Empty, Number, Boolean, Other };

TextShape text_shape(std::string_view text);

// Reads a text of shape Number; false (and `value` untouched) for any other text.
bool parse_plain_number(std::string_view text, double& value);

// Reads a text of shape Boolean; false for any other text.
bool parse_boolean(std::string_view text, bool& value);

// Decides the natural kind of one column from its texts, fed one at a time (only Source
// cells are fed; workbook cells do not vote). Cheap to copy; no allocation.
class KindVote {
public:
    void add(std::string_view text);
    // True when more texts cannot change the result (the column is already Text).
    bool settled() const { return other_ || (numbers_ && booleans_); }
    NaturalKind result() const;
    // Adds the texts another vote has seen (of another part of the same column).
    void add(const KindVote& other) {
        numbers_ = numbers_ || other.numbers_;
        booleans_ = booleans_ || other.booleans_;
        other_ = other_ || other.other_;
    }

private:
    bool numbers_ = false;
    bool booleans_ = false;
    bool other_ = false;
};

// Feeds the Source cells of column `col` of `table` into `vote`; stops early once settled.
void vote_column(const Table& table, std::size_t col, KindVote& vote);
// The same for several columns in one pass over the rows: the Source cells of column
// `cols[i]` go into `votes[i]`; stops once every vote is settled.
void vote_columns(const Table& table, std::span<const std::size_t> cols, std::span<KindVote> votes);
// A vote for every column of `table`, in column order.
std::vector<KindVote> vote_all_columns(const Table& table);

// Text forms. Each writes into `out`, which must hold at least `kTextFormMax` bytes, and
// returns the number of bytes written (0 for no text: the cell is missing).
inline constexpr std::size_t kTextFormMax = 40;
std::size_t number_text(double value, char* out);
std::size_t datetime_text(double serial, char* out, DateClass cls = DateClass::DateTime);
inline std::string_view boolean_text(bool value) { return value ? "True" : "False"; }

// The text form of any cell. A Source or Text cell gives its own text (pointing into the
// table); other kinds are written into `scratch` (at least kTextFormMax bytes).
std::string_view text_form(const CellView& cell, char* scratch);
// The text form of a cell in a column typed as text. The same as text_form, but a date shows
// its time of day too ("YYYY-MM-DD 00:00:00"): text typing gives every date and date-time one
// fixed form, whatever number format the source gave it. Times and elapsed times keep their
// own forms, which no date could stand for.
std::string_view typed_text_form(const CellView& cell, char* scratch);

}  // namespace vantorel
