#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "merge/read.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

class TempDir {
public:
    TempDir() {
        dir_ = std::filesystem::temp_directory_path() /
               ("vantorel-read-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const auto p = dir_ / utf8_path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        const auto generic = p.generic_u8string();  // as the file dialogs give paths: "/" between the parts
        return std::string(generic.begin(), generic.end());
    }

private:
    std::filesystem::path dir_;
};

std::string utf16le(const std::string& ascii, bool mark = true) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

Table one_column(std::vector<std::string> values) {
    Table t;
    t.add_column("c");
    for (auto& v : values) {
        if (!v.empty()) t.push_text(0, v);
        t.finish_row();
    }
    return t;
}

}  // namespace

TEST(FileNames, NamesAndFormats) {
    EXPECT_EQ(get_filenames({"C:/数据/sales.2020.xlsx", "plain.csv", "/a/b/", "dir/noext"}),
              (std::vector<std::string>{"sales.2020.xlsx", "plain.csv", "", "noext"}));
    // A backslash is a folder separator on Windows, and a character of the name elsewhere.
#ifdef _WIN32
    EXPECT_EQ(get_filenames({"C:\\数据\\2020\\北京 门店.csv", "C:/a\\b.txt"}),
              (std::vector<std::string>{"北京 门店.csv", "b.txt"}));
#else
    EXPECT_EQ(get_filenames({"/数据/a\\b.csv"}), (std::vector<std::string>{"a\\b.csv"}));
#endif
    EXPECT_EQ(file_format("sales.2020.xlsx"), "xlsx");
    EXPECT_EQ(file_format("noext"), "");
    EXPECT_EQ(file_format("trailing."), "");
}

// Endings compare without regard to case: 报表.XLS and DATA.CSV, as legacy systems export them
// and the file dialog offers them, are read; a macro-enabled xlsm is a workbook.
TEST(FileNames, UnsupportedFormatsInListOrder) {
    const std::vector<std::string> paths{"a/data.csv.bak", "a/ok.csv", "b/DATA.CSV", "c/ok.xls", "d/noext",
                                         "e/sales.2020.xlsx", "f/t.tsv", "g/u.txt", "a/data.csv.bak", "h/x.Xlsx",
                                         "i/宏.xlsm", "j/报表.XLS", "k/a.XLSM", "l/b.xlsb", "m/c.ods", "n/d.xlsxx"};
    EXPECT_EQ(unsupported_files(paths),
              (std::vector<std::string>{"data.csv.bak", "noext", "data.csv.bak", "b.xlsb", "c.ods", "d.xlsxx"}));
    EXPECT_TRUE(unsupported_files({"x.csv", "y.xlsx"}).empty());
    for (const char* f : {"xlsx", "XLSX", "xlsm", "Xlsm", "xls", "XLS"}) EXPECT_TRUE(is_workbook_format(f)) << f;
    for (const char* f : {"CSV", "Tsv", "TXT"}) EXPECT_TRUE(is_delimited_format(f)) << f;
    for (const char* f : {"csv", "xlsb", "xl", ""}) EXPECT_FALSE(is_workbook_format(f)) << f;
}

TEST(FileNames, SupportedEndingsIgnoreLetterCase) {
    for (const char* name : {"a.xlsx", "b.XLS", "c.Xlsm", "报表.CSV", "d.tsv", "e.TxT", "sales.2020.xlsx"})
        EXPECT_TRUE(is_supported_file(name)) << name;
    for (const char* name : {"noext", "trailing.", "data.csv.bak", "x.xlsb", "readme.md", ".csv.zip"})
        EXPECT_FALSE(is_supported_file(name)) << name;
}

