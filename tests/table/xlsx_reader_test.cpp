// The xlsx reader on packages of every shape: our own hand-made packages (make_packages.py),
// workbooks saved by XlsxWriter, LibreOffice and Gnumeric, the damaged packages that must be
// refused, and the real-world samples beside the project with the cells they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <variant>


#include "table/kinds.h"
#include "table/readers.h"
#include "table/write/write.h"
#include "table/xlsx/xml_scan.h"
#include "tests/support/realworld.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

const std::string kDir = VANTOREL_FIXTURES "/reader/xlsx/";

std::string outcome(const ReadResult& r, const std::string& path) {
    if (!r.table) {
        EXPECT_FALSE(r.reason.empty()) << path;
        return "FAIL: " + r.reason;
    }
    return dump(*r.table);
}

// Read as usual, and with the file mapped and every part inflated into a mapped temporary
// file (as files and parts over the memory budget are): both give the same.
std::string read_file(const std::string& path) {
    const std::string got = outcome(read_workbook(utf8_path(path), 0, HeaderMode::Infer), path);
    EXPECT_EQ(outcome(read_workbook(utf8_path(path), 0, HeaderMode::Infer, false, ReadMemory{0}), path), got)
        << path << " mapped";
    return got;
}

// Cells as their kind and text form: date-times as "YYYY-MM-DD HH:MM:SS", whatever the
// serial's last bits after a date-system shift.
std::string forms(const Table& t) {
    std::string out;
    for (std::size_t c = 0; c < t.cols(); ++c) out += (c ? " | " : "") + t.names()[c];
    out += "\n";
    char scratch[kTextFormMax];
    for (std::size_t r = 0; r < t.rows(); ++r) {
        for (std::size_t c = 0; c < t.cols(); ++c) {
            const CellView v = t.cell(r, c);
            const char* mark = v.kind == CellKind::DateTime ? "D:" : v.kind == CellKind::Number ? "N:"
                             : v.kind == CellKind::Boolean ? "B:" : v.kind == CellKind::Missing ? "-" : "T:";
            out += std::string(c ? " | " : "") + mark + std::string(text_form(v, scratch));
        }
        out += "\n";
    }
    return out;
}

}  // namespace

// Packages made by hand, one kind of writer's habit each.
TEST(XlsxReader, PackagesOfEveryShape) {
    const std::string plain = "编号 | 名称\nN:1 | T:甲\nN:2 | T:乙\n";
    struct Case {
        const char* file;
        std::string want;
    };
    const Case cases[] = {
        // x: and s3: prefixes on every element; date1904="true"
        {"prefixed.xlsx", "名称 | 日期\nT:富文本 | D:1462\n"},
        {"strict.xlsx", plain},
        // backslashes, other case, absolute targets, "./" and "../"
        {"part-names.xlsx", plain},
        // no package relationships: the content types name the workbook
        {"content-types-only.xlsx", "列\nN:7\n"},
        // a Choice not understood gives way to the Fallback (rows, number formats, sheets);
        // a Choice needing only the main namespace is taken
        {"alternate-content.xlsx", "值\nD:1\nN:3\n"},
        // empty items and runs are empty (never the string before), phonetic runs left out,
        // plain text before runs, CDATA, _xHHHH_ escapes, entities, inline strings
        {"strings.xlsx",
         "文本 | 0\n- | N:1\n- | N:2\n- | N:3\n- | N:4\nT:豊田 | N:5\nT:tvalrval1rval2 | N:6\nT:<a> & b | N:7\n"
         "T:aBc_x0041_😀 | N:8\nT:x & 中 <y> | N:9\nT:Hello CDATA | N:10\nT:inline | N:11\nT:s1 | N:12\n"},
        // 1904: a dated number moves by 1462 days, an ISO date does not; errors are missing;
        // array and shared formulas give their cached values, a formula without one is missing
        {"kinds-1904.xlsx", "a | b\nD:44051.5 | D:44051.5\n- | B:True\nN:3 | N:45\n- | T:txt\n"},
        // dates: locale prefixes, CJK literals, elapsed time, built-ins 22, 31, 57, 45;
        // not dates: 0.00, "yy" in quotes, @, id 14 redefined as 0.0, General, a dxf's format
        {"date-formats.xlsx",
         "f164 | f165 | f166 | f167 | f168 | f169 | f170 | f14 | f22 | f31 | f57 | f45 | f49 | f0 | f171\n"
         "D:44051.25 | D:44051.25 | D:44051.25 | D:44051.25 | N:44051.25 | N:44051.25 | N:44051.25 | N:44051.25 | "
         "D:44051.25 | D:44051.25 | D:44051.25 | D:44051.25 | N:44051.25 | N:44051.25 | N:44051.25\n"},
        // the styles found however they are named, or dates would come out as plain numbers
        {"styles-strict.xlsx", "d\nD:44051\n"},
        {"styles-case.xlsx", "d\nD:44051\n"},
        {"styles-absolute.xlsx", "d\nD:44051\n"},
        {"styles-no-relationship.xlsx", "d\nD:44051\n"},
        {"stored.xlsx", plain},
        {"descriptors.xlsx", plain},
        {"zip64.xlsx", plain},
    };
    for (const auto& c : cases) EXPECT_EQ(read_file(kDir + c.file), c.want) << c.file;
}

