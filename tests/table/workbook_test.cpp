#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <fstream>
#include <iterator>

#include "table/readers.h"
#include "table/workbook/workbook_cells.h"
#include "table/xlsx/xlsx_sheet.h"
#include "table/write/zip_writer.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

const std::string kDir = VANTOREL_FIXTURES "/reader/";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_wb(const std::string& file, std::size_t skip = 0, HeaderMode header = HeaderMode::Infer) {
    ReadResult r = read_workbook(utf8_path(kDir + file), skip, header);
    if (!r.table) {
        EXPECT_FALSE(r.reason.empty());
        return "FAIL: " + r.reason;
    }
    return dump(*r.table);
}

std::string read_bytes(std::string_view bytes) {
    ReadResult r = read_workbook_bytes(bytes, 0, HeaderMode::Infer);
    if (!r.table) {
        EXPECT_FALSE(r.reason.empty());
        return "FAIL: " + r.reason;
    }
    return dump(*r.table);
}

// A workbook package of one sheet and its shared strings, written by our own ZIP writer.
std::string xlsx_package(const std::string& sheet, const std::string& shared) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return std::string();
    ZipWriter zip(f);
    const bool ok =
        zip.add("_rels/.rels",
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)", 1) &&
        zip.add("xl/workbook.xml",
                R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)", 1) &&
        zip.add("xl/_rels/workbook.xml.rels",
                R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)", 1) &&
        zip.add("xl/sharedStrings.xml", shared, 1) &&
        zip.add("xl/worksheets/sheet1.xml", sheet, 1) && zip.finish();
    EXPECT_TRUE(ok);
    std::string bytes;
    std::rewind(f);
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// 2020-08-08 is serial 44051; 1999-12-31 13:45:30 is 36525.573263888...
const std::string kHead = "身份证号 | 编码 | 姓名 | 日期 | 金额 | 合计 | 错误 | 是否\n";

}  // namespace

// The first worksheet of workbooks written by other programs, cell for cell: long IDs and
// leading zeros as text, Chinese text, dates from date formats, cached formula results,
// an error result as missing, booleans.
TEST(Workbook, FixturesFromOtherPrograms) {
    const std::string lo = kHead +
        "T:11010519491231002X | T:007 | T:张三 | D:44051 | N:12.5 | N:25 | - | B:True\n"
        "T:440305198802150034 | T:0123 | T:李四 | D:36525.5732638889 | N:100 | N:200 | - | B:False\n"
        "T:510104200001010016 | T:0000 | T:王五,北京 | D:44198 | N:-3.25 | N:-6.5 | - | B:True\n";
    EXPECT_EQ(read_wb("lo_people.xlsx"), lo);
    EXPECT_EQ(read_wb("lo_people_xlsx_inside.xls"), lo);  // the content decides, not the name
    // openpyxl writes inline strings, absolute part names and formulas without results.
    EXPECT_EQ(read_wb("openpyxl_people.xlsx"),
              kHead +
                  "T:11010519491231002X | T:007 | T:张三 | D:44051 | N:12.5 | - | - | B:True\n"
                  "T:440305198802150034 | T:0123 | T:李四 | D:36525.57326388889 | N:100 | - | - | B:False\n"
                  "T:510104200001010016 | T:0000 | T:王五,北京 | D:44198 | N:-3.25 | - | - | B:True\n");
    // Legacy xls: dates come as seconds, so the serial is the exact one of 13:45:30.
    EXPECT_EQ(read_wb("lo_people.xls"),
              kHead +
                  "T:11010519491231002X | T:007 | T:张三 | D:44051 | N:12.5 | N:25 | - | B:True\n"
                  "T:440305198802150034 | T:0123 | T:李四 | D:36525.57326388889 | N:100 | N:200 | - | B:False\n"
                  "T:510104200001010016 | T:0000 | T:王五,北京 | D:44198 | N:-3.25 | N:-6.5 | - | B:True\n");
    // Excel 2003 XML (hand-written: LibreOffice here cannot export it).
    EXPECT_EQ(read_wb("hand_people_2003.xml"),
              "身份证号 | 编码 | 日期 | 金额 | 是否 | 错误\n"
              "T:11010519491231002X | T:007 | D:44051 | N:12.5 | B:True | -\n"
              "T:440305198802150034 | T:0123 | D:36525.57326388889 | N:100 | B:False | -\n");
}

