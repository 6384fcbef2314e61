// The workbook reader: the content decides the reader, not the file name.
#include <cstring>
#include <fstream>
#include <system_error>

#include "table/heartbeat.h"
#include "table/readers.h"
#include "table/source_file.h"
#include "table/workbook/workbook_readers.h"

namespace vantorel {

namespace {

enum class Container { Zip, Ole2, Xml2003, Other };

// The order matters: binary signatures are tested on the untouched bytes, and only then is the
// head treated as text, narrowed from UTF-16 if need be.
Container sniff(std::string_view head) {
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
                             head.substr(0, 4) == std::string_view("PK\x05\x06", 4)))
        return Container::Zip;
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Container::Ole2;
    if (looks_like_biff(head)) return Container::Ole2;  // a bare BIFF stream: the legacy reader
    std::string_view s = head.substr(0, 4096);
    // XML in UTF-16: its ASCII characters are enough to know the kind.
    std::string narrow;
    // Either a byte order mark or a '<' paired with a zero byte tells the byte order, so UTF-16
    // without a mark is recognised too.
    const bool le = s.size() >= 4 && ((s[0] == '\xFF' && s[1] == '\xFE') || (s[0] == '<' && s[1] == 0));
    const bool be = s.size() >= 4 && ((s[0] == '\xFE' && s[1] == '\xFF') || (s[0] == 0 && s[1] == '<'));
    if (le || be) {
        // Starts at 2 to skip a byte order mark, at 0 when the text opens with '<'. A unit is kept
        // only if its high byte is zero: FF FE 3C 00 3F 00 gives "<?", and other characters are
        // dropped.
        for (std::size_t i = 2 * (s[0] != '<' && s[1] != '<'); i + 1 < s.size(); i += 2)
            if (s[i + (le ? 1 : 0)] == 0) narrow += s[i + (le ? 0 : 1)];
        // s now views narrow, which is why narrow is declared outside this block.
        s = narrow;
    }
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) s.remove_prefix(1);
    if (!s.empty() && s[0] == '<' && s.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos)
        return Container::Xml2003;
    return Container::Other;
}

const char* kNotWorkbook = "文件不是 Excel 工作簿：内容既不是 xlsx（ZIP）、xls（OLE2），也不是 Excel 2003 XML";

template <class F>
ReadResult guarded(F&& f) {
    try {
        return f();
    } catch (const StepAbandoned&) {
        // Rethrown so that it reaches the caller instead of becoming a failed read; this handler
        // must precede the catch-all below. It passes through both guards when read_workbook calls
        // read_workbook_bytes.
        throw;
    } catch (const std::bad_alloc&) {
        return ReadResult::fail("内存不足，无法读取工作簿");
    } catch (const std::exception& e) {
        std::string what = e.what();
        if (what.empty()) what = "未知错误";
        return ReadResult::fail("工作簿已损坏或无法读取（" + what + "）");
    } catch (...) {
        return ReadResult::fail("工作簿已损坏或无法读取");
    }
}

}  // namespace

ReadResult read_workbook_bytes(std::string_view bytes, std::size_t skiprows, HeaderMode header, ReadMemory memory) {
    return guarded([&]() -> ReadResult {
        if (bytes.empty()) return ReadResult::fail("文件为空");
        Container kind = sniff(bytes);
        if (kind == Container::Other) return ReadResult::fail(kNotWorkbook);
        if (kind == Container::Ole2) return read_xls_bytes(bytes, skiprows, header);
        if (kind == Container::Zip) return read_xlsx(bytes, skiprows, header, memory);
        // Only Xml2003 is left here, so a new Container value needs its own branch above.
        return read_xml2003(bytes, skiprows, header);
    });
}

ReadResult read_workbook(const std::filesystem::path& path, std::size_t skiprows, HeaderMode header, bool utf8_option,
                         ReadMemory memory) {
    (void)utf8_option;  // see readers.h: nothing in what is read depends on it
    return guarded([&]() -> ReadResult {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return ReadResult::fail("无法打开文件：文件不存在");
        // memory is used twice: map_from goes to the file access here, and the whole of it goes on
        // to read_workbook_bytes, which hands it to the xlsx reader alone. f lives until that call
        // has returned.
        FileBytes f = read_or_map_file_bytes(path, ReadLimits::max_file_bytes, memory.map_from);
        if (!f.ok) return ReadResult::fail(f.reason);
        if (f.bytes.empty()) return ReadResult::fail("文件为空");
        return read_workbook_bytes(f.bytes, skiprows, header, memory);
    });
}

}  // namespace vantorel