TEST(SeparatorCheck, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        bool pass;
    };
    const Case cases[] = {
        {"no rows", {}, false},
        {"all hold separators", {"a,b", "c\td", "e,f"}, false},
        {"first value plain", {"plain", "a,b"}, true},
        {"third value missing", {"a,b", "c,d", ""}, true},
        {"sixth value plain is not looked at", {"a,", "b,", "c,", "d,", "e,", "plain"}, false},
        {"fifth value plain", {"a,", "b,", "c,", "d,", "plain"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(sep_result(one_column(c.values)), c.pass) << c.name;
    Table two;
    two.add_column("a");
    two.add_column("b");
    EXPECT_TRUE(sep_result(two));  // any other column count passes, rows or not
    Table none;
    EXPECT_TRUE(sep_result(none));
    Table number = one_column({});
    number.push_number(0, 1.5);
    number.finish_row();
    EXPECT_TRUE(sep_result(number));
}

// The attempt that gives each file its table, and the table it gives.
TEST(Attempts, SequenceTable) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        int attempt;  // 0: no table
        std::string table;
    };
    const Case cases[] = {
        {"plain comma file: read once", "plain.csv", "a,b\n1,2\n", 1, "a | b\nS:1 | S:2\n"},
        {"tsv name, comma content", "commas.tsv", "a,b\n1,2\n", 1, "a | b\nS:1 | S:2\n"},
        {"tab file fails the check at attempt 1", "tabs.txt", "a\tb\tc\n1\t2\t3\n", 2, "a | b | c\nS:1 | S:2 | S:3\n"},
        {"one column of words", "words.csv", "word\nother\n", 1, "word\nS:other\n"},
        {"stray quote kept by the fast parser", "stray.csv", "a,b\n5\"x,2\n", 1, "a | b\nS:5\"x | S:2\n"},
        {"stray quote in a tab file", "stray.tsv", "a\tb\n5\"x\t2\n", 2, "a | b\nS:5\"x | S:2\n"},
        {"unclosed quote: comma flexible", "open.csv", "a,b\n1,\"x\n", 3, "a | b\nS:1 | S:x\n\n"},
        // A quote that would take the lines after it into one cell fails every attempt where it
        // opens a field; where the tab splits it off no field, attempt 4 takes the lines whole.
        {"unclosed quote before more lines", "open2.csv", "a,b\n1,2\n\"x,3\n4,5\n", 0,
         "open2.csv:文件不是 UTF-16 文本；按默认编码读取时：第 3 行的引号没有闭合"},
        {"unclosed quote inside a comma field", "open3.csv", "a,b\n1,2\n3,\"x\n4,5\n", 4,
         "a,b\nS:1,2\nS:3,\"x\nS:4,5\n"},
        {"quoted commas in one column: attempt 4 takes it", "quoted.csv", "h\n\"a,b\"\n\"c,d\"\n", 4,
         "h\nS:a,b\nS:c,d\n"},
        {"header-only one column", "head.csv", "名称\n", 4, "名称\n"},
        {"UTF-16 tab content", "u16tab.txt", utf16le("a\tb\n1\t2\n"), 5, "a | b\nS:1 | S:2\n"},
        {"UTF-16 comma content", "u16comma.csv", utf16le("a,b\n1,2\n"), 6, "a | b\nS:1 | S:2\n"},
        {"UTF-16 without mark", "u16bare.txt", utf16le("a\tb\n1\t2\n", false), 5, "a | b\nS:1 | S:2\n"},
        {"UTF-16 stray quote, tab", "u16stray.txt", utf16le("a\tb\n5\"x\t2\n"), 5, "a | b\nS:5\"x | S:2\n"},
        {"UTF-16 unclosed quote, tab", "u16open.txt", utf16le("a\tb\n1\t\"x\n"), 7, "a | b\nS:1 | S:x\n\n"},
        {"UTF-16 stray quote, quoted commas", "u16last.csv", utf16le("h\n\"a,b\"\n5\"x,1\n"), 8,
         "h | Unnamed: 1\nS:a,b | -\nS:5\"x | S:1\n"},
        {"GBK with CRLF", "gbk.csv", "\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5,\xB1\xE0\xC2\xEB\r\n11010519491231002X,007\r\n", 1,
         "身份证号 | 编码\nS:11010519491231002X | S:007\n"},
        {"empty file", "empty.csv", "", 0, "empty.csv:文件为空（0 字节）"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.file, c.bytes);
        SourceRead r = read_source(path, 0, HeaderMode::Infer);
        EXPECT_EQ(r.attempt, c.attempt) << c.name << ": " << r.failure_record;
        if (c.attempt) {
            ASSERT_TRUE(r.table) << c.name;
            EXPECT_EQ(dump(*r.table), c.table) << c.name;
            EXPECT_TRUE(r.failure_record.empty());
        } else {
            EXPECT_FALSE(r.table) << c.name;
            EXPECT_EQ(r.failure_record, c.table) << c.name;  // `table` holds the failure record here
        }
    }
}

