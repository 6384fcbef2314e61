// Reading source files into tables: delimited text (comma or tab, two parser variants,
// two decodings) and workbooks (xlsx, legacy xls, Excel 2003 XML), first worksheet only.
//
// A read gives a table or a reason text a user can act on. Readers never throw, never
// crash on bad input and never allocate without bound: file size, column count, the
// table's cell count and a workbook's decompressed size are all capped.
//
// Paths: pass std::filesystem::path made with utf8_path() from UTF-8 text, so that names
// with Chinese characters open on Windows too (the path then holds UTF-16 there).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "table/table.h"

namespace vantorel {

enum class Separator { Comma, Tab };
// Fast: RFC 4180 quoting; a row longer than the first (or the header) row fails the read,
// so does an unclosed quote or a quote inside an unquoted field.
// Flexible: longer rows widen the table, stray quotes are ordinary characters, an unclosed
// quote on the last line runs to the end of the file as text; one that would swallow the lines
// after it fails the read, as in the fast parser.
enum class Parser { Fast, Flexible };
// Default: UTF-8 when the whole file is valid UTF-8 (byte-order mark dropped), else GB18030.
// Utf16: the byte-order mark sets the byte order; none means little-endian.
enum class Decoding { Default, Utf16 };
// Infer: the first line (row) left after the skipped ones names the columns.
// None: every remaining line is data; the columns are named 0, 1, 2 ...
enum class HeaderMode { Infer, None };

struct ReadResult {
    std::optional<Table> table;
    std::string reason;  // set when there is no table
    // The failure holds for every way of reading the file (a line of more fields than a table
    // may have): no other separator, parser or decoding is tried after it.
    bool final = false;

    // The table holds the column names and the row count of a worksheet read in pieces
    // (ReadMemory::pieces_from), and no cell: WorkbookPieces reads its rows.
    bool in_pieces = false;

    bool ok() const { return table.has_value(); }
    static ReadResult fail(std::string why) { return ReadResult{std::nullopt, std::move(why)}; }
    static ReadResult fail_final(std::string why) { return ReadResult{std::nullopt, std::move(why), true}; }
};

// How a read holds a file's bytes. A file larger than `map_from` bytes is mapped (its pages are
// the system's to drop and read again), not read into the program's memory; the merge sets it
// from the run's memory budget. A mapped delimited file is never written: its records are
// tokenized in a private window of `window` bytes (grown while one record does not fit), and a
// record that needs unescaping is unescaped anew, from a copy of it, whenever its row is read.
// A mapped file whose text must be converted (GB18030, Big5, UTF-16 ...) is converted once, in
// pieces of about `piece` bytes, into a temporary file that is mapped in turn.
//
// An xlsx workbook whose first worksheet part is larger than `pieces_from` bytes (inflated) is
// never held whole as cells: the read goes over the sheet a run of rows at a time (about
// `piece_cells` cells) and gives the names and the row count only (ReadResult::in_pieces);
// WorkbookPieces then reads the rows in pieces of that size. A sheet whose rows do not come
// in order (a row above one met before it) is read whole as usual.
struct ReadMemory {
    std::size_t map_from = static_cast<std::size_t>(-1);
    std::size_t window = std::size_t{8} << 20;
    std::size_t piece = std::size_t{4} << 20;
    std::size_t pieces_from = static_cast<std::size_t>(-1);
    std::size_t piece_cells = std::size_t{1} << 18;
};

ReadResult read_delimited(const std::filesystem::path& path, Separator sep, Parser parser, Decoding decoding,
                          std::size_t skiprows, HeaderMode header, ReadMemory memory = {});

// One delimited file for every attempt at reading it (separators, parsers, decodings): the file
// is read once and its bytes lent to each attempt's table, and what an attempt learns (the
// bytes' UTF-8 check, that they are not UTF-16, the outcome under the default decoding) serves
// the attempts after it. Each attempt gives what read_delimited(path, ...) gives. Bytes an
// attempt may have changed (quoted fields are unescaped in place) are read again from the file.
class DelimitedFile {
public:
    DelimitedFile(std::filesystem::path path, std::size_t skiprows, HeaderMode header, ReadMemory memory = {});
    ReadResult read(Separator sep, Parser parser, Decoding decoding);
    // A table of this file's that the caller does not keep: its bytes serve the next attempt.
    void give_back(Table&& table);

private:
    struct Outcome {  // of a read under the default decoding
        enum Kind { Table, DecodeFailed, ReadFailed } kind;
        std::string reason;
    };
    bool load();  // false with failure_ set
    ReadResult read_default(Separator sep, Parser parser);
    ReadResult read_utf16(Separator sep, Parser parser);
    void take_back(Table& table);  // the bytes or the converted text a table was lent
    // The bytes copied into `text` for a decoder to convert, the file's own let go; false when
    // memory runs out.
    bool bytes_as_text(std::string& text);
    ReadResult not_utf16(const Outcome& default_outcome) const;

