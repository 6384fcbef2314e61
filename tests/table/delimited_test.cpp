#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "table/readers.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

std::string read(std::string text, Parser parser, Separator sep = Separator::Comma, std::size_t skip = 0,
                 HeaderMode header = HeaderMode::Infer, Decoding dec = Decoding::Default) {
    ReadResult r = read_delimited_bytes(std::move(text), sep, parser, dec, skip, header);
    if (!r.table) {
        EXPECT_FALSE(r.reason.empty());
        return "FAIL: " + r.reason;
    }
    return dump(*r.table);
}

struct Case {
    const char* name;
    std::string input;
    std::string fast;      // expected dump, or "FAIL: ..." prefix
    std::string flexible;  // "" means: same as fast
};

void check(const std::string& got, const std::string& want, const char* name, const char* parser) {
    if (want.rfind("FAIL: ", 0) == 0)
        EXPECT_EQ(got.rfind(want, 0), 0u) << name << " (" << parser << ")\n got: " << got;
    else
        EXPECT_EQ(got, want) << name << " (" << parser << ")";
}

}  // namespace

// Every case runs through both parser variants, and through LF, CRLF and CR line ends
// where the input has plain line ends.
TEST(Delimited, CasesThroughBothParsers) {
    const Case cases[] = {
        {"plain", "a,b\n1,2\n", "a | b\nS:1 | S:2\n", ""},
        {"no final line end", "a,b\n1,2", "a | b\nS:1 | S:2\n", ""},
        {"quoted separator, quote, line break", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"l1\nl2\",z\n",
         "a | b\nS:x,y | S:say \"hi\"\nS:l1\nl2 | S:z\n", ""},
        {"empty field is missing, text stays exact", "a,b,c\n007,,NA\n,\"\",x\n",
         "a | b | c\nS:007 | - | S:NA\n- | - | S:x\n", ""},
        {"blank lines skipped", "\na,b\n\n1,2\n\n\n3,4\n", "a | b\nS:1 | S:2\nS:3 | S:4\n", ""},
        {"short rows padded", "a,b,c\n1\n1,2\n", "a | b | c\nS:1 | - | -\nS:1 | S:2 | -\n", ""},
        {"header names: empty and repeated", "x,,x,x.1,x\n1,2,3,4,5\n",
         "x | Unnamed: 1 | x.2 | x.1 | x.3\nS:1 | S:2 | S:3 | S:4 | S:5\n", ""},
        {"header only", "名称\n", "名称\n", ""},
        {"long row", "a,b\n1,2\n1,2,3\n", "FAIL: Expected 2 fields in line 3, saw 3",
         "a | b | Unnamed: 2\nS:1 | S:2 | -\nS:1 | S:2 | S:3\n"},
        {"quote inside unquoted field", "a,b\n5\"x,2\n", "FAIL: a quote inside an unquoted field in line 2",
         "a | b\nS:5\"x | S:2\n"},
        {"text after closing quote", "a,b\n\"ab\"c,2\n", "FAIL: a character after the closing quote",
         "a | b\nS:abc | S:2\n"},
        {"unclosed quote", "a,b\n1,\"open\n2,3\n", "FAIL: a quoted field is not closed",
         "a | b\nS:1 | S:open\n2,3\n\n"},
        {"trailing separator makes an empty last field", "a,b\n1,\n", "a | b\nS:1 | -\n", ""},
        {"NUL bytes: not UTF-8 or GB18030 text", std::string("a,b\n1\0x,2\n", 10),
         "FAIL: the file holds NUL bytes", ""},
        {"empty file", "", "FAIL: the file holds no line with text", ""},
        {"only blank lines", "\n\r\n\n", "FAIL: the file holds no line with text", ""},
    };
    for (const auto& c : cases) {
        const std::string flexible = c.flexible.empty() ? c.fast : c.flexible;
        check(read(c.input, Parser::Fast), c.fast, c.name, "fast");
        check(read(c.input, Parser::Flexible), flexible, c.name, "flexible");
        // The same content with CRLF and with CR line ends (quoted line breaks change with it).
        if (c.input.find('\r') != std::string::npos) continue;
        for (const char* eol : {"\r\n", "\r"}) {
            std::string in, fast = c.fast, flex = flexible;
            for (char ch : c.input) in += ch == '\n' ? std::string(eol) : std::string(1, ch);
            const bool quoted_break = c.input.find("l1\nl2") != std::string::npos ||
                                      c.input.find("open\n") != std::string::npos;
            if (quoted_break) continue;
            check(read(in, Parser::Fast), fast, c.name, eol[1] ? "fast CRLF" : "fast CR");
            check(read(in, Parser::Flexible), flex, c.name, eol[1] ? "flexible CRLF" : "flexible CR");
        }
    }
}