// Excel 2003 XML by LibreOffice; as Excel saves it (CR LF line ends); in UTF-16 of both byte
// orders, with and without the mark; with elements of other namespaces named Row, Cell, Data
// and Comment in the worksheet. All give the same cells.
TEST(Workbook, Excel2003XmlLineEndsEncodingsNamespaces) {
    const std::string want = "名称 | 说明 | 数量\nT:甲 | T:第一行\n第二行 | N:1\nT:乙 | T:单独\nCR | N:2\n";
    for (const char* f : {"lo_2003.xml", "lo_2003_crlf.xml", "lo_2003_utf16le.xml", "lo_2003_utf16be.xml",
                          "lo_2003_namespaces.xml"})
        EXPECT_EQ(read_wb(f), want) << f;
}

TEST(Workbook, SkipRowsAndHeaderModes) {
    // Header-row number 3: two rows passed over, the third names the columns.
    EXPECT_EQ(read_wb("lo_people.xlsx", 2, HeaderMode::Infer),
              "440305198802150034 | 0123 | 李四 | 1999-12-31 13:45:30 | 100 | 200 | Unnamed: 6 | False\n"
              "T:510104200001010016 | T:0000 | T:王五,北京 | D:44198 | N:-3.25 | N:-6.5 | - | B:True\n");
    const std::string none = read_wb("lo_people.xlsx", 0, HeaderMode::None);
    EXPECT_EQ(none.substr(0, none.find('\n')), "0 | 1 | 2 | 3 | 4 | 5 | 6 | 7");
    EXPECT_EQ(none.substr(none.find('\n') + 1, 14), "T:身份证号");
    EXPECT_EQ(read_wb("lo_people.xlsx", 9).rfind("FAIL: 第一个工作表在跳过的 9 行之后没有含数据的行", 0), 0u);
}

