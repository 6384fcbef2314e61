#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "table/readers.h"
#include "table/text/charset.h"
#include "tests/support/temp_dir.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

std::string outcome(const ReadResult& r) {
    if (!r.table) {
        EXPECT_FALSE(r.reason.empty());
        return "FAIL: " + r.reason;
    }
    return dump(*r.table);
}

// Reads `text` from memory, and from a file mapped rather than read, tokenized in windows of a
// few bytes (so that records, CRLF pairs and quoted fields cross their ends): both must give
// the same table or the same reason.
std::string read(std::string text, Parser parser, Separator sep = Separator::Comma, std::size_t skip = 0,
                 HeaderMode header = HeaderMode::Infer, Decoding dec = Decoding::Default) {
    static const std::filesystem::path dir = vantorel::testing::unique_temp_dir("vantorel-delimited");
    const std::filesystem::path file = dir / "mapped.csv";
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    const std::string got = outcome(read_delimited_bytes(std::move(text), sep, parser, dec, skip, header));
    for (std::size_t window : {1, 7, 64}) {
        const ReadResult mapped = read_delimited(file, sep, parser, dec, skip, header, ReadMemory{0, window});
        EXPECT_EQ(outcome(mapped), got) << "mapped, window " << window;
    }
    std::filesystem::remove(file);
    return got;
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
        {"long row", "a,b\n1,2\n1,2,3\n", "FAIL: 第 3 行应有 2 个字段，实有 3 个",
         "a | b | Unnamed: 2\nS:1 | S:2 | -\nS:1 | S:2 | S:3\n"},
        // Quotes as people write them: kept as they stand, in both parsers.
        {"quote inside unquoted field", "a,b\n5\"x,2\n", "a | b\nS:5\"x | S:2\n", ""},
        {"inch marks inside unquoted fields", "a,b\n24\" TV,3\"\n", "a | b\nS:24\" TV | S:3\"\n", ""},
        {"text after closing quote", "a,b\n\"ab\"c,2\n", "a | b\nS:abc | S:2\n", ""},
        {"text and a quote after closing quote", "t,n\n\"Swing it\" magistern,1\n\"a\"b\"c,2\n",
         "t | n\nS:Swing it magistern | S:1\nS:ab\"c | S:2\n", ""},
        // An unclosed quote fails where it would take the lines after it into one field; the
        // flexible parser keeps one on the last line as text.
        {"unclosed quote", "a,b\n1,\"open\n2,3\n", "FAIL: 第 2 行的引号没有闭合", "FAIL: 第 2 行的引号没有闭合"},
        {"unclosed quote after a field over two lines", "a,b\n\"x\ny\",\"open\n2,3\n", "FAIL: 第 3 行的引号没有闭合",
         "FAIL: 第 3 行的引号没有闭合"},
        {"unclosed quote on the last line", "a,b\n1,2\n3,\"open", "FAIL: 第 3 行的引号没有闭合",
         "a | b\nS:1 | S:2\nS:3 | S:open\n"},
        {"trailing separator makes an empty last field", "a,b\n1,\n", "a | b\nS:1 | -\n", ""},
        // Bad input: a reason, never a table of wrongly decoded text.
        {"NUL bytes: not UTF-8 or GB18030 text", std::string("a\0b,c\n1,2\n", 10),
         "FAIL: 文件含 NUL 字节（第一个在第 2 字节）", ""},
        {"NUL bytes only", std::string(4096, '\0'), "FAIL: 文件含 NUL 字节（第一个在第 1 字节），不是 UTF-8 或 GB18030 文本：不是文本文件", ""},
        {"UTF-16 without a mark", std::string("a\0,\0b\0\n\0", 8), "FAIL: 文件含 NUL 字节", ""},
        {"neither UTF-8 nor GB18030", "a,\xFF\n1,2\n", "FAIL: 文件不是 UTF-8 文本（第 3 字节不符），也不是 GB18030 文本（第 3 字节不符）", ""},
        {"Latin-1 words valid as GB18030 by accident", "M\xFCnchen,sch\xF6n!\nville,note\n",
         "FAIL: 文件不是 UTF-8 文本（第 2 字节不符），按 GB18030 读出的也不是中文", ""},
        {"GB18030 mark dropped", "\x84\x31\x95\x33\"Project ID\",x\n1,2\n", "Project ID | x\nS:1 | S:2\n", ""},
        {"empty file", "", "FAIL: 文件为空", ""},
        {"only blank lines", "\n\r\n\n", "FAIL: 文件为空", ""},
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
    EXPECT_EQ(read("a\n", Parser::Fast, Separator::Comma, 3).rfind("FAIL: 文件不足 4 行", 0), 0u);
    // Repeated and empty header cells are named; columns added by longer rows keep their names.
    EXPECT_EQ(read("a,a,\n1,2,3,4\n", Parser::Flexible), "a | a.1 | Unnamed: 2 | Unnamed: 3\nS:1 | S:2 | S:3 | S:4\n");
    // A long row within the skipped lines does not count; the line number counts them.
    EXPECT_EQ(read("x\na\n1,2\n", Parser::Fast, Separator::Comma, 1), "FAIL: 第 3 行应有 1 个字段，实有 2 个");
}

