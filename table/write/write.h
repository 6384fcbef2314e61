// table/write/: writing a table out. Open this file first (the plan and write_table), then
// write.cpp. output.h is the output file (a temporary file beside the target, temp_file.h,
// that replaces it in one rename); blocks.h cuts the rows into blocks made on worker threads
// and handed back in order, shared by delimited_writer.cpp (csv, txt) and xlsx_writer.cpp,
// which packs its sheet with our own ZIP writer (zip_writer.h).
//
// Writing a table out: delimited text (csv, txt) and XLSX workbooks.
//
// What is written is described by a WritePlan: the output columns in order, and the tables
// (parts) whose rows are written one after the other, each with a mapping from output columns
// to its own columns. A plain Table is one part; a stacked summary is many (export/typing.h
// builds the plan for it). The writers read the cells in place and copy nothing.
//
// Cell forms per output column:
//  - AsText: every cell is written as its typed text form (table/kinds.h: a date shows its
//    time of day too); in a workbook it is a text cell, whatever it looks like.
//  - Natural: workbook cells keep their kind; a delimited (Source) cell becomes a number or a
//    boolean when the column's `source_kind` says so, otherwise a text.
// Delimited text always holds text forms, so the two forms write the same csv/txt bytes, but
// for dates: "2024-05-22" in a Natural column, "2024-05-22 00:00:00" in an AsText one.
//
// Formats:
//  - Csv: UTF-8 with byte-order mark, comma; Txt: UTF-8 without byte-order mark, tab. Header
//    line of column names, then one line per row; CRLF line ends; a field is quoted (doubling
//    its quotes) when it holds the separator, a double quote, CR or LF; a missing value is an
//    empty field.
//  - Xlsx: one worksheet ("Sheet1"), names in row 1 from column A, rows from row 2. Numbers are
//    number cells, booleans boolean cells, date-times number cells formatted
//    "yyyy-mm-dd hh:mm:ss", texts text cells (never a formula, link or number); missing and
//    empty values are empty cells. The sheet ignores "number stored as text" warnings.
//    A worksheet holds 1,048,575 rows below the header and 16,384 columns; a cell holds 32,767
//    characters, counted as a spreadsheet counts them: UTF-16 code units (a character outside
//    the Basic Multilingual Plane counts two). Anything larger fails the write with a message
//    naming the limit and the place; nothing is cut.
//
// Every write goes to a temporary file in the target's folder (table/write/temp_file.h: a short
// name of its own, removed on failure, on interruption, or by the next write into the folder
// when a killed run left it) that then replaces the target in one rename. On failure an
// existing target is left as it was. Failure texts are Chinese and name the target, never the
// temporary file; the system's own text follows ours. A read-only target is refused (as
// Windows refuses to replace it) rather than silently replaced. A denied access carries "Permission denied" in the failure text (fixed
// English words, whatever the system's language). On Windows std::filesystem::rename replaces
// through MoveFileExW with MOVEFILE_REPLACE_EXISTING; it fails while another program holds the
// target open (a sharing or lock violation), which is reported as a denied access too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/kinds.h"
#include "table/table.h"

namespace vantorel {

enum class CellForm : std::uint8_t { Natural = 0, AsText };

struct OutColumn {
    std::string_view name;  // not owned (the summary's or the table's name); must outlive the write
    CellForm form = CellForm::Natural;
    NaturalKind source_kind = NaturalKind::Text;  // for Source cells of a Natural column
};

struct OutPart {
    const Table* table = nullptr;   // not owned; must outlive the write
    std::vector<std::int32_t> cols; // per output column: column of `table`, or -1 (missing)
    // Set when `table` holds the names and row count only: gives the rows from `row` on with
    // their cells, read again from its file: the whole table, or a piece of it that holds row
    // `row` (no table, with the reason in `error`, when it cannot be read). The writers ask
    // for the rows in plan order and hold a piece only while its rows are written.
    std::function<TablePiece(std::size_t row, std::string& error)> reload;
};

struct WritePlan {
    std::vector<OutColumn> columns;
    std::vector<OutPart> parts;

    std::size_t rows() const;
    // Every column of one table, in order, in the Natural form with each column's kinds decided.
    static WritePlan of(const Table& table);
};

enum class OutFormat : std::uint8_t { Csv, Txt, Xlsx };

// The writer for a format text, compared exactly: "csv", "txt", and "xlsx" or "xls" (both the
// same XLSX workbook). Any other text (also "CSV" or " csv") has no writer.
std::optional<OutFormat> out_format(std::string_view text);

// The outcome of a write: empty `error` on success.
struct WriteResult {
    std::string error;
    bool permission_denied = false;  // the error text then holds "Permission denied"

    bool ok() const { return error.empty(); }
};

inline constexpr std::size_t kSheetMaxDataRows = 1048575;  // below the header row
inline constexpr std::size_t kSheetMaxCols = 16384;
inline constexpr std::size_t kCellMaxChars = 32767;        // UTF-16 code units

// Writes `plan` to `target` in `format`, replacing an existing file atomically.
// Never throws; every failure is in the result.
WriteResult write_table(const WritePlan& plan, OutFormat format, const std::filesystem::path& target);

// Length of UTF-8 text in UTF-16 code units (what a spreadsheet counts as characters).
std::size_t utf16_length(std::string_view utf8);

// Spreadsheet column letters of a 0-based column index: 0 -> "A", 26 -> "AA".
std::string column_letters(std::size_t col);

}  // namespace vantorel