TEST(Workbook, NotAWorkbookOrDamaged) {
    const std::string xlsx = slurp(kDir + "lo_people.xlsx");
    const std::string xls = slurp(kDir + "lo_people.xls");
    ASSERT_GT(xlsx.size(), 1000u);
    ASSERT_GT(xls.size(), 1000u);
    std::string noise;
    std::uint32_t s = 99;
    for (int i = 0; i < 50000; ++i) noise += static_cast<char>((s = s * 1103515245 + 12345) >> 24);

    // The sheet part declares an inflated size of 2 GiB: refused before anything inflates.
    std::string bomb = xlsx;
    for (std::size_t at = bomb.find("xl/worksheets/sheet1.xml"); at != std::string::npos;
         at = bomb.find("xl/worksheets/sheet1.xml", at + 1)) {
        const std::uint32_t big = 0x7FFFFFF0u;
        if (at >= 46 && bomb.compare(at - 46, 4, "PK\x01\x02") == 0) std::memcpy(&bomb[at - 46 + 24], &big, 4);
        if (at >= 30 && bomb.compare(at - 30, 4, "PK\x03\x04") == 0) std::memcpy(&bomb[at - 30 + 22], &big, 4);
    }
    // The FAT sector of the xls overwritten: every sector chain points far outside the file.
    std::string broken_chain = xls;
    std::uint32_t fat0;
    std::memcpy(&fat0, &broken_chain[0x4C], 4);
    std::memset(&broken_chain[(fat0 + 1) * 512], 0x41, 512);

    // A package of one part that declares 1 GiB and a byte once inflated, with as much
    // deflated data as could hold that: over the limit of one part, not the package's.
    std::string one_part;
    {
        const std::string name = "_rels/.rels";
        const std::uint32_t packed = 1100000, plain = (1u << 30) + 1;
        auto le = [](std::string& out, std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        auto sizes = [&](std::string& out) {
            le(out, 8, 2), le(out, 0, 4), le(out, 0, 4), le(out, packed, 4), le(out, plain, 4);  // deflate, time, CRC
            le(out, static_cast<std::uint32_t>(name.size()), 2), le(out, 0, 2);
        };
        le(one_part, 0x04034b50, 4), le(one_part, 20, 2), le(one_part, 0, 2), sizes(one_part);
        one_part += name + std::string(packed, '\0');
        const std::uint32_t directory = static_cast<std::uint32_t>(one_part.size());
        le(one_part, 0x02014b50, 4), le(one_part, 20, 2), le(one_part, 20, 2), le(one_part, 0, 2), sizes(one_part);
        le(one_part, 0, 2), le(one_part, 0, 2), le(one_part, 0, 2), le(one_part, 0, 4), le(one_part, 0, 4);
        one_part += name;
        const std::uint32_t directory_size = static_cast<std::uint32_t>(one_part.size()) - directory;
        le(one_part, 0x06054b50, 4), le(one_part, 0, 4), le(one_part, 1, 2), le(one_part, 1, 2);
        le(one_part, directory_size, 4), le(one_part, directory, 4), le(one_part, 0, 2);
    }

    struct Case {
        const char* name;
        std::string bytes;
        const char* reason_part;
    };
    const Case cases[] = {
        {"one part over its limit", one_part,
         "工作簿中的部件 _rels/.rels 解压后有 1073741825 字节，超过一个部件最多 1024 MiB 的上限"},
        {"empty", "", "文件为空"},
        {"random bytes", noise, "文件不是 Excel 工作簿"},
        {"csv named xlsx", "a,b\n1,2\n", "文件不是 Excel 工作簿"},
        {"truncated xlsx", xlsx.substr(0, xlsx.size() / 2), "工作簿已损坏或不完整"},
        {"zip bomb", bomb, "工作簿已损坏或不完整：xl/worksheets/sheet1.xml"},
        {"truncated xls", xls.substr(0, 1000), "已损坏"},
        {"xls with a broken sector chain", broken_chain, "已损坏"},
        {"zip header only", std::string("PK\x03\x04", 4) + std::string(100, '\0'), "工作簿已损坏或不完整"},
        {"OLE2 header only", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "已损坏"},
    };
    for (const auto& c : cases) {
        const std::string got = read_bytes(c.bytes);
        EXPECT_EQ(got.rfind("FAIL: ", 0), 0u) << c.name << ": " << got;
        EXPECT_NE(got.find(c.reason_part), std::string::npos) << c.name << ": " << got;
    }
    ReadResult r = read_workbook(utf8_path(kDir + "no such file.xlsx"), 0, HeaderMode::Infer);
    EXPECT_FALSE(r.table);
    EXPECT_NE(r.reason.find("文件不存在"), std::string::npos);
}

TEST(Workbook, SheetScanner) {
    const std::string shared[] = {"甲", "乙"};
    auto lookup = [&](std::size_t i, std::string_view& s) {
        if (i >= 2) return false;
        s = shared[i];
        return true;
    };
    struct Case {
        const char* name;
        std::string xml;
        std::string want;
    };
    const Case cases[] = {
        {"kinds",
         R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><r><t>a&amp;</t></r><r><t xml:space="preserve"> b</t></r><rPh><t>ignored</t></rPh></is></c></row>)"
         R"(<row r="2"><c r="A2"><v>+1.5E3</v></c><c r="B2" t="b"><f>TRUE()</f><v>1</v></c><c r="C2" t="e"><v>#N/A</v></c><c r="D2" t="str"><f>A1</f><v>&#x7532;</v></c><c r="E2" s="1"><v>44051</v></c><c r="F2" t="d"><v>2020-08-08T12:00:00</v></c><c r="G2" t="s"><v></v></c></row></sheetData></worksheet>)",
         "甲 | a& b | Unnamed: 2 | Unnamed: 3 | Unnamed: 4 | Unnamed: 5\nN:1500 | B:True | - | T:甲 | D:44051 | D:44051.5\n"},
        {"attribute forms: quotes of either kind, the first of a name counts, a namespace declaration is no "
         "reference, '>' inside a value; values with references, sections and comments",
         R"(<worksheet><sheetData><row r="1"><c r='A1' t='s'><v>0</v></c><c xmlns:r="urn:x" r="B1" r="D1" t="s"><v>1</v></c><c r="C1" note="a>b" t="str"><v>x&lt;y</v></c></row>)"
         R"(<row r="2"><c r="A2"><v>1&#48;</v></c><c r="B2"><v><![CDATA[2.5]]></v></c><c r="C2"><v>3<!-- note -->4</v></c><c r="D2" t="s"><v> 1 </v></c><c r="E2"><v>2</v><v>9</v></c></row></sheetData></worksheet>)",
         "甲 | 乙 | x<y | Unnamed: 3 | Unnamed: 4\nN:10 | N:2.5 | N:34 | T:乙 | N:2\n"},
        {"inline texts read in place or decoded: escapes, references, an empty text, a text in a cell of another type",
         R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>a_x0041_</t></is></c><c r="B1" t="inlineStr"><is><t>甲</t></is></c><c r="C1" t="inlineStr"><is><t>x&amp;y</t></is></c><c r="D1" t="inlineStr"><is><t></t></is></c><c r="E1" t="inlineStr"><is><t>z</t></is></c></row>)"
         R"(<row r="2"><c r="A2"><is><t>dropped</t></is></c><c r="B2" t="inlineStr"><is><t> 乙 </t></is></c><c r="E2"><v>1</v></c></row></sheetData></worksheet>)",
         "aA | 甲 | x&y | Unnamed: 3 | z\n- | T: 乙  | - | - | N:1\n"},
        {"cells without references follow on; empty rows dropped; prefixes",
         R"(<x:worksheet><x:sheetData><x:row><x:c t="s"><x:v>1</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row><x:row/><x:row><x:c/><x:c t="e"><x:v>#REF!</x:v></x:c></x:row><x:row><x:c r="C5"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
         "乙 | 2 | Unnamed: 2\n- | - | N:3\n"},
    };
    for (const auto& c : cases) {
        SheetCells cells;
        std::string error;
        ASSERT_TRUE(scan_sheet_xml(c.xml, lookup, cells, error)) << c.name << ": " << error;
        cells.date_formats = {FormatClass::Number, FormatClass::DateTime};
        ReadResult r = cells.build(0, HeaderMode::Infer);
        ASSERT_TRUE(r.table) << c.name << ": " << r.reason;
        EXPECT_EQ(dump(*r.table), c.want) << c.name;
    }
    const char* bad[] = {
        R"(<sheetData><row><c r="A1"><v>1</v></row>)",             // cell never closed
        R"(<sheetData><row><c r="XFE1"><v>1</v></c></row>)",       // beyond the last column
        R"(<sheetData><row><c r="A1048577"><v>1</v></c></row>)",   // beyond the last row
        R"(<sheetData><row><c r="1A"><v>1</v></c></row>)",         // not a reference
        R"(<sheetData><row><c r="A1)",                               // cut off
        R"(<worksheet><sheetData><row><c r="A1"><v>1</v></c></row>)",  // no end of sheetData
        R"(<worksheet><sheetData><row><c r="A1"><v>1</v></c></row></sheetData>)",  // no end of worksheet
        R"(<worksheet><sheetData><row><c t="s"><v>7</v></c></row></sheetData></worksheet>)",  // no such string
    };
    for (const char* xml : bad) {
        SheetCells cells;
        std::string error;
        EXPECT_FALSE(scan_sheet_xml(xml, lookup, cells, error)) << xml;
        EXPECT_FALSE(error.empty()) << xml;
    }
}