    std::filesystem::path path_;
    std::size_t skiprows_;
    HeaderMode header_;
    ReadMemory memory_;
    bool binary_ = false;        // failure_ says the file's head is binary content
    std::string failure_;        // why the file could not be read (binary: at all)
    bool held_ = false;          // bytes_ holds the file's bytes as read
    // Text converted from the file's bytes, lent to each attempt's table and given back like
    // the bytes: it is converted once.
    struct Text {
        std::string memory;         // the text, or
        SourceBytes file;           // the text in a mapped temporary file (from a mapped file)
        bool in_file = false;
        std::size_t start = 0;
        bool held = false;          // the text is here
        bool lent = false;          // the last attempt's table holds it ...
        const char* lent_at = nullptr;  // ... as its source(), which starts here
        bool quotes = false;        // it holds a double quote: a read may change it
    };
    void lend(Text& text, Table& table);
    ReadResult read_text(Text& text, Separator sep, Parser parser);  // an attempt over converted text
    // The default decoding's text (GB18030, Big5 ...), and the UTF-16 text of a mapped file.
    Text text_;
    Text utf16_;
    std::string utf16_failure_;  // why the bytes, UTF-16 by their mark or signs, are no UTF-16 text
    SourceBytes bytes_;          // as read from the file; empty while lent out or once changed
    bool checked_ = false;       // utf8_start_ and quotes_ are known for bytes_
    std::size_t utf8_start_ = 0;  // where the text starts when bytes_ is plain UTF-8, else npos
    bool quotes_ = false;        // bytes_ hold a double quote: a read may change them
    std::string utf16_reason_;   // set once the bytes proved not UTF-16 at all
    bool settled_checked_ = false;
    std::string settled_;        // what every attempt says (an empty file ...), or ""
    std::map<std::pair<Separator, Parser>, Outcome> outcomes_;
    // The last attempt, and a table of names alone that the caller gave back from an attempt
    // under the default decoding on bytes without a quote: the other parser of its separator
    // gives that very table, and so does the other separator when its one name holds neither
    // separator. A header line that is the whole file is then split and copied once.
    Separator last_sep_ = Separator::Comma;
    Decoding last_decoding_ = Decoding::Default;
    std::optional<Table> names_alone_;
    Separator names_sep_ = Separator::Comma;
    bool names_any_sep_ = false;
};

// The same reader over bytes already in memory (moved into the table's buffer when possible).
ReadResult read_delimited_bytes(std::string bytes, Separator sep, Parser parser, Decoding decoding,
                                std::size_t skiprows, HeaderMode header);

// `utf8_option` is the text-encoding option of the second workbook try. Workbook texts are
// Unicode in xlsx and XML, and legacy xls texts are decoded by the code page stored in the
// file, so the option changes nothing in what is read: the second try is a fresh read of
// the file (which helps when the first one met a file still being written or locked).
ReadResult read_workbook(const std::filesystem::path& path, std::size_t skiprows, HeaderMode header,
                         bool utf8_option = false, ReadMemory memory = {});
// The data rows of a workbook that a read gave in pieces (ReadResult::in_pieces), read again
// a piece at a time. The file is opened at the first piece and let go after the last; rows
// asked for in order are read on from where the last piece ended, an earlier row reads the
// sheet again from its start.
class WorkbookPieces {
public:
    // `width`: the columns of the table the read gave.
    WorkbookPieces(std::filesystem::path path, std::size_t skiprows, HeaderMode header, std::size_t width,
                   ReadMemory memory);
    ~WorkbookPieces();
    WorkbookPieces(const WorkbookPieces&) = delete;
    WorkbookPieces& operator=(const WorkbookPieces&) = delete;

    // Data rows from `row` on: at least one, about memory.piece_cells cells; no rows when the
    // sheet has fewer than row + 1. The reason when the file cannot be read, or no longer reads
    // in pieces.
    ReadResult piece(std::size_t row);
    // True when the sheet no longer reads as it did: a row read so far holds a value beyond
    // the width, or its rows no longer come in order.
    bool changed() const;
    // Reads the sheet to its end and gives the number of data rows and the width it has now
    // (the table's columns), then lets the file go. False with `reason` set when it cannot.
    bool finish(std::size_t& rows, std::size_t& width, std::string& reason);

private:
    struct State;
    ReadResult read_piece(std::size_t row);
    bool finish_walk(std::size_t& rows, std::size_t& width, std::string& reason);
    template <class F>
    auto guarded(F&& f, std::string& reason) -> decltype(f());
    std::filesystem::path path_;
    std::size_t skiprows_;
    HeaderMode header_;
    std::size_t width_;
    ReadMemory memory_;
    bool changed_ = false;
    std::unique_ptr<State> state_;
};

// The same reader over bytes in memory.
ReadResult read_workbook_bytes(std::string_view bytes, std::size_t skiprows, HeaderMode header, ReadMemory memory = {});

// A path from UTF-8 text, on every platform.
std::filesystem::path utf8_path(std::string_view utf8);
// The UTF-8 text of a path.
std::string path_utf8(const std::filesystem::path& path);

// Limits that keep hostile input from exhausting memory.
struct ReadLimits {
    static constexpr std::size_t max_file_bytes = std::size_t{3} << 30;            // 3 GiB
    // As many columns as a csv or txt output holds; a worksheet holds fewer (its writer says so).
    static constexpr std::size_t max_columns = std::size_t{1} << 20;                // 1,048,576
    static constexpr std::size_t min_cell_budget = std::size_t{1} << 26;           // 64 Mi slots (512 MiB)
    static constexpr std::size_t max_zip_entry_bytes = std::size_t{1} << 30;       // 1 GiB inflated
    static constexpr std::size_t max_zip_total_bytes = std::size_t{3} << 29;       // 1.5 GiB inflated
    static constexpr std::size_t max_sheet_rows = 1048576;
    static constexpr std::size_t max_sheet_cols = 16384;
    // Largest number of cell slots a table of `input_bytes` source bytes may take.
    static std::size_t cell_budget(std::size_t input_bytes) {
        return input_bytes * 4 > min_cell_budget ? input_bytes * 4 : min_cell_budget;
    }
};

}  // namespace vantorel