// Parts read as an XML processor reads them: line ends, namespaces, elements that close
// themselves, UTF-16 and declared encodings; protection alone is no reason to refuse.
TEST(XlsxReader, PartsReadAsXml) {
    auto raw = [](const char* file) {
        ReadResult r = read_workbook(utf8_path(kDir + file), 0, HeaderMode::None);
        return r.table ? dump(*r.table) : "FAIL: " + r.reason;
    };
    // CR LF and a lone CR are LF; &#13;, &#xD; and _x000D_ stay CR.
    const std::string ends = "0\nT:一\n二\nT:lone\ncr\nT:ref\r\rcr\nT:esc\rcr\nT:run\n\nend\nT:in\nline\n\nT:f\nv\n";
    EXPECT_EQ(raw("line-ends.xlsx"), ends);
    EXPECT_EQ(raw("line-ends-stored.xlsx"), ends);  // stored parts are not changed in place
    // Only SpreadsheetML's own elements and attributes count, under any prefix.
    EXPECT_EQ(raw("namespaces.xlsx"), "0 | 1\nT:甲 | T:乙\nD:45513 | N:5\nT:内 | -\n");
    EXPECT_EQ(read_file(kDir + "own-namespace.xlsx"), "编号 | 名称\nN:1 | T:甲\nN:2 | T:乙\n");
    EXPECT_EQ(raw("self-closing.xlsx"), "0 | 1\nT:h | -\n- | N:2\n");
    EXPECT_EQ(raw("empty-sheet-data.xlsx"), "FAIL: 第一个工作表为空");
    EXPECT_EQ(raw("empty-worksheet.xlsx"), "FAIL: 第一个工作表为空");
    // Every part of a LibreOffice workbook in UTF-16 reads as the workbook itself.
    EXPECT_EQ(raw("utf16-parts.xlsx"), raw("../lo_people.xlsx"));
    // UTF-16 named over UTF-8 bytes, and other encodings over ASCII bytes, read alike.
    EXPECT_EQ(raw("encoding-declared.xlsx"), "0 | 1\nT:a | T:a\nN:1 | T:a\nN:2 | T:a\n");
    EXPECT_EQ(raw("encoding-latin1.xlsx"), "FAIL: 工作簿的部件 xl/sharedStrings.xml 无法读取：XML 声明使用 ISO-8859-1 "
                                           "编码，无法读取（只能读取 UTF-8 或 UTF-16 编码的 XML）");
    EXPECT_EQ(read_file(kDir + "protected.xlsx"), "编号 | 名称\nN:1 | T:甲\nN:2 | T:乙\n");
}