TEST(Workbook, DateFormatCodes) {
    using F = FormatClass;
    struct Case {
        const char* code;
        F shows;
    };
    const Case cases[] = {
        {"yyyy-mm-dd", F::Date},        {"yyyy\"年\"m\"月\"d\"日\"", F::Date}, {"h:mm:ss AM/PM", F::Time},
        {"[h]:mm", F::Duration},        {"[$-804]yyyy/m/d", F::Date},          {"General", F::Number},
        {"0.00E+00", F::Number},        {"#,##0.00", F::Number},               {"@", F::Number},
        {"\"day\"0", F::Number},        {"[Red]0.0", F::Number},               {"0;[Red]-0", F::Number},
        {"_-* #,##0_-", F::Number},     {"yyyy-mm-dd hh:mm:ss", F::DateTime},  {"m/d/yyyy h:mm", F::DateTime},
        {"hh:mm:ss", F::Time},          {"mm:ss", F::Time},                    {"mmm-yy", F::Date},
        {"d-mmm", F::Date},             {"[mm]:ss", F::Duration},              {"[h]:mm:ss;@", F::Duration},
        {"上午/下午h\"时\"mm\"分\"", F::Time}, {"yyyy/m/d;@", F::Date},            {"mm", F::Date},
    };
    for (const auto& c : cases) EXPECT_EQ(format_class_of_code(c.code), c.shows) << c.code;
    EXPECT_EQ(builtin_format_class(14), F::Date);
    EXPECT_EQ(builtin_format_class(20), F::Time);
    EXPECT_EQ(builtin_format_class(22), F::DateTime);
    EXPECT_EQ(builtin_format_class(46), F::Duration);
    EXPECT_EQ(builtin_format_class(57), F::Date);    // CJK date formats
    EXPECT_EQ(builtin_format_class(49), F::Number);  // "@"
    EXPECT_EQ(serial_from_civil(1900, 3, 1, 0, 0, 0), 61.0);
    EXPECT_EQ(serial_from_civil(2020, 8, 8, 12, 0, 0), 44051.5);
}