TEST(Delimited, SkipAndHeaderModes) {
    const std::string text = "title line\nnote,with,commas\nh1,h2\n1,2\n";
    EXPECT_EQ(read(text, Parser::Fast, Separator::Comma, 2), "h1 | h2\nS:1 | S:2\n");
    // Without a header row the columns are 0, 1 ... and the first row is data.
    EXPECT_EQ(read("x,y\n1,2\n", Parser::Fast, Separator::Comma, 0, HeaderMode::None), "0 | 1\nS:x | S:y\nS:1 | S:2\n");
    // Blank lines count among the lines to skip.
    EXPECT_EQ(read("\nskip\nh\nv\n", Parser::Fast, Separator::Comma, 2), "h\nS:v\n");
    // Flexible widening without a header names new columns by number.
    EXPECT_EQ(read("1\n1,2\n", Parser::Flexible, Separator::Comma, 0, HeaderMode::None), "0 | 1\nS:1 | -\nS:1 | S:2\n");
    EXPECT_EQ(read("a\n", Parser::Fast, Separator::Comma, 3).rfind("FAIL: the file has fewer than 4 lines", 0), 0u);
    // A long row within the skipped lines does not count; the line number counts them.
    EXPECT_EQ(read("x\na\n1,2\n", Parser::Fast, Separator::Comma, 1), "FAIL: Expected 1 fields in line 3, saw 2");
}

TEST(Delimited, TabSeparatorAndUtf16) {
    EXPECT_EQ(read("a\tb\n1,5\t2\n", Parser::Fast, Separator::Tab), "a | b\nS:1,5 | S:2\n");
    // A tab file read with the comma: one column whose values hold tabs.
    EXPECT_EQ(read("a\tb\n1\t2\n", Parser::Fast), "a\tb\nS:1\t2\n");
    std::string utf16("\xFF\xFE" "a\0\t\0b\0\n\0" "1\0\t\0\x16\x7F\n\0", 18);
    EXPECT_EQ(read(utf16, Parser::Fast, Separator::Tab, 0, HeaderMode::Infer, Decoding::Utf16), "a | b\nS:1 | S:编\n");
}