// Line ends come out the same whatever pieces the part is given in; UTF-16 of both byte
// orders, with and without the mark, gives the same text; what cannot be text is refused.
TEST(XlsxReader, PartTextInPiecesAndEncodings) {
    const std::string in = "<a>\r\r\nx\r\ny\rz\n\r</a>\r";
    const std::string want = "<a>\n\nx\ny\nz\n\n</a>\n";
    for (std::size_t cut1 = 0; cut1 <= in.size(); ++cut1)
        for (std::size_t cut2 = cut1; cut2 <= in.size(); ++cut2) {
            std::string buf = in, out;
            XmlLineEnds ends;
            for (auto [b, e] : {std::pair{std::size_t{0}, cut1}, {cut1, cut2}, {cut2, in.size()}}) {
                const std::size_t n = ends.apply(buf.data() + b, e - b, buf.data() + b);  // in place
                out.append(buf, b, n);
            }
            EXPECT_EQ(out, want) << cut1 << " " << cut2;
        }

    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<t>中\U00020000\r\n</t>";
    std::string le, be;
    for (char16_t c : text) {
        le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8), be += static_cast<char>(c & 0xFF);
    }
    for (const std::string& bytes : {le, be, "\xFF\xFE" + le, "\xFE\xFF" + be}) {
        std::string owned, why;
        std::string_view out;
        ASSERT_TRUE(xml_part_text(bytes, owned, out, why)) << why;
        EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<t>中\xF0\xA0\x80\x80\n</t>");
    }
    struct Bad {
        std::string bytes, why;
    };
    const Bad bad[] = {
        {"\xFF\xFE<\0a\0>", "XML 使用 UTF-16 编码，但字节数为奇数（文件被截断或已损坏）"},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8), "XML 使用 UTF-32 编码，无法读取（只能读取 UTF-8 或 UTF-16 编码的 XML）"},
        {"<?xml version='1.0' encoding='GB2312'?><a>\xD6\xD0</a>",
         "XML 声明使用 GB2312 编码，无法读取（只能读取 UTF-8 或 UTF-16 编码的 XML）"},
    };
    for (const auto& b : bad) {
        std::string owned, why;
        std::string_view out;
        EXPECT_FALSE(xml_part_text(b.bytes, owned, out, why));
        EXPECT_EQ(why, b.why);
    }
    // An unpaired surrogate becomes U+FFFD; Excel's CR LF after the declaration needs no copy.
    std::string owned, why;
    std::string_view out;
    ASSERT_TRUE(xml_part_text(std::string("\xFF\xFE<\0\x00\xD8>\0", 8), owned, out, why));
    EXPECT_EQ(out, "<\xEF\xBF\xBD>");
    const std::string excel = "<?xml version=\"1.0\"?>\r\n<a>x</a>";
    ASSERT_TRUE(xml_part_text(excel, owned, out, why));
    EXPECT_TRUE(out.data() == excel.data());
}

// A damaged package never gives part of a table: the reason says the workbook is damaged or
// incomplete and names the part.
TEST(XlsxReader, DamagedPackagesAreRefused) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"damaged-sheet-cut.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的 XML 不完整"},
        {"damaged-sst-cut.xlsx", "工作簿已损坏或不完整：xl/sharedStrings.xml 的 XML 不完整"},
        {"damaged-sst-index.xlsx", "工作簿已损坏：xl/worksheets/sheet1.xml 第 3 行第 2 列引用的共享字符串不存在"},
        {"damaged-crc.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的 CRC 校验不符"},
        {"damaged-crc-field.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的 CRC 校验不符"},
        {"damaged-size-larger.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的压缩数据损坏或大小与记录不符"},
        {"damaged-size-smaller.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的压缩数据损坏或大小与记录不符"},
        {"damaged-size-bomb.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 声明的大小超出其数据所能容纳的"},
        {"damaged-local-header.xlsx", "工作簿已损坏或不完整：xl/worksheets/sheet1.xml 的大小或校验值在本地文件头与目录中不一致"},
        {"damaged-rels-crc.xlsx", "工作簿已损坏或不完整：_rels/.rels 的 CRC 校验不符"},
        {"damaged-no-sheet.xlsx", "工作簿已损坏或不完整：缺少第一个工作表的部件 xl/worksheets/sheet1.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_file(kDir + c.file), std::string("FAIL: ") + c.reason) << c.file;

    // The same package cut anywhere: refused every time, never a part of the table.
    std::ifstream in(kDir + "strict.xlsx", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(whole.size(), 1000u);
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        ReadResult r = read_workbook_bytes(std::string_view(whole).substr(0, n), 0, HeaderMode::Infer);
        EXPECT_FALSE(r.table) << n;
        EXPECT_FALSE(r.reason.empty()) << n;
    }
}