// Workbooks read one after another and at the same time, large enough that their parts and
// cells take memory blocks that pass from one read to the next: each read gives its own
// cells, never bytes left from another workbook.
TEST(Workbook, ReadsInTurnAndAtOnceGiveTheirOwnCells) {
    auto package = [](std::size_t rows, const std::string& tag) {
        std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>名</t></is></c><c r="B1" t="s"><v>0</v></c></row>)";
        for (std::size_t r = 2; r <= rows + 1; ++r) {
            const std::string n = std::to_string(r);
            sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + tag + n +
                     "</t></is></c><c r=\"B" + n + "\"><v>" + n + ".5</v></c></row>";
        }
        sheet += "</sheetData></worksheet>";
        return xlsx_package(sheet, "<sst><si><t>值" + tag + "</t></si></sst>");
    };
    auto check = [](const std::string& bytes, std::size_t rows, const std::string& tag) {
        ReadResult r = read_workbook_bytes(bytes, 0, HeaderMode::Infer);
        if (!r.table) return "FAIL: " + r.reason;
        const Table& t = *r.table;
        if (t.rows() != rows || t.names() != std::vector<std::string>{"名", "值" + tag})
            return "shape " + std::to_string(t.rows()) + " " + tag;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::string n = std::to_string(i + 2);
            if (t.cell(i, 0).text != tag + n || t.cell(i, 1).number != std::stod(n + ".5"))
                return "row " + n + " " + tag + ": " + std::string(t.cell(i, 0).text);
        }
        return std::string("ok");
    };
    // Sheets of about 7 MB and 4.5 MB (blocks of the same size: the smaller sheet is read into
    // the block the larger one filled) and a small one.
    struct Book {
        std::string bytes;
        std::size_t rows;
        std::string tag;
    };
    const Book books[] = {{package(70000, "甲"), 70000, "甲"}, {package(45000, "乙"), 45000, "乙"},
                          {package(3000, "丙"), 3000, "丙"}};
    for (int round = 0; round < 2; ++round)
        for (const Book& b : books) EXPECT_EQ(check(b.bytes, b.rows, b.tag), "ok") << round;
    std::vector<std::future<std::string>> at_once;
    for (int i = 0; i < 6; ++i)
        at_once.push_back(std::async(std::launch::async, [&, i] {
            const Book& b = books[i % 3];
            return check(b.bytes, b.rows, b.tag);
        }));
    for (auto& f : at_once) EXPECT_EQ(f.get(), "ok");
}

