// Reading each source file of a merge into a table: file names, formats, the check for
// unsupported formats, the separator check, and the read attempts for delimited text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/readers.h"

namespace vantorel {

// The text after the last "/" of each path (the whole path when it has none), in order; on
// Windows after the last "/" or "\\".
std::vector<std::string> get_filenames(const std::vector<std::string>& paths);
// The text after the last dot of a file name; empty when the name has no dot.
std::string file_format(std::string_view filename);
// "xlsx", "xlsm" (the same package, macro-enabled; macros are never run or kept), "xls";
// without regard to case ("XLS", "Xlsx"), as Windows users and legacy exports name files.
bool is_workbook_format(std::string_view format);
// "csv", "tsv", "txt", without regard to case.
bool is_delimited_format(std::string_view format);
// The file names whose format is none of these, in list order (repeats kept). The caller
// shows "不支持的文件格式，请进行删除！\n" and the list text of these names when it is not empty.
std::vector<std::string> unsupported_files(const std::vector<std::string>& paths);

// The separator check: false only for a one-column table whose first five values (fewer when
// it has fewer rows; none when it has no rows) all hold a comma or a tab.
bool sep_result(const Table& data);

// One delimited read attempt: separator, parser, decoding, and whether the separator check follows.
struct Attempt {
    Separator sep;
    Parser parser;
    Decoding decoding;
    bool checked;
};
// The eight attempts, in order.
const std::vector<Attempt>& delimited_attempts();

struct SourceRead {
    std::optional<Table> table;
    int attempt = 0;             // the attempt (1..8) or workbook try (1..2) that gave the table
    std::string failure_record;  // "name:reason" when there is no table
    std::string box_text;        // a workbook whose two tries failed: the reason to show in an error box
    bool in_pieces = false;      // the table holds names and row count only (ReadResult::in_pieces)
};

// Reads one source file: a workbook in at most two tries, delimited text by the attempts.
// `path` is UTF-8 with "/" between folders. The format must be one of the five. `memory` says
// which files are mapped rather than read (the merge derives it from its budget).
SourceRead read_source(const std::string& path, std::size_t skiprows, HeaderMode header, ReadMemory memory = {});

// Whether a file name ends in one of the endings the readers take (xlsx, xls, xlsm, csv, tsv,
// txt), whatever its letter case. Used where files are gathered from folders.
bool is_supported_file(std::string_view filename);

}  // namespace vantorel