// One workbook (1904 dates in several formats, rich strings, booleans) as three programs save it.
// Each cell shows the class of its format: dates, a date-time, an elapsed time ([h]:mm, the
// day count as it stands: no 1904 shift) and a time of day.
TEST(XlsxReader, SameWorkbookFromThreeProducers) {
    const std::string rows =
        "T:甲乙1丙 | D:2020-08-09 | D:2020-08-09 | D:2020-08-09 | D:2020-08-09 12:30:00 | "
        "D:1022172:30:00 | N:1.5 | D:2020-08-09 | B:True\n"
        "T:甲乙2丙 | D:2020-08-10 | D:2020-08-10 | D:2020-08-10 | D:2020-08-10 12:30:00 | "
        "D:1022196:30:00 | N:3 | D:2020-08-10 | B:False\n"
        "T:_x0041_ 下划线 | D:18:00:00 | - | - | - | - | - | - | -\n";
    for (const char* file : {"xw_dates_1904.xlsx", "lo_dates_1904.xlsx", "gn_dates_1904.xlsx"}) {
        ReadResult r = read_workbook(utf8_path(kDir + file), 0, HeaderMode::Infer);
        ASSERT_TRUE(r.table) << file << ": " << r.reason;
        EXPECT_EQ(forms(*r.table), "名称 | 日期 | 中文日期 | 长日期 | 日期时间 | 时长 | 小数 | 内置 | 是否\n" + rows) << file;
    }
}

// A date-time read from a workbook is written to an xlsx output as a date with a date format:
// read back, every cell has its kind and text form again.
TEST(XlsxReader, DatesStayDatesThroughXlsxOutput) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantorel_xlsx_dates_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    for (const char* file : {"xw_dates_1904.xlsx", "lo_dates_1904.xlsx", "gn_dates_1904.xlsx", "date-formats.xlsx",
                             "kinds-1904.xlsx", "prefixed.xlsx", "alternate-content.xlsx", "styles-strict.xlsx",
                             "styles-case.xlsx", "styles-absolute.xlsx", "styles-no-relationship.xlsx"}) {
        ReadResult in = read_workbook(utf8_path(kDir + file), 0, HeaderMode::Infer);
        ASSERT_TRUE(in.table) << file << ": " << in.reason;
        const auto out = dir / "out.xlsx";
        const WriteResult w = write_table(WritePlan::of(*in.table), OutFormat::Xlsx, out);
        ASSERT_TRUE(w.ok()) << file << ": " << w.error;
        ReadResult back = read_workbook(out, 0, HeaderMode::Infer);
        ASSERT_TRUE(back.table) << file << ": " << back.reason;
        EXPECT_EQ(forms(*back.table), forms(*in.table)) << file;
    }
    std::filesystem::remove_all(dir);
}

// ---- The real-world samples beside the project, against the cells they must give ----

TEST(XlsxReader, RealWorldSamples) {
    const std::filesystem::path root = vantorel::testing::realworld_root();
    const auto all = vantorel::testing::realworld_expected();
    if (!all) GTEST_SKIP() << "no real-world samples at " << root.string();
    int checked = 0;
    for (const auto& [name, want] : all->object()) {
        const std::filesystem::path file = root / name;
        std::ifstream f(file, std::ios::binary);
        char magic[2] = {};
        f.read(magic, 2);
        if (name.rfind("sheets/", 0) != 0 || std::string(magic, 2) != "PK") continue;  // xlsx packages only
        ++checked;
        ReadResult r = read_workbook(file, 0, HeaderMode::None);
        ASSERT_TRUE(r.table) << name << ": " << r.reason;
        const auto& entry = want.object();
        if (!entry.count("rows")) continue;  // only "read"
        EXPECT_EQ(vantorel::testing::compare_rows(*r.table, entry.at("rows").list()), "") << name;
    }
    EXPECT_GE(checked, 9);
}

