// The legacy xls reader over files of other programs, real-world files that other readers got
// wrong, and hand-made files of kinds no program here writes (tests/fixtures/reader/make_xls.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <variant>

#include "table/readers.h"
#include "tests/support/realworld.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

const std::string kDir = VANTOREL_FIXTURES "/reader/";

std::string read_xls(const std::string& path, HeaderMode header = HeaderMode::None, std::size_t skip = 0) {
    ReadResult r = read_workbook(utf8_path(path), skip, header);
    if (!r.table) return "FAIL: " + r.reason;
    return dump(*r.table);
}

}  // namespace

// The legacy files among the real-world samples, and the encrypted workbook, each as the
// samples' notes say: every cell as the expected cells give it, or refused for the true reason.
TEST(Xls, RealWorldSamples) {
    const auto dir = vantorel::testing::realworld_root();
    const auto expected = vantorel::testing::realworld_expected();
    if (!expected) GTEST_SKIP() << "no real-world samples at " << dir;
    for (const char* name : {"sheets/chart-in-sheet.xls", "sheets/book-and-workbook-streams.xls",
                             "sheets/short-last-sector.xls", "sheets/encrypted.xlsx"}) {
        SCOPED_TRACE(name);
        const auto& want = expected->object().at(name).object();
        ReadResult r = read_workbook(dir / name, 0, HeaderMode::None);
        if (want.count("refuse")) {
            ASSERT_FALSE(r.table);
            EXPECT_EQ(r.reason, "工作簿设有打开密码（已加密），无法读取；请在 Excel 中去掉密码另存后再试");
            continue;
        }
        ASSERT_TRUE(r.table) << r.reason;
        EXPECT_EQ(vantorel::testing::compare_rows(*r.table, want.at("rows").list()), "");
    }
}

// Files of other programs: a chart inside the first worksheet (LibreOffice), and Excel 5/95
// with Western accents in code page 1252 (Gnumeric).
TEST(Xls, FilesOfOtherPrograms) {
    EXPECT_EQ(read_xls(kDir + "lo_chart.xls", HeaderMode::Infer),
              "日期 | 名称 | 数量 | 编码\n"
              "D:37073 | T:产品0 | N:10 | T:000\n"
              "D:37074 | T:产品1 | N:20 | T:001\n"
              "D:37075 | T:产品2 | N:30 | T:002\n"
              "D:37076 | T:产品3 | N:40 | T:003\n"
              "D:37077 | T:产品4 | N:50 | T:004\n"
              "D:37078 | T:产品5 | N:60 | T:005\n");
    EXPECT_EQ(read_xls(kDir + "gnumeric_biff7.xls", HeaderMode::Infer),
              "Nom | Größe | Datum | Code | Aktiv\n"
              "T:café | N:1.5 | D:44051.52083333334 | T:007 | B:True\n"
              "T:Ærø £5 ¿? | N:-3 | D:36525 | T:0123 | B:False\n");
}

