// Writing generated records as the files office programs produce.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/gen/data.h"

namespace benchgen {

enum class FileKind : std::uint8_t {
    Utf8Csv,     // UTF-8, comma, LF, no byte-order mark (scripts, databases)
    Utf8BomCsv,  // UTF-8 with byte-order mark, comma, CRLF (spreadsheet "CSV UTF-8")
    Gb18030Csv,  // GB18030, comma, CRLF, short dates (spreadsheet "CSV" on Chinese Windows)
    Utf16Txt,    // UTF-16 LE with byte-order mark, tab, CRLF (spreadsheet "Unicode text")
    Xlsx,        // a workbook with typed cells: numbers, dates, texts
};

const char* extension_of(FileKind k);
const char* kind_name(FileKind k);

struct FileSpec {
    std::filesystem::path path;
    FileKind kind;
    std::vector<Col> layout;
    std::uint64_t rows;
};

// Writes the header row and `plan.rows` records drawn from `rng`. Returns an empty string
// on success, otherwise what went wrong.
std::string write_file(const FileSpec& plan, Rng& rng);

}  // namespace benchgen
