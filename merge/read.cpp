/*
 * Turns one source path into a table or a failure record. read_source() picks the reader by the
 * text after the file name's last dot: a workbook gets up to two tries, while delimited text goes
 * through a fixed list of attempts on one shared DelimitedFile, with sep_result() turning down
 * tables whose rows were not split. Standard exceptions thrown on the way are caught in
 * read_source() and become failure records too.
 */
#include "merge/read.h"

#include <new>

#include "kit/core/utf8.h"
#include "table/text/tokenizer.h"

namespace vantorel {

std::vector<std::string> get_filenames(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const auto& p : paths) {
#ifdef _WIN32
        const auto slash = p.find_last_of("/\\");  // Windows separates folders with either
#else
        const auto slash = p.rfind('/');
#endif
        names.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
    }
    return names;
}

// Keeps the letter case, as the format checks ignore it: "a.b.CSV" gives "CSV". A name ending in a
// dot gives the empty text, just like a name without one.
std::string file_format(std::string_view filename) {
    const auto dot = filename.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(filename.substr(dot + 1));
}

bool is_workbook_format(std::string_view f) {
    return kestrix::ascii_iequals(f, "xlsx") || kestrix::ascii_iequals(f, "xlsm") || kestrix::ascii_iequals(f, "xls");
}
bool is_delimited_format(std::string_view f) {
    return kestrix::ascii_iequals(f, "csv") || kestrix::ascii_iequals(f, "tsv") || kestrix::ascii_iequals(f, "txt");
}

std::vector<std::string> unsupported_files(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    // The loop keeps the returned vector alive, so its names can be moved out instead of copied.
    for (auto& name : get_filenames(paths))
        if (!is_supported_file(name)) out.push_back(std::move(name));
    return out;
}

// A file may truly have one column, so a single value without a separator is enough to accept it:
// "1,2" followed by "3" passes at the second row.
bool sep_result(const Table& data) {
    if (data.cols() != 1) return true;
    const std::size_t n = std::min<std::size_t>(data.rows(), 5);
    RowCursor row(data);
    for (std::size_t r = 0; r < n; ++r) {
        row.seek(r);
        const CellView v = row.cell(0);
        // Only texts can hold a separator; numbers, booleans, date-times and missing do not.
        if ((v.kind != CellKind::Source && v.kind != CellKind::Text) || !holds_separator(v.text))
            return true;
    }
    return false;
}

// The order decides the result: the first attempt that gives a table and passes its check wins,
// and its place from 1 is reported as SourceRead::attempt. The fourth and eighth are unchecked and
// so accept a one-column table as it is. The UTF-16 attempts are therefore reached only when the
// fourth gives no table at all.
const std::vector<Attempt>& delimited_attempts() {
    static const std::vector<Attempt> attempts{
        {Separator::Comma, Parser::Fast, Decoding::Default, true},
        {Separator::Tab, Parser::Fast, Decoding::Default, true},
        {Separator::Comma, Parser::Flexible, Decoding::Default, true},
        {Separator::Tab, Parser::Flexible, Decoding::Default, false},
        {Separator::Tab, Parser::Fast, Decoding::Utf16, true},
        {Separator::Comma, Parser::Fast, Decoding::Utf16, true},
        {Separator::Tab, Parser::Flexible, Decoding::Utf16, true},
        {Separator::Comma, Parser::Flexible, Decoding::Utf16, false},
    };
    return attempts;
}

namespace {

constexpr const char* kOutOfMemory = "内存不足，无法读取此文件";

// The second try differs from the first only in turning utf8_option on. The first try's reason is
// dropped, so the failure shown is the second's.
SourceRead read_workbook_tries(const std::filesystem::path& file, const std::string& name, std::size_t skiprows,
                               HeaderMode header, ReadMemory memory) {
    SourceRead out;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ReadResult r = read_workbook(file, skiprows, header, /*utf8_option=*/attempt == 2, memory);
        if (r.table) {
            out.table = std::move(r.table);
            out.attempt = attempt;
            out.in_pieces = r.in_pieces;
            return out;
        }
        if (attempt == 2) {
            out.box_text = r.reason;
            out.failure_record = name + ":" + r.reason;
        }
    }
    return out;
}

SourceRead read_delimited_attempts(const std::filesystem::path& file, const std::string& name, std::size_t skiprows,
                                   HeaderMode header, ReadMemory memory) {
    SourceRead out;
    std::string reason;
    int number = 0;
    DelimitedFile source(file, skiprows, header, memory);  // read once for all the attempts
    for (const Attempt& a : delimited_attempts()) {
        ++number;
        ReadResult r = source.read(a.sep, a.parser, a.decoding);
        if (!r.table) {
            reason = r.reason;
            if (r.final) break;  // no other attempt reads it either
            continue;
        }
        if (a.checked && !sep_result(*r.table)) {
            reason = "逗号和制表符都不能把各行分成多列，无法识别分隔符";
            // The rejected table goes back to the source it came from and must not be used after
            // this.
            source.give_back(std::move(*r.table));
            continue;
        }
        out.table = std::move(r.table);
        out.attempt = number;
        return out;
    }
    // Each failure overwrites `reason`, so the record carries that of the last attempt made, which
    // may be a separator failure rather than a read error.
    out.failure_record = name + ":" + reason;
    return out;
}

}  // namespace

SourceRead read_source(const std::string& path, std::size_t skiprows, HeaderMode header, ReadMemory memory) {
    const std::string name = get_filenames({path}).front();
    const std::string format = file_format(name);
    SourceRead out;
    std::string reason;
    try {
        const std::filesystem::path file = utf8_path(path);
        if (is_workbook_format(format)) return read_workbook_tries(file, name, skiprows, header, memory);
        if (is_delimited_format(format)) return read_delimited_attempts(file, name, skiprows, header, memory);
        out.failure_record = name + ":不支持的文件格式";
        // bad_alloc derives from std::exception, so its handler has to stay first to give memory
        // shortage its own message.
        return out;
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
    } catch (const std::exception& e) {
        // A path the system cannot represent; the library's own text follows ours.
        reason = std::string("无法读取文件：") + e.what();
    }
    out = SourceRead{};
    out.failure_record = name + ":" + reason;
    // Keeps the rule of read_workbook_tries(): a failed workbook fills box_text, while failed
    // delimited text leaves it empty.
    if (is_workbook_format(format)) out.box_text = reason;
    return out;
}

bool is_supported_file(std::string_view filename) {
    const std::string f = file_format(filename);
    return is_workbook_format(f) || is_delimited_format(f);
}

}  // namespace vantorel