// The temporary file behind a part over the budget has no name in any folder once it is made
// (POSIX), and none after it is let go (everywhere): a killed run leaves nothing behind.
TEST(XlsxReader, APartsTemporaryFileLeavesNothingBehind) {
    const auto parts = [] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            n += e.path().filename().string().rfind("vantorel-part-", 0) == 0;
        return n;
    };
    const std::size_t before = parts();
    std::string why;
    {
        SourceBytes b = SourceBytes::temporary(3 << 20, why);
        ASSERT_EQ(b.size(), std::size_t{3} << 20) << why;
        std::memset(b.data(), 'x', b.size());
        EXPECT_EQ(b.data()[b.size() - 1], 'x');
#if !defined(_WIN32)
        EXPECT_EQ(parts(), before);
#endif
    }
    EXPECT_EQ(parts(), before);
}

// ---- A worksheet read in pieces of rows ----

namespace {

// The rows of a dump, without its line of names.
std::string dump_rows(const Table& t) {
    std::size_t names = 1;  // a name may hold a line break
    for (const auto& n : t.names()) names += n.size() + 3;
    return dump(t).substr(names - (t.cols() ? 3 : 0));
}

// Reads `file` in pieces with `memory` and compares with the whole read: the read gives the
// same names, row count or refusal; the pieces, one after the other, give the same cells; a
// row asked for again reads from the start. Gives whether the sheet was read in pieces.
bool pieces_match_whole(const std::filesystem::path& file, std::size_t skip, HeaderMode header, ReadMemory memory) {
    const std::string what = file.filename().string() + " skip " + std::to_string(skip) + " cells " +
                             std::to_string(memory.piece_cells);
    SCOPED_TRACE(what);
    ReadResult whole = read_workbook(file, skip, header);
    ReadResult read = read_workbook(file, skip, header, false, memory);
    if (!whole.table) {
        EXPECT_FALSE(read.table);
        EXPECT_EQ(read.reason, whole.reason);
        return false;
    }
    if (!read.table) {
        ADD_FAILURE() << read.reason;
        return false;
    }
    EXPECT_EQ(read.table->names(), whole.table->names());
    EXPECT_EQ(read.table->rows(), whole.table->rows());
    if (!read.in_pieces) {  // read whole after all (rows out of order)
        EXPECT_EQ(dump(*read.table), dump(*whole.table));
        return false;
    }
    std::size_t name_bytes = 0;  // the read holds its names and nothing else
    for (const auto& n : read.table->names()) name_bytes += n.capacity();
    EXPECT_LE(read.table->memory_bytes(), name_bytes + 64);
    WorkbookPieces pieces(file, skip, header, read.table->cols(), memory);
    std::string got;
    const std::size_t rows = read.table->rows();
    for (std::size_t row = 0; row < rows;) {
        ReadResult p = pieces.piece(row);
        if (!p.table || p.table->rows() == 0) {
            ADD_FAILURE() << "no piece at row " << row << ": " << p.reason;
            return true;
        }
        EXPECT_EQ(p.table->names(), whole.table->names());
        got += dump_rows(*p.table);
        row += p.table->rows();
    }
    EXPECT_EQ(got, dump_rows(*whole.table));
    ReadResult past = pieces.piece(rows);
    EXPECT_TRUE(past.table && past.table->rows() == 0) << past.reason;
    if (rows > 2) {  // back to an earlier row
        ReadResult again = pieces.piece(1);
        EXPECT_TRUE(again.table && again.table->rows() > 0) << again.reason;
        if (again.table && again.table->rows() > 0)
            for (std::size_t c = 0; c < whole.table->cols(); ++c) {
                char a[kTextFormMax], b[kTextFormMax];
                EXPECT_EQ(text_form(again.table->cell(0, c), a), text_form(whole.table->cell(1, c), b));
            }
    }
    std::size_t rows_now = 0, width_now = 0;
    std::string why;
    EXPECT_TRUE(pieces.finish(rows_now, width_now, why)) << why;
    EXPECT_EQ(rows_now, rows);
    EXPECT_EQ(width_now, read.table->cols());
    EXPECT_FALSE(pieces.changed());
    return true;
}

}  // namespace

