// Fuzzes the workbook reader. The low two bits of the first byte choose what the rest is:
//  0: a whole workbook file (content sniffing, the ZIP package, every xlsx part, the OLE2
//     container and BIFF records of legacy xls, the Excel 2003 XML reader);
//  1: a worksheet part for the sheet scanner alone;
//  2: one part of an otherwise sound xlsx package (bits 4-6 choose which), stored with a right
//     CRC, so that the parsers of every part see the input past the package checks;
//  3: an XML document written out in UTF-16 (bit 4: big-endian, bit 5: with byte-order mark):
//     each byte is one code unit, and 0xFF takes the next two bytes as one unit (surrogates,
//     CJK). Bits 6-7: the whole file (Excel 2003 XML), or the workbook, shared strings or
//     worksheet part of a package.
// Bit 2 sets the header mode, bit 3 one row to skip. Whole workbooks and parts are also read in
// pieces of rows (bit 6: pieces of eight cells, else of one) against the whole read.
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "table/readers.h"
#include "table/workbook/workbook_cells.h"
#include "table/xlsx/xlsx_sheet.h"
#include "table/xlsx/zip_reader.h"

using namespace vantorel;

namespace {

void le(std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A ZIP archive of stored entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
    std::string out, dir;
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = zip_crc32(data), offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        le(out, 0x04034b50, 4), le(out, 20, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0, 4);
        le(out, crc, 4), le(out, size, 4), le(out, size, 4), le(out, static_cast<std::uint32_t>(name.size()), 2), le(out, 0, 2);
        out += name;
        out.append(data);
        le(dir, 0x02014b50, 4), le(dir, 20, 2), le(dir, 20, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 4);
        le(dir, crc, 4), le(dir, size, 4), le(dir, size, 4), le(dir, static_cast<std::uint32_t>(name.size()), 2);
        le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 4), le(dir, offset, 4);
        dir += name;
    }
    const auto cd = static_cast<std::uint32_t>(out.size());
    out += dir;
    le(out, 0x06054b50, 4), le(out, 0, 4), le(out, static_cast<std::uint32_t>(entries.size()), 2);
    le(out, static_cast<std::uint32_t>(entries.size()), 2), le(out, static_cast<std::uint32_t>(dir.size()), 4), le(out, cd, 4), le(out, 0, 2);
    return out;
}

const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string package_with(unsigned which, std::string_view part) {
    const std::string rels = std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRel +
                             "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string wb_rels = std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRel +
                                "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                kRel + "sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
                                kRel + "styles\" Target=\"styles.xml\"/></Relationships>";
    std::vector<std::pair<std::string, std::string_view>> e = {
        {"_rels/.rels", rels},
        {"xl/workbook.xml", "<workbook><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", wb_rels},
        {"xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><t>b</t></si></sst>"},
        {"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>2</v></c></row>"
         "<row><c t=\"s\"><v>1</v></c><c><v>3</v></c></row></sheetData></worksheet>"},
        {"[Content_Types].xml", "<Types/>"},
    };
    e[which % e.size()].second = part;
    return stored_zip(e);
}

bool same_cell(const CellView& a, const CellView& b) {
    return a.kind == b.kind && a.text == b.text && a.boolean == b.boolean &&
           std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
}

// Read a few cells at a time, the workbook gives what the whole read `whole` gave: the same
// reason, or the same names and row count and, piece after piece from a file, the same cells.
void check_pieces(const std::string& bytes, std::size_t skip, HeaderMode header, const ReadResult& whole,
                  std::size_t cells) {
    ReadMemory memory;
    memory.pieces_from = 0;
    memory.piece_cells = cells;
    ReadResult s = read_workbook_bytes(bytes, skip, header, memory);
    if (whole.ok() != s.ok() || whole.reason != s.reason) std::abort();
    if (!s.table) return;
    if (whole.table->names() != s.table->names() || whole.table->rows() != s.table->rows()) std::abort();
    if (!s.in_pieces) return;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vantorel-fuzz-pieces-" + std::to_string(std::random_device{}()));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return;
    }
    const Table& t = *whole.table;
    WorkbookPieces pieces(file, skip, header, t.cols(), memory);
    for (std::size_t row = 0; row < t.rows();) {
        ReadResult p = pieces.piece(row);
        if (!p.table || p.table->rows() == 0 || p.table->names() != t.names()) std::abort();
        for (std::size_t r = 0; r < p.table->rows(); ++r)
            for (std::size_t c = 0; c < t.cols(); ++c)
                if (!same_cell(p.table->cell(r, c), t.cell(row + r, c))) std::abort();
        row += p.table->rows();
    }
    std::size_t rows = 0, width = 0;
    std::string why;
    if (!pieces.finish(rows, width, why) || rows != t.rows() || width != t.cols() || pieces.changed()) std::abort();
    std::filesystem::remove(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const HeaderMode header = data[0] & 4 ? HeaderMode::None : HeaderMode::Infer;
    const std::size_t skip = (data[0] >> 3) & 1;
    const unsigned mode = data[0] & 3;
    if (mode == 3) {
        const bool big = data[0] & 16;
        std::string u16 = data[0] & 32 ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (std::size_t i = 0; i < rest.size(); ++i) {
            unsigned unit = static_cast<unsigned char>(rest[i]);
            if (unit == 0xFF && i + 2 < rest.size()) {
                unit = static_cast<unsigned char>(rest[i + 1]) << 8 | static_cast<unsigned char>(rest[i + 2]);
                i += 2;
            }
            const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
            u16 += big ? hi : lo;
            u16 += big ? lo : hi;
        }
        static const unsigned parts[] = {0, 1, 3, 5};
        const unsigned target = data[0] >> 6;
        const std::string bytes = target == 0 ? u16 : package_with(parts[target], u16);
        ReadResult r = read_workbook_bytes(bytes, skip, header);
        if (!r.table && r.reason.empty()) std::abort();
        return 0;
    }
    if (mode == 0 || mode == 2) {
        const std::string bytes = mode == 0 ? std::string(rest) : package_with((data[0] >> 4) & 7, rest);
        ReadResult r = read_workbook_bytes(bytes, skip, header);
        if (!r.table && r.reason.empty()) std::abort();
        check_pieces(bytes, skip, header, r, 1 + (data[0] & 0x40 ? 7u : 0u));
        if (data[0] & 0x80) {
            // Every part inflated into a mapped temporary file gives the same.
            ReadResult s = read_workbook_bytes(bytes, skip, header, ReadMemory{0});
            if (r.ok() != s.ok() || r.reason != s.reason) std::abort();
            if (r.table) {
                if (r.table->names() != s.table->names() || r.table->rows() != s.table->rows()) std::abort();
                for (std::size_t row = 0; row < r.table->rows(); ++row)
                    for (std::size_t c = 0; c < r.table->cols(); ++c) {
                        if (!same_cell(r.table->cell(row, c), s.table->cell(row, c))) std::abort();
                    }
            }
        }
        return 0;
    }
    SheetCells cells;
    std::string error;
    const std::string shared[] = {"a", "中文", ""};
    auto lookup = [&](std::size_t i, std::string_view& s) {
        if (i >= 3) return false;
        s = shared[i];
        return true;
    };
    if (scan_sheet_xml(rest, lookup, cells, error)) {
        cells.date_formats = {FormatClass::Number, FormatClass::DateTime};
        cells.date_shift = data[0] & 16 ? 1462.0 : 0.0;
        ReadResult r = cells.build(skip, header);
        if (!r.table && r.reason.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