TEST(Delimited, HostileInputGetsReasonsNotCrashes) {
    // A 10 MB single line without separators: one column, no rows.
    std::string line(10 << 20, 'x');
    ReadResult r = read_delimited_bytes(line, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.table->cols(), 1u);
    EXPECT_EQ(r.table->names()[0].size(), line.size());
    // A 10 MB line of separators: too many columns, refused with a reason.
    std::string commas(10 << 20, ',');
    r = read_delimited_bytes(commas, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_FALSE(r.table);
    EXPECT_NE(r.reason.find("fields; check the separator"), std::string::npos);
    // A wide header over many short rows would need far more cells than the file has bytes.
    std::string wide(90000, ',');
    wide += "\n";
    for (int i = 0; i < 2000; ++i) wide += "1\n";
    r = read_delimited_bytes(wide, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_FALSE(r.table);  // 2000 rows x 90001 columns: 180 M cells from 94 KB
    EXPECT_NE(r.reason.find("more memory than the file justifies"), std::string::npos);
    // Random bytes: whatever comes out, it is a table or a reason.
    std::string noise;
    std::uint32_t s = 12345;
    for (int i = 0; i < 100000; ++i) noise += static_cast<char>((s = s * 1103515245 + 12345) >> 24);
    for (Decoding d : {Decoding::Default, Decoding::Utf16})
        for (Parser p : {Parser::Fast, Parser::Flexible}) {
            r = read_delimited_bytes(noise, Separator::Comma, p, d, 0, HeaderMode::Infer);
            EXPECT_TRUE(r.table || !r.reason.empty());
        }
}

TEST(Delimited, MissingFileAndFolder) {
    ReadResult r = read_delimited(utf8_path("/nonexistent/数据.csv"), Separator::Comma, Parser::Fast,
                                  Decoding::Default, 0, HeaderMode::Infer);
    EXPECT_FALSE(r.table);
    EXPECT_NE(r.reason.find("无法打开文件"), std::string::npos) << r.reason;
    r = read_delimited(std::filesystem::temp_directory_path(), Separator::Comma, Parser::Fast, Decoding::Default, 0,
                       HeaderMode::Infer);
    EXPECT_FALSE(r.table);
    EXPECT_NE(r.reason.find("文件夹"), std::string::npos) << r.reason;
}

// Files written by other programs read to the exact cells, text byte for byte.
TEST(Delimited, FixturesFromOtherPrograms) {
    const std::string dir = VANTOREL_FIXTURES "/reader/";
    const std::string people =
        "身份证号 | 编码 | 姓名 | 日期 | 金额 | 合计 | 错误 | 是否\n"
        "S:11010519491231002X | S:007 | S:张三 | S:2020-08-08 | S:12.5 | S:25 | S:#DIV/0! | S:TRUE\n"
        "S:440305198802150034 | S:0123 | S:李四 | S:1999/12/31 13:45:30 | S:100 | S:200 | S:#DIV/0! | S:FALSE\n"
        "S:510104200001010016 | S:0000 | S:王五,北京 | S:2021-01-02 | S:-3.25 | S:-6.5 | S:#DIV/0! | S:TRUE\n";
    struct F {
        const char* file;
        Separator sep;
        Decoding dec;
        std::string want;
    };
    const F files[] = {
        {"lo_people_gbk_crlf.csv", Separator::Comma, Decoding::Default, people},
        {"lo_people_utf16.txt", Separator::Tab, Decoding::Utf16, people},
        {"py_people_utf8_bom.csv", Separator::Comma, Decoding::Default,
         "身份证号 | 编码 | 姓名 | 备注\n"
         "S:11010519491231002X | S:007 | S:张三 | S:say \"hi\"\n"
         "S:440305198802150034 | S:0123 | S:李四 | S:多行\n文本\n"
         "S:510104200001010016 | - | S:王五,北京 | -\n"},
    };
    for (const auto& f : files) {
        for (Parser p : {Parser::Fast, Parser::Flexible}) {
            ReadResult r = read_delimited(utf8_path(dir + f.file), f.sep, p, f.dec, 0, HeaderMode::Infer);
            ASSERT_TRUE(r.table) << f.file << ": " << r.reason;
            EXPECT_EQ(dump(*r.table), f.want) << f.file;
        }
    }
}

TEST(Delimited, ChinesePathOpens) {
    const auto dir = std::filesystem::temp_directory_path() / utf8_path("读取测试目录");
    std::filesystem::create_directories(dir);
    const auto file = dir / utf8_path("汇总表.csv");
    std::ofstream(file, std::ios::binary) << "名,值\n甲,1\n";
    ReadResult r = read_delimited(utf8_path(path_utf8(file)), Separator::Comma, Parser::Fast, Decoding::Default, 0,
                                  HeaderMode::Infer);
    ASSERT_TRUE(r.table) << r.reason;
    EXPECT_EQ(dump(*r.table), "名 | 值\nS:甲 | S:1\n");
    std::filesystem::remove_all(dir);
}