// Every workbook of the fixtures (and the real-world samples): read in pieces of one cell, of
// a few, and of many, with and without skipped rows and a header row, it gives what the whole
// read gives. A sheet whose rows go back is read whole; cells out of order inside a row, a row
// split over two row elements and a cell given twice are read in pieces.
TEST(XlsxReader, PiecesGiveTheWholeRead) {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"/reader", "/reader/xlsx", "/reader/rows", "/reader/crypt"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(VANTOREL_FIXTURES) + dir))
            if (e.path().extension() == ".xlsx" || e.path().extension() == ".xlsm") files.push_back(e.path());
    const std::filesystem::path root = vantorel::testing::realworld_root();
    if (std::filesystem::exists(root / "sheets"))
        for (const auto& e : std::filesystem::directory_iterator(root / "sheets"))
            if (e.path().extension() == ".xlsx") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    std::map<std::string, bool> in_pieces;
    for (const auto& file : files)
        for (std::size_t cells : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 18}) {
            ReadMemory m;
            m.pieces_from = 0;
            m.piece_cells = cells;
            in_pieces[file.filename().string()] = pieces_match_whole(file, 0, HeaderMode::Infer, m);
            pieces_match_whole(file, 3, HeaderMode::Infer, m);
            pieces_match_whole(file, 0, HeaderMode::None, m);
        }
    EXPECT_TRUE(in_pieces["orders.xlsx"]);
    EXPECT_TRUE(in_pieces["orders_inline_1904.xlsx"]);
    EXPECT_TRUE(in_pieces["orders_unordered.xlsx"]);
    EXPECT_FALSE(in_pieces["orders_back.xlsx"]);
}

// A sheet that changed after its read: a value beyond the width read, fewer rows or fewer
// columns, found as the pieces are read or at the end.
TEST(XlsxReader, PiecesOfAChangedSheetSaySo) {
    const std::string dir = VANTOREL_FIXTURES "/reader/rows/";
    ReadMemory m;
    m.pieces_from = 0;
    m.piece_cells = 64;
    ReadResult read = read_workbook(utf8_path(dir + "orders.xlsx"), 0, HeaderMode::Infer, false, m);
    ASSERT_TRUE(read.table && read.in_pieces) << read.reason;
    const std::size_t rows = read.table->rows(), width = read.table->cols();
    struct Case {
        const char* file;
        bool changed;  // found as the rows are read
        std::size_t rows_now, width_now;
    };
    for (const Case& c : {Case{"orders_wider.xlsx", true, rows, width + 1}, Case{"orders_more.xlsx", false, rows + 1, width},
                          Case{"orders_narrower.xlsx", false, rows, width - 1}}) {
        SCOPED_TRACE(c.file);
        WorkbookPieces pieces(utf8_path(dir + c.file), 0, HeaderMode::Infer, width, m);
        for (std::size_t row = 0; row < rows;) {
            ReadResult p = pieces.piece(row);
            ASSERT_TRUE(p.table && p.table->rows() > 0) << p.reason;
            row += p.table->rows();
        }
        EXPECT_EQ(pieces.changed(), c.changed);
        std::size_t rows_now = 0, width_now = 0;
        std::string why;
        ASSERT_TRUE(pieces.finish(rows_now, width_now, why)) << why;
        EXPECT_EQ(rows_now, c.rows_now);
        EXPECT_EQ(width_now, c.width_now);
    }
    WorkbookPieces gone(utf8_path(dir + "no-such.xlsx"), 0, HeaderMode::Infer, width, m);
    ReadResult p = gone.piece(0);
    EXPECT_FALSE(p.table);
    EXPECT_EQ(p.reason, "无法打开文件：文件不存在");
}
