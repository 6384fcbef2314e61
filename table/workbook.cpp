// The workbook reader: the content decides the reader, not the file name.
#include <cstring>
#include <fstream>
#include <system_error>

#include "table/readers.h"
#include "table/source_file.h"
#include "table/workbook_readers.h"
#include "table/zip_guard.h"

namespace vantorel {

namespace {

enum class Container { Zip, Ole2, Xml2003, Other };

// Tests binary signatures first and falls back to a text search for XML. The two ZIP signatures
// are a local file header and the end record that an archive without entries starts with.
Container sniff(std::string_view head) {
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
                             head.substr(0, 4) == std::string_view("PK\x05\x06", 4)))
        return Container::Zip;
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Container::Ole2;
    if (looks_like_biff(head)) return Container::Ole2;  // a bare BIFF stream: the legacy reader
    std::string_view s = head.substr(0, 4096);
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
    // The leading '<' keeps out plain text that merely mentions the namespace. The namespace has
    // to appear within the first 4096 bytes; XML or HTML without it there ends up as Other.
    if (!s.empty() && s[0] == '<' && s.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos)
        return Container::Xml2003;
    return Container::Other;
}

const char* kNotWorkbook =
    "the file is not an Excel workbook: its content is neither xlsx (ZIP), xls (OLE2) nor Excel 2003 XML";

template <class F>
ReadResult guarded(F&& f) {
    // Turns what f throws into a failed ReadResult. bad_alloc derives from std::exception, so its
    // handler has to stay ahead of the general one to keep its own message.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ReadResult::fail("not enough memory to read the workbook");
    } catch (const std::exception& e) {
        std::string what = e.what();
        if (what.empty()) what = "unknown error";
        return ReadResult::fail("the workbook is damaged or cannot be read (" + what + ")");
    } catch (...) {
        return ReadResult::fail("the workbook is damaged or cannot be read");
    }
}

// Takes only Zip or Xml2003: read_orcus gets the kind as a single flag, so any other value would
// be read as a ZIP package. The caller has already dealt with Ole2 and Other.
ReadResult read_zip_or_xml(std::string_view bytes, Container kind, std::size_t skiprows, HeaderMode header) {
    if (kind == Container::Zip) {
        // An empty string means the archive passed; otherwise the text is the reason reported, and
        // read_orcus is not reached.
        std::string why = check_zip(bytes);
        if (!why.empty()) return ReadResult::fail(why);
    }
    return read_orcus(bytes, kind == Container::Xml2003, skiprows, header);
}

}  // namespace

ReadResult read_workbook_bytes(std::string_view bytes, std::size_t skiprows, HeaderMode header) {
    return guarded([&]() -> ReadResult {
        if (bytes.empty()) return ReadResult::fail("the file is empty");
        Container kind = sniff(bytes);
        if (kind == Container::Other) return ReadResult::fail(kNotWorkbook);
        if (kind == Container::Ole2) return read_xls_bytes(bytes, skiprows, header);
        return read_zip_or_xml(bytes, kind, skiprows, header);
    });
}

ReadResult read_workbook(const std::filesystem::path& path, std::size_t skiprows, HeaderMode header, bool utf8_option) {
    (void)utf8_option;  // see readers.h: nothing in what is read depends on it
    return guarded([&]() -> ReadResult {
        std::error_code ec;
        // The overload with an error_code reports failure through ec and returns false instead of
        // throwing.
        if (!std::filesystem::exists(path, ec)) return ReadResult::fail("cannot open the file: it does not exist");
        FileBytes f = read_file_bytes(path, ReadLimits::max_file_bytes);
        if (!f.ok) return ReadResult::fail(f.reason);
        if (f.bytes.empty()) return ReadResult::fail("the file is empty");
        // The inner call has its own guard, so a parsing exception comes back as a failed result
        // and keeps that message here.
        return read_workbook_bytes(f.bytes, skiprows, header);
    });
}

}  // namespace vantorel