// Shared strings of every form, those read in place among them: each cell gets its own text.
TEST(Workbook, SharedStringForms) {
    const std::string shared =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>plain</t></si><si><t>a&amp;b</t></si><si><t>x_x0041_</t></si>)"
        R"(<si><r><t>rich</t></r><r><rPr><b/></rPr><t xml:space="preserve"> run</t></r></si>)"
        R"(<si><t>基</t><rPh sb="0" eb="1"><t>き</t></rPh><phoneticPr fontId="1"/></si><si/><si><t></t></si>)"
        R"(<si><t><![CDATA[<c>]]></t></si><si><t>中文</t></si></sst>)";
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)";
    for (int i = 0; i < 9; ++i)
        sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "1\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    sheet += R"(</row><row r="2"><c r="A2"><v>1</v></c></row></sheetData></worksheet>)";
    EXPECT_EQ(read_bytes(xlsx_package(sheet, shared)),
              "plain | a&b | xA | rich run | 基 | Unnamed: 5 | Unnamed: 6 | <c> | 中文\nN:1 | - | - | - | - | - | - | - | -\n");
}

// A string table over many CONTINUE records (strings split across them) and numbers of
// every stored form: the legacy reader agrees with the xlsx reader cell for cell.
TEST(Workbook, LegacyAndXlsxAgreeOnALargerSheet) {
    ReadResult xls = read_workbook(utf8_path(kDir + "lo_many.xls"), 0, HeaderMode::Infer);
    ReadResult xlsx = read_workbook(utf8_path(kDir + "lo_many.xlsx"), 0, HeaderMode::Infer);
    ASSERT_TRUE(xls.table) << xls.reason;
    ASSERT_TRUE(xlsx.table) << xlsx.reason;
    const Table& a = *xls.table;
    const Table& b = *xlsx.table;
    ASSERT_EQ(a.names(), b.names());
    ASSERT_EQ(a.rows(), 500u);
    ASSERT_EQ(b.rows(), 500u);
    for (std::size_t r = 0; r < a.rows(); ++r)
        for (std::size_t c = 0; c < a.cols(); ++c) {
            const CellView x = a.cell(r, c), y = b.cell(r, c);
            ASSERT_EQ(x.kind, y.kind) << r << "," << c;
            if (x.kind == CellKind::Text) ASSERT_EQ(x.text, y.text) << r << "," << c;
            if (x.kind == CellKind::Number) ASSERT_NEAR(x.number, y.number, 1e-12 * std::abs(y.number)) << r << "," << c;
        }
    EXPECT_EQ(a.cell(499, 1).text, "测试名称测试名称测试名称测试名称500");
}

// Inputs the fuzzer found: one crashed the xls library used before, one made the ZIP reader
// allocate gigabytes for a 6 KB file, two made the xlsx library used before read past the end
// of an Excel 2003 XML stream or abort on an assertion. Each now gives a table or fails with a
// reason.
TEST(Workbook, FuzzRegressions) {
    for (const char* f : {"fuzz/freexl_iconv_crash.xls", "fuzz/zip_declared_too_large.xlsx",
                          "fuzz/orcus_xml2003_overread.xml", "fuzz/orcus_xml2003_assert.xml"}) {
        ReadResult r = read_workbook(utf8_path(kDir + f), 0, HeaderMode::Infer);
        EXPECT_TRUE(r.table || !r.reason.empty()) << f;
    }
}