// A file that is one header line keeps its names and nothing else: the line may be the whole
// file, so its bytes are not held twice.
TEST(Delimited, AHeaderLineAloneKeepsOnlyItsNames) {
    const std::string name(2 << 20, 'n');
    ReadResult r = read_delimited_bytes(name + "," + name + ",\r\n", Separator::Comma, Parser::Fast,
                                        Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_TRUE(r.table) << r.reason;
    EXPECT_EQ(r.table->rows(), 0u);
    EXPECT_EQ(r.table->names(), (std::vector<std::string>{name, name + ".1", "Unnamed: 2"}));
    EXPECT_LT(r.table->memory_bytes(), 2 * name.size() + (64 << 10));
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
    // A 10 MB quoted field with separators, doubled quotes and line breaks comes out whole.
    std::string piece = "ab,\"\"c\r\n";
    std::string big;
    for (std::size_t i = 0; i < (10u << 20) / piece.size(); ++i) big += piece;
    std::string quoted = "h,n\n\"" + big + "\",1\n";
    std::string unescaped;
    for (std::size_t i = 0; i < (10u << 20) / piece.size(); ++i) unescaped += "ab,\"c\r\n";
    for (Parser p : {Parser::Fast, Parser::Flexible}) {
        r = read_delimited_bytes(quoted, Separator::Comma, p, Decoding::Default, 0, HeaderMode::Infer);
        ASSERT_TRUE(r.table) << r.reason;
        ASSERT_EQ(r.table->rows(), 1u);
        EXPECT_TRUE(r.table->cell(0, 0).text == unescaped);
        EXPECT_EQ(r.table->cell(0, 1).text, "1");
    }
    // A 10 MB line of separators: too many columns, refused with a reason.
    std::string commas(10 << 20, ',');
    r = read_delimited_bytes(commas, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_FALSE(r.table);
    EXPECT_EQ(r.reason, "第 1 行有 10485761 个字段，超过了一行最多 1048576 个字段的上限，无法读取");
    EXPECT_TRUE(r.final);  // no other attempt is made
    // A wide header over many short rows would need far more cells than the file has bytes.
    std::string wide(90000, ',');
    wide += "\n";
    for (int i = 0; i < 2000; ++i) wide += "1\n";
    r = read_delimited_bytes(wide, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_FALSE(r.table);  // 2000 rows x 90001 columns: 180 M cells from 94 KB
    EXPECT_NE(r.reason.find("表格所需内存远超文件大小"), std::string::npos);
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

// The UTF-16 attempts come last: when the file is not UTF-16 at all, their reason says what the
// earlier attempts found, never a fault of UTF-16 that the file does not have.
TEST(Delimited, Utf16AttemptsNameTheTrueFault) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"Latin-1 of even length", "nom,ville\nRen\xE9,Orl\xE9\x61ns.\n",
         "文件不是 UTF-8 文本（第 14 字节不符），也不是 GB18030 文本（第 14 字节不符）；也不是 UTF-16 文本"},
        {"NUL bytes only", std::string(1 << 16, '\0'),
         "文件含 NUL 字节（第一个在第 1 字节），不是 UTF-8 或 GB18030 文本：不是文本文件（二进制内容）；也不是 UTF-16 文本"},
        {"UTF-8 with a row too long for the fast parser", "a,b\n1,2,3\n",
         "文件不是 UTF-16 文本；按默认编码读取时：第 2 行应有 2 个字段，实有 3 个"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.bytes, Parser::Fast, Separator::Comma, 0, HeaderMode::Infer, Decoding::Utf16), "FAIL: " + c.reason)
            << c.name;
}

// A large file is judged by its first bytes when they show binary content; UTF-16 with NUL
// bytes is still read whole.
TEST(Delimited, LargeBinaryFileRefusedByItsHead) {
    const auto dir = std::filesystem::temp_directory_path() / "vantorel-binary-head";
    std::filesystem::create_directories(dir);
    const auto nul = dir / "zeros.csv";  // not "nul.csv": Windows keeps NUL, with any ending, for a device
    std::ofstream(nul, std::ios::binary) << std::string(3u << 20, '\0');
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        const char line[] = {'a', 0, '\t', 0, static_cast<char>('0' + i % 10), 0, '\n', 0};
        text.append(line, sizeof line);
    }
    const auto utf16 = dir / "utf16.txt";
    std::ofstream(utf16, std::ios::binary) << text;
    for (Decoding d : {Decoding::Default, Decoding::Utf16}) {
        ReadResult r = read_delimited(nul, Separator::Comma, Parser::Fast, d, 0, HeaderMode::None);
        ASSERT_FALSE(r.table);
        EXPECT_EQ(r.reason, std::string("文件含 NUL 字节（第一个在第 1 字节），不是 UTF-8 或 GB18030 文本：不是文本文件（二进制内容）") +
                                (d == Decoding::Utf16 ? "；也不是 UTF-16 文本" : ""));
    }
    ReadResult r = read_delimited(utf16, Separator::Tab, Parser::Fast, Decoding::Utf16, 0, HeaderMode::None);
    ASSERT_TRUE(r.table) << r.reason;
    EXPECT_EQ(r.table->cols(), 2u);
    std::filesystem::remove_all(dir);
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

// A file larger than the budget allows is mapped and never copied whole: the table's cells
// point into the file's pages, and what the table holds of its own is about its row offsets,
// also for records that needed unescaping (read again from a copy of that one record).
TEST(Delimited, AMappedFileIsReadWhereItLies) {
    std::string text = "编号,备注,金额,地址\r\n";
    for (int r = 0; r < 20000; ++r)
        text += std::to_string(r) + (r % 3 ? ",\"说 \"\"好\"\"\r\n第二行\"," : ",\"ab\"c,") + std::to_string(r) +
                ".5,上海市徐汇区漕溪北路 " + std::to_string(r) + " 号\r\n";
    const auto dir = vantorel::testing::unique_temp_dir("vantorel-mapped");
    const auto file = dir / "big.csv";
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    ReadResult mapped = read_delimited(file, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer,
                                       ReadMemory{0, 4096});
    ASSERT_TRUE(mapped.table) << mapped.reason;
    EXPECT_TRUE(mapped.table->source_read_only());
    EXPECT_LT(mapped.table->memory_bytes(), text.size() / 3);
    const ReadResult in_memory =
        read_delimited_bytes(text, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_TRUE(in_memory.table);
    EXPECT_EQ(dump(*mapped.table), dump(*in_memory.table));
    {  // The file is as it was: nothing was unescaped in place.
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
    mapped.table.reset();  // Windows keeps a mapped file from being removed
    std::filesystem::remove_all(dir);
}

namespace {

// UTF-16 bytes of `text`, in either byte order, with or without a byte-order mark.
std::string utf16_bytes(std::u16string_view text, bool big, bool mark) {
    std::string out;
    if (mark) out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

// Reads `bytes` from a file that is mapped and whose text is converted in pieces of `piece`
// bytes, through one DelimitedFile (the converted text lent to each attempt and taken back, or
// converted again when a quote may have been unescaped in place): each attempt gives what the
// whole text read from memory gives. Returns the outcome with `sep`.
const std::filesystem::path& pieces_dir() {
    static const std::filesystem::path dir = vantorel::testing::unique_temp_dir("vantorel-pieces");
    return dir;
}

std::string read_in_pieces(const std::string& name, const std::string& bytes, Decoding dec, std::size_t piece,
                           Separator sep = Separator::Comma) {
    const std::filesystem::path path = pieces_dir() / "pieces.csv";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string first;
    {
        DelimitedFile file(path, 0, HeaderMode::Infer, ReadMemory{0, 64, piece});
        const Separator other = sep == Separator::Comma ? Separator::Tab : Separator::Comma;
        for (Separator s : {sep, other, sep}) {
            const std::string whole = outcome(read_delimited_bytes(bytes, s, Parser::Fast, dec, 0, HeaderMode::Infer));
            ReadResult r = file.read(s, Parser::Fast, dec);
            EXPECT_EQ(outcome(r), whole) << name << ", pieces of " << piece;
            if (first.empty()) first = outcome(r);
            if (r.table) file.give_back(std::move(*r.table));
        }
    }
    std::filesystem::remove(path);
    return first;
}

// GBK text of 1,500 rows: 陈大文N,北京市朝阳区 N, every third row quoted with a doubled quote
// and a line break.
std::string gbk_rows() {
    std::string gbk = "\xd0\xd5\xc3\xfb,\xb5\xd8\xd6\xb7\r\n";  // 姓名,地址
    for (int r = 0; r < 1500; ++r)
        gbk += "\xb3\xc2\xb4\xf3\xce\xc4" + std::to_string(r) +
               (r % 3 ? ",\"\xb1\xb1\xbe\xa9\"\"\xca\xd0\"\"\r\n\xb3\xaf\xd1\xf4\xc7\xf8\"\r\n"
                      : ",\xb1\xb1\xbe\xa9\xca\xd0\xb3\xaf\xd1\xf4\xc7\xf8 " + std::to_string(r) + "\r\n");
    return gbk;
}

// Shift-JIS text whose later rows are half-width katakana (ｱｲｳｴｵｶｷｸｹｺ), one byte each and
// three of UTF-8: twice the bytes of UTF-8 that two-byte characters give. The rows that tell the
// code page come first.
std::string half_width_sjis() {
    std::ifstream in(VANTOREL_FIXTURES "/text/orders_ja_sjis.csv", std::ios::binary);
    const std::string orders(std::istreambuf_iterator<char>(in), {});
    std::string sjis;
    while (!orders.empty() && sjis.size() < (80u << 10)) sjis += orders;
    for (int r = 0; r < 2000; ++r) sjis += "B" + std::to_string(r) + ",\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\r\n";
    return sjis;
}

}  // namespace

// A mapped file whose text must be converted (larger than the memory budget allows) is converted
// in pieces straight from its pages into a temporary file: pieces cut after a line end, or within
// a longer line, never split a character, and a bad byte far from the start gets the reason and
// byte number the whole text gets.
TEST(Delimited, MappedTextConvertedInPiecesReadsAsWhole) {
    const std::string gbk = gbk_rows();
    std::string big5 = "\xa9\x6d\xa6\x57,\xa6\x61\xa7\x7d\n";  // 姓名,地址
    for (int r = 0; r < 1500; ++r)  // 陳大文N,台北市大安區
        big5 += "\xb3\xaf\xa4\x6a\xa4\xe5" + std::to_string(r) + ",\xa5\x78\xa5\x5f\xa5\xab\xa4\x6a\xa6\x77\xb0\xcf\n";
    EXPECT_NE(read_in_pieces("GBK", gbk, Decoding::Default, 7).find("S:陈大文1 | S:北京\"市\"\r\n朝阳区\n"),
              std::string::npos);
    read_in_pieces("GBK", gbk, Decoding::Default, 1000);
    EXPECT_NE(read_in_pieces("Big5", big5, Decoding::Default, 100).find("S:陳大文7 | S:台北市大安區\n"), std::string::npos);

    // A line longer than the pieces is cut between characters, also where one-byte characters
    // above 0x7F (80 and FF in Big5) stand among two-byte ones (past the part of the text that
    // tells the code page).
    {
        std::string line = big5 + big5 + "1,";
        for (int i = 0; i < 60; ++i) line += std::string(i % 2 ? "\x80" : "\xff") + "\xb3\xaf\xa4\x6a\xa4\xe5";
        const std::string bytes = line + "\n";
        // What 80 and FF are depends on the platform's table (ICU has them; Wine has not).
        std::string ff, x80;
        const bool one_byte =
            charset::to_utf8(charset::kBig5, "\xff", ff).ok && charset::to_utf8(charset::kBig5, "\x80", x80).ok;
        for (std::size_t piece : {1, 2, 3, 4, 5, 6, 7}) {
            const std::string got = read_in_pieces("Big5 with one-byte characters", bytes, Decoding::Default, piece);
            if (one_byte)
                EXPECT_NE(got.find("S:1 | S:" + ff + "陳大文" + x80 + "陳大文"), std::string::npos) << got.substr(0, 300);
        }
    }

    // Half-width katakana: more room than the temporary file was first made with.
    {
        const std::string got = read_in_pieces("Shift-JIS", half_width_sjis(), Decoding::Default, 100);
        EXPECT_NE(got.find("S:B7 | S:ｱｲｳｴｵｶｷｸｹｺ | -"), std::string::npos) << got.substr(0, 600);
    }

    // What the table holds of its own is its row offsets: the text is in the temporary file.
    {
        const auto dir = vantorel::testing::unique_temp_dir("vantorel-pieces-memory");
        const auto path = dir / "big5.csv";
        std::ofstream(path, std::ios::binary) << big5;
        ReadResult r = read_delimited(path, Separator::Comma, Parser::Fast, Decoding::Default, 0, HeaderMode::Infer,
                                      ReadMemory{0, 64, 1000});
        ASSERT_TRUE(r.table) << r.reason;
        EXPECT_LT(r.table->memory_bytes(), big5.size() / 3);
        r.table.reset();  // Windows keeps a mapped file from being removed
        std::filesystem::remove_all(dir);
    }

    // Bad bytes far into the file: the same reason, the byte counted from the file's start.
    std::string bad = gbk;
    bad.insert(bad.size() - 2, "\xff");  // before the last line end
    const std::string why = read_in_pieces("GBK, a bad byte", bad, Decoding::Default, 64);
    EXPECT_NE(why.find("也不是 GB18030 文本（第 " + std::to_string(bad.size() - 2) + " 字节不符）"), std::string::npos) << why;
    read_in_pieces("GBK ending inside a character", gbk + "\xb3", Decoding::Default, 64);

    // GB18030 four-byte characters (U+20000 is 95 32 82 36) at every offset from a cut: in a
    // line longer than the pieces, and right after line ends.
    if (charset::available(charset::kGb18030)) {
        std::string gb = "\xb1\xe0\xba\xc5,\xc4\xda\xc8\xdd\n1,";  // 编号,内容
        std::string cell;
        for (int i = 0; i < 40; ++i) {
            gb += std::string(static_cast<std::size_t>(i % 3), 'a') + "\x95\x32\x82\x36\xc9\xed";  // 𠀀身
            cell += std::string(static_cast<std::size_t>(i % 3), 'a') + "\xF0\xA0\x80\x80身";
        }
        gb += "\n";
        for (int i = 0; i < 40; ++i) gb += std::to_string(i) + ",\x95\x32\x82\x36\n";
        for (std::size_t piece : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
            EXPECT_NE(read_in_pieces("GB18030, four bytes", gb, Decoding::Default, piece).find("S:1 | S:" + cell + "\n"),
                      std::string::npos);
    }

    // UTF-16 in both byte orders, with a mark and without: pairs of surrogates at every offset
    // from a cut, and an unpaired one far into the file.
    std::u16string text = u"编号\t内容\n";
    for (int i = 0; i < 300; ++i) text += std::u16string(static_cast<std::size_t>(i % 3), u'a') + u"1\t\"𠀀\t身\"\n";
    for (const bool big : {false, true})
        for (const bool mark : {true, false}) {
            const std::string bytes = utf16_bytes(text, big, mark);
            for (std::size_t piece : {1, 2, 5, 6, 64})
                EXPECT_NE(read_in_pieces("UTF-16", bytes, Decoding::Utf16, piece, Separator::Tab).find("S:1 | S:𠀀\t身\n"),
                          std::string::npos);
            std::u16string unpaired = text;
            const std::size_t at = unpaired.size() - 20;
            unpaired.insert(at, 1, u'\xD800');
            const std::string why =
                read_in_pieces("UTF-16, unpaired", utf16_bytes(unpaired, big, mark), Decoding::Utf16, 6, Separator::Tab);
            EXPECT_NE(why.find("第 " + std::to_string((mark ? 2 : 0) + 2 * at + 1) + " 字节是不成对的代理项"), std::string::npos)
                << why;
        }
}

#ifndef _WIN32
// Without room on the disk for the temporary file, or for the larger one a text that grows more
// than usual needs, the text is converted into memory: the read is the same (root only: a small
// file system of its own serves as the temporary folder).
TEST(Delimited, MappedTextConvertedIntoMemoryWithoutRoomOnTheDisk) {
    const std::filesystem::path files = pieces_dir();  // before the temporary folder changes
    const std::filesystem::path tmp = vantorel::testing::unique_temp_dir("vantorel-pieces-full");
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=16k tmpfs '" + tmp.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs root and mount";
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string restore = old_tmpdir ? old_tmpdir : "";
    struct Undo {
        std::filesystem::path dir;
        bool had;
        std::string value;
        ~Undo() {
            if (had) setenv("TMPDIR", value.c_str(), 1);
            else unsetenv("TMPDIR");
            (void)std::system(("umount '" + dir.string() + "'").c_str());
        }
    } undo{tmp, old_tmpdir != nullptr, restore};
    setenv("TMPDIR", tmp.c_str(), 1);
    // GBK: 16 KiB hold no part of its text. Shift-JIS katakana: 256 KiB hold the first estimate
    // (1.5 times its 120 KB), not the larger file.
    EXPECT_NE(read_in_pieces("GBK, no room", gbk_rows(), Decoding::Default, 1000).find("S:陈大文1 | S:北京\"市\"\r\n朝阳区\n"),
              std::string::npos);
    ASSERT_EQ(std::system(("mount -o remount,size=256k '" + tmp.string() + "'").c_str()), 0);
    EXPECT_NE(read_in_pieces("Shift-JIS, no room to grow", half_width_sjis(), Decoding::Default, 1000)
                  .find("S:B7 | S:ｱｲｳｴｵｶｷｸｹｺ | -"),
              std::string::npos);
}
#endif