// Hand-made files, each of one kind (make_xls.py says how each is built).
TEST(Xls, HandMadeKinds) {
    struct Case {
        const char* file;
        std::string want;  // the dump with no header row, or "FAIL: " and the reason
    };
    const std::string fresh = "0\nT:fresh\nN:1\n";
    const std::string biff5 = "0 | 1\nT:name | -\n";
    const Case cases[] = {
        // Strings crossing CONTINUE records with a change of width (SST, LABEL, STRING), every
        // cell record, a chart substream with NUMBER records on A1 and A2, dates by XF and FORMAT.
        {"kinds_continue_chart.xls",
         "0 | 1 | 2 | 3 | 4 | 5\n"
         "T:abc中文 | T:xy表格 | T:公式ok | T:next | T:末尾 | -\n"
         "N:12.5 | N:7 | N:12.34 | N:-5 | N:100 | -\n"
         "B:True | - | B:False | - | N:25 | T:共享\n"
         "D:44051 | D:44051.5 | D:44051 | N:3 | - | -\n"},
        // String-table records split every way: an empty CONTINUE inside a string (the next
        // record holds the flag byte), characters ending a record, runs and phonetic data
        // crossing records, an empty CONTINUE between strings.
        {"sst_continue_edges.xls", "0 | 1 | 2 | 3 | 4\nT:ab中文 | T:xyz | T:粗体 | T:东京 | T:end\n"},
        // Protection without FILEPASS is no encryption: read.
        {"protected.xls", "0\nT:受保护\nN:1\n"},
        // "Workbook" is read, wherever it stands beside a stale "Book".
        {"book_before_workbook.xls", fresh},
        {"workbook_before_book.xls", fresh},
        {"book_only_biff5.xls", "0\nT:stale\nN:2\n"},
        {"short_last_sector.xls", ""},  // checked below
        {"bare_biff8.xls", fresh},
        // Byte strings of Excel 5/95 in the file's code page.
        {"biff5_cp936.xls", biff5 + "T:张三 | N:1\n"},
        {"biff5_cp1252.xls", biff5 + "T:café | N:1\n"},
        {"biff5_mac_roman.xls", biff5 + "T:café | N:1\n"},
        {"biff5_cp1200.xls", biff5 + "T:é中 | N:1\n"},
        {"biff5_no_codepage.xls", biff5 + "T:café | N:1\n"},
        {"biff5_cp367_bad.xls", "FAIL: 第 2 行第 1 列的文字不是代码页 367（ASCII）的有效文字：第 4 个字节超出 ASCII，无法读取"},
        {"biff5_cp936_bad.xls", "FAIL: 第 2 行第 1 列的文字不是代码页 936 的有效文字（末尾的字节不完整），无法读取"},
        {"biff5_cp_unknown.xls", "FAIL: 第 2 行第 1 列的文字使用代码页 12345，本机无法转换这种代码页，无法读取"},
        // Refusals that name the true reason.
        {"filepass.xls", "FAIL: 工作簿设有打开密码（已加密），无法读取；请在 Excel 中去掉密码另存后再试"},
        {"biff2.xls", "FAIL: 该 xls 文件是 Excel 2.x 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试"},
        {"biff3.xls", "FAIL: 该 xls 文件是 Excel 3.0 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试"},
        {"biff4.xls", "FAIL: 该 xls 文件是 Excel 4.0 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试"},
        {"biff4_workbook.xls", "FAIL: 该 xls 文件是 Excel 4.0 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试"},
        {"biff4_in_ole2.xls", "FAIL: 该 xls 文件是 Excel 4.0 的旧格式，本程序不支持这种版本；请在 Excel 中另存为 xlsx 后再试"},
        {"bof_version_unknown.xls", "FAIL: xls 文件的版本无法识别（BOF 记录中的版本号为 0x0700），无法读取"},
        {"word.xls", "FAIL: 该文件是 Word 文档，其中没有 Excel 工作簿"},
        // The worksheet object embedded in a Word document is not the file's workbook.
        {"word_with_embedded_sheet.xls", "FAIL: 该文件是 Word 文档，其中没有 Excel 工作簿"},
        {"powerpoint.xls", "FAIL: 该文件是 PowerPoint 演示文稿，其中没有 Excel 工作簿"},
        {"other_ole2.xls", "FAIL: 该文件是 OLE2 复合文档，但其中没有 Excel 工作簿（可能是其他 Office 文档）"},
        // Damage gives no partial table.
        {"cut_inside_record.xls", "FAIL: xls 文件已损坏（偏移 124 处的记录被截断），无法读取"},
        {"sst_index_missing.xls", "FAIL: xls 文件已损坏（第 1 行第 1 列引用的共享字符串 5 不存在），无法读取"},
    };
    for (const auto& c : cases) {
        if (c.want.empty()) continue;
        EXPECT_EQ(read_xls(kDir + "xls/" + c.file), c.want) << c.file;
    }
    // 399 rows after a text; the stream's last sector is cut short by the end of the file.
    ReadResult r = read_workbook(utf8_path(kDir + "xls/short_last_sector.xls"), 0, HeaderMode::Infer);
    ASSERT_TRUE(r.table) << r.reason;
    ASSERT_EQ(r.table->rows(), 399u);
    EXPECT_EQ(r.table->cell(398, 0).number, 399.0);
}