// One file read once for all its attempts gives, attempt after attempt, what reading the bytes
// afresh gives: the same table or the same reason. Some attempts unescape quoted fields in
// place and fail; a later attempt must still see the bytes as they are in the file.
TEST(Attempts, OneReadServesEveryAttemptAsAFreshReadWould) {
    TempDir dir;
    const std::string contents[] = {
        "a,b\n1,2\n",
        "\"h,1\"\th2\n\"v\"\"q\"\tw\na,b,c\tz\n",                   // quotes, then a row too long for commas
        "h1\th2\na,b\tc\nx,y,z\tw\n",                                  // no quotes, the same
        "名称\n",                                                          // a header line alone
        "a,b\n",
        "x,y\n\n\r\n",                                                   // names alone, either separator
        "x\ty\r\n",
        "\n\n名称\r",
        "\n\n",                                                           // no text: every attempt fails
        "a,b\n1,\"x\n",                                                  // an unclosed quote
        "\xC9\xED\xB7\xDD\t\xB1\xE0\n1,2\t3\n1,2,3\t4\n",              // GBK
        "\"\xC9\xED,1\"\th2\n\"v\"\"q\"\tw\na,b,c\tz\n",               // GBK, quotes, a row too long for commas
        "\xC9\xED\xB7\xDD\n\n",                                          // GBK names alone
        "\xFF\xFE" + std::string("a\0\tb\0\n\0001\0\t\0002\0\n\0", 14),  // UTF-16
        "\xFF\xFE\x41",                                                  // broken everywhere
    };
    auto outcome = [](const ReadResult& r) { return r.table ? dump(*r.table) : "FAIL: " + r.reason; };
    int k = 0;
    for (const std::string& bytes : contents) {
        const auto path = utf8_path(dir.write("f" + std::to_string(k++) + ".csv", bytes));
        // Read into memory, or mapped (tokenized in small windows), giving tables back or not.
        for (const bool give_back : {false, true})
        for (const bool mapped : {false, true}) {
            DelimitedFile file(path, 0, HeaderMode::Infer, mapped ? ReadMemory{0, 5} : ReadMemory{});
            int n = 0;
            for (const Attempt& a : delimited_attempts()) {
                SCOPED_TRACE(::testing::Message() << "file " << k - 1 << ", attempt " << ++n << ", give back " << give_back
                                                   << ", mapped " << mapped);
                ReadResult got = file.read(a.sep, a.parser, a.decoding);
                const ReadResult fresh = read_delimited_bytes(bytes, a.sep, a.parser, a.decoding, 0, HeaderMode::Infer);
                EXPECT_EQ(outcome(got), outcome(fresh));
                if (got.table && give_back) file.give_back(std::move(*got.table));  // as a rejected table is
            }
        }
    }
}

TEST(Attempts, FailureRecordCarriesTheLastReason) {
    TempDir dir;
    // Not UTF-8 or GB18030 (0xFF), and an odd byte count after a UTF-16 mark: every attempt fails.
    const std::string path = dir.write("坏.csv", "\xFF\xFE\x41");
    SourceRead r = read_source(path, 0, HeaderMode::Infer);
    EXPECT_FALSE(r.table);
    EXPECT_EQ(r.failure_record, "坏.csv:按 UTF-16 小端读取：字节数为奇数（3），最后一个字符不完整");
    EXPECT_TRUE(r.box_text.empty());  // no box for delimited text
}

TEST(Attempts, SkipRowsAndNoHeader) {
    TempDir dir;
    const std::string path = dir.write("skip.csv", "报表\n说明\nx,y\n1,2\n");
    SourceRead r = read_source(path, 2, HeaderMode::Infer);
    ASSERT_TRUE(r.table);
    EXPECT_EQ(dump(*r.table), "x | y\nS:1 | S:2\n");
    r = read_source(dir.write("none.csv", "x,y\n1,2\n"), 0, HeaderMode::None);
    ASSERT_TRUE(r.table);
    EXPECT_EQ(dump(*r.table), "0 | 1\nS:x | S:y\nS:1 | S:2\n");
}

TEST(Workbooks, TwoTriesThenTheBox) {
    TempDir dir;
    const std::string fixtures = VANTOREL_FIXTURES "/reader/";
    SourceRead r = read_source(fixtures + "lo_people.xlsx", 0, HeaderMode::Infer);
    ASSERT_TRUE(r.table) << r.failure_record;
    EXPECT_EQ(r.attempt, 1);
    EXPECT_EQ(r.table->cols(), 8u);
    EXPECT_EQ(r.table->rows(), 3u);  // the first worksheet only

    const std::string fake = dir.write("报表.xlsx", "a,b\n1,2\n");
    r = read_source(fake, 0, HeaderMode::Infer);
    EXPECT_FALSE(r.table);
    EXPECT_EQ(r.box_text, "文件不是 Excel 工作簿：内容既不是 xlsx（ZIP）、xls（OLE2），也不是 Excel 2003 XML");
    EXPECT_EQ(r.failure_record, "报表.xlsx:" + r.box_text);
}

// Endings in any case pick the reader their lower-case form picks; xlsm is read as a workbook.
TEST(Workbooks, EndingsAsWindowsUsersHaveThem) {
    TempDir dir;
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string fixtures = VANTOREL_FIXTURES "/reader/";
    const std::string xls = slurp(fixtures + "lo_people.xls"), xlsx = slurp(fixtures + "lo_people.xlsx");
    const std::string xlsm = slurp(fixtures + "lo_macro.xlsm");
    ASSERT_FALSE(xls.empty());
    ASSERT_FALSE(xlsm.empty());
    const struct {
        const char* name;
        std::string bytes;
        std::size_t cols;
    } cases[] = {
        {"报表.XLS", xls, 8}, {"宏.xlsm", xlsm, 5}, {"A.XLSM", xlsm, 5}, {"BOOK.XLSX", xlsx, 8}, {"DATA.CSV", "a,b\n1,2\n", 2},
        {"T.Tsv", "a\tb\tc\n1\t2\t3\n", 3},
    };
    for (const auto& c : cases) {
        SourceRead r = read_source(dir.write(c.name, c.bytes), 0, HeaderMode::Infer);
        ASSERT_TRUE(r.table) << c.name << ": " << r.failure_record;
        EXPECT_EQ(r.table->cols(), c.cols) << c.name;
    }
}
