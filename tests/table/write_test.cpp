/*
 * Runs `write_table` over small and very large tables and checks what ends up on disk: exact bytes
 * for csv and txt, cell kinds and values as openpyxl reads them for xlsx, and the error text, the
 * old target and the folder content when a write fails. Most tests build a table with
 * `make_table`, wrap it in a `WritePlan`, write into the folder from `fresh_dir` and inspect it
 * with `slurp`, `listing` or `xlsx_cells`. On POSIX, changes of user or file size limit happen in
 * a forked child, so they do not reach the other tests. Temporary names, format names and column
 * letters are checked directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#endif

#include "table/system_error.h"
#include "table/write/temp_file.h"
#include "table/write/write.h"
#include "write_support.h"

using namespace vantorel;
using namespace wtest;

namespace {

// The columns mix cell kinds, and the texts hold every character that can force quoting: comma,
// tab, quote, line feed and carriage return. In the serial 44180.4375 the whole part is the day
// 2020-12-15 and .4375 of 24 hours is 10:30.
Table mixed_table() {
    return make_table({"id,名", "n", "code", "when", "flag", "说明"},
                      {
                          {T("a,b"), N(222), S("00534"), D(44180.4375), B(true), S("中文")},
                          {S("say \"hi\""), N(0.5), M(), M(), S("TRUE"), S("line1\nline2")},
                          {S("tab\there"), S("-0.5"), S(""), D(1), B(false), S("x\ry")},
                      });
}

}  // namespace

TEST(Write, DelimitedTextIsByteExact) {
    const Table t = mixed_table();
    const auto dir = fresh_dir();
    struct Case {
        OutFormat format;
        const char* file;
        std::string bytes;
    };
    // Only csv starts with the UTF-8 byte order mark. A field is quoted when it holds the format's
    // own separator, a quote or a line break, so "a,b" is quoted in csv alone and the text with a
    // tab in txt alone. A missing cell and an empty source field both come out as nothing.
    const Case cases[] = {
        {OutFormat::Csv, "out.csv",
         "\xEF\xBB\xBF\"id,名\",n,code,when,flag,说明\r\n"
         "\"a,b\",222,00534,2020-12-15 10:30:00,True,中文\r\n"
         "\"say \"\"hi\"\"\",0.5,,,TRUE,\"line1\nline2\"\r\n"
         "tab\there,-0.5,,1900-01-01 00:00:00,False,\"x\ry\"\r\n"},
        {OutFormat::Txt, "out.txt",
         "id,名\tn\tcode\twhen\tflag\t说明\r\n"
         "a,b\t222\t00534\t2020-12-15 10:30:00\tTrue\t中文\r\n"
         "\"say \"\"hi\"\"\"\t0.5\t\t\tTRUE\t\"line1\nline2\"\r\n"
         "\"tab\there\"\t-0.5\t\t1900-01-01 00:00:00\tFalse\t\"x\ry\"\r\n"},
    };
    for (const auto& c : cases) {
        // Both forms give the same bytes: delimited text holds text forms either way.
        for (CellForm form : {CellForm::Natural, CellForm::AsText}) {
            // The form belongs to the plan and not to the table, so one table serves every round.
            WritePlan plan = WritePlan::of(t);
            for (auto& col : plan.columns) col.form = form;
            // The second form writes over the file of the first, so a stale or appended result
            // would show in the comparison.
            const WriteResult r = write_table(plan, c.format, dir / c.file);
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(slurp(dir / c.file), c.bytes) << c.file;
        }
    }
    // Four writes leave exactly two files, hence no temporary file.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"out.csv", "out.txt"}));
}

TEST(Write, LargeFieldsCrossTheOutputBlocks) {
    // The first field is 3 MiB and needs no quoting. The second has its quote at the second
    // character with 1 MiB behind it, so the whole field has to be wrapped and that one quote
    // doubled.
    const std::string big(3 << 20, 'x');
    const std::string quoted = "q\"" + std::string(1 << 20, 'y');
    const Table t = make_table({"a", "b"}, {{S(big), S(quoted)}, {S("1"), M()}});
    const auto dir = fresh_dir();
    ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Txt, dir / "big.txt").ok());
    EXPECT_EQ(slurp(dir / "big.txt"),
              "a\tb\r\n" + big + "\t\"q\"\"" + std::string(1 << 20, 'y') + "\"\r\n1\t\r\n");

    // Names as long (a header line can be the whole file): written where they lie, quoted
    // like any field; an xlsx refusal shows the start of such a name, not all of it.
    const Table named = make_table({big, quoted, "c"}, {{S("1"), M(), S("2")}});
    ASSERT_TRUE(write_table(WritePlan::of(named), OutFormat::Txt, dir / "names.txt").ok());
    EXPECT_EQ(slurp(dir / "names.txt"),
              big + "\t\"q\"\"" + std::string(1 << 20, 'y') + "\"\tc\r\n1\t\t2\r\n");
    // The names become cells of the sheet's first row, and 3,145,728 characters are far over the
    // 32,767 a cell may hold.
    const WriteResult r = write_table(WritePlan::of(named), OutFormat::Xlsx, dir / "names.xlsx");
    ASSERT_FALSE(r.ok());
    // The message quotes the first 40 characters of the name and then an ellipsis.
    EXPECT_NE(r.error.find("（“" + std::string(40, 'x') + "…”）"), std::string::npos) << r.error.substr(0, 300);
    EXPECT_LT(r.error.size(), 1000u);
}

TEST(Write, ManyRowsOfSeveralPartsKeepTheirOrder) {
    // Parts of different lengths and column mappings, long enough to span many output blocks:
    // every row must come out once, in plan order.
    auto numbered = [](const std::string& tag, std::size_t rows) {
        // The key carries the part's tag and row number, so a lost, repeated or moved row changes
        // the output. Every seventh value, from row 0 on, needs quoting, which varies the row
        // lengths.
        std::vector<std::vector<C>> cells;
        for (std::size_t r = 0; r < rows; ++r)
            cells.push_back({S(tag + std::to_string(r)), r % 7 == 0 ? S("a,\"b\"") : N(static_cast<double>(r))});
        return make_table({"k", "v"}, cells);
    };
    // The plan's parts point at these tables, so they have to live until `write_table` has
    // returned.
    const Table first = numbered("p", 20001), second = numbered("q", 8193), third = numbered("r", 3);
    WritePlan plan;
    plan.columns = {OutColumn{"k"}, OutColumn{"v"}, OutColumn{"none"}};
    // Each list gives, per plan column, the column of that part's table to take, and -1 leaves the
    // field empty. The second part swaps its two columns, so its row 1 reads "1,q1,"; the third
    // fills only the key, so its row 0 reads "r0,,".
    plan.parts = {OutPart{&first, {0, 1, -1}}, OutPart{&second, {1, 0, -1}}, OutPart{&third, {0, -1, -1}}};
    // The expected text is computed from the row numbers alone, independently of the tables.
    std::string want = "\xEF\xBB\xBFk,v,none\r\n";
    for (std::size_t r = 0; r < 20001; ++r)
        want += "p" + std::to_string(r) + "," + (r % 7 == 0 ? "\"a,\"\"b\"\"\"" : std::to_string(r)) + ",\r\n";
    for (std::size_t r = 0; r < 8193; ++r)
        want += (r % 7 == 0 ? "\"a,\"\"b\"\"\"" : std::to_string(r)) + ",q" + std::to_string(r) + ",\r\n";
    for (std::size_t r = 0; r < 3; ++r) want += "r" + std::to_string(r) + ",,\r\n";
    const auto dir = fresh_dir();
    const WriteResult w = write_table(plan, OutFormat::Csv, dir / "many.csv");
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_EQ(slurp(dir / "many.csv"), want);
}

TEST(Write, XlsxCellsReadBackWithTheirKinds) {
    const Table t = make_table(
        {"text", "num", "code", "flag", "when", "wb"},
        {
            {S("=1+1"), S("222"), S("00534"), S("True"), D(44180.4375), N(1.5)},
            {S("http://example.com"), S("-0.5"), N(222), S("false"), D(1), B(true)},
            {S("中文 text"), S("1e5"), S("202012150000000001"), S(""), T("中文"), M()},
        });
    WritePlan plan = WritePlan::of(t);
    // As text, 00534 keeps its zeros and 202012150000000001 keeps all 18 digits, more than a
    // double can hold exactly. The real number 222 in this column becomes a string too.
    plan.columns[2].form = CellForm::AsText;
    // The kind of a column's source fields is settled for the column as a whole. 222, -0.5 and 1e5
    // make a number column; "True", "false" and an empty field make a boolean one, so the empty
    // field does not count against it.
    EXPECT_EQ(plan.columns[0].source_kind, NaturalKind::Text);
    EXPECT_EQ(plan.columns[1].source_kind, NaturalKind::Number);
    EXPECT_EQ(plan.columns[3].source_kind, NaturalKind::Boolean);

    const auto dir = fresh_dir();
    for (const char* name : {"out.xlsx", "out.xls"}) {  // the same workbook under either ending
        const WriteResult r = write_table(plan, OutFormat::Xlsx, dir / name);
        ASSERT_TRUE(r.ok()) << r.error;
        std::string head;
        VANTOREL_NEEDS_OPENPYXL();
        const auto cells = xlsx_cells(dir / name, &head);
        EXPECT_EQ(head, "sheets=1 ignored=1");
        // Row 1 holds the names, so data starts at row 2. D4 (empty source field) and F4 (missing)
        // have no entry, and since whole maps are compared, an extra cell would fail the test.
        // "=1+1" and the web address must stay plain strings, neither formula nor link.
        const std::map<std::string, std::string> expected{
            {"A1", "s \"text\""}, {"B1", "s \"num\""}, {"C1", "s \"code\""},
            {"D1", "s \"flag\""}, {"E1", "s \"when\""}, {"F1", "s \"wb\""},
            {"A2", "s \"=1+1\""}, {"B2", "n 222"}, {"C2", "s \"00534\""}, {"D2", "b true"},
            {"E2", "d \"2020-12-15 10:30:00 yyyy-mm-dd hh:mm:ss\""}, {"F2", "n 1.5"},
            {"A3", "s \"http://example.com\""}, {"B3", "n -0.5"}, {"C3", "s \"222\""}, {"D3", "b false"},
            {"E3", "d \"1900-01-01 00:00:00 yyyy-mm-dd hh:mm:ss\""}, {"F3", "b true"},
            {"A4", "s \"中文 text\""}, {"B4", "n 100000"}, {"C4", "s \"202012150000000001\""},
            {"E4", "s \"中文\""},
        };
        EXPECT_EQ(cells, expected) << name;
    }
}

// Spreadsheet programs read "_xHHHH_" in a stored text as an escaped character, and XML has no
// room for U+FFFE/U+FFFF. The stored form (what a reader that does not unescape sees) keeps
// such texts intact for spreadsheet programs, and the file stays well-formed.
TEST(Write, XlsxTextsThatLookEscapedAreStoredEscaped) {
    // Escaping replaces only the underscore that opens a full four-digit pattern: "_x0041_" is
    // stored as "_x005F_x0041_", while "_x00_" has too few digits and stays. The control character
    // and the two code points XML cannot hold get the same notation; tab and line feed are kept.
    // The last literal is split because the "b" would otherwise be read as part of the hex escape.
    const Table t = make_table({"x"}, {{T("_x0041_")}, {S("a__x0041__")}, {T("_x00_")}, {T("\xEF\xBF\xBE|\xEF\xBF\xBF")},
                                       {T("\tlead")}, {T("trail\n")}, {T("a\x01" "b")}});
    const auto dir = fresh_dir();
    ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Xlsx, dir / "x.xlsx").ok());
    const std::map<std::string, std::string> expected{
        {"A1", "s \"x\""}, {"A2", "s \"_x005F_x0041_\""}, {"A3", "s \"a__x005F_x0041__\""}, {"A4", "s \"_x00_\""},
        {"A5", "s \"_xFFFE_|_xFFFF_\""}, {"A6", "s \"\\tlead\""}, {"A7", "s \"trail\\n\""}, {"A8", "s \"a_x0001_b\""},
    };
    VANTOREL_NEEDS_OPENPYXL();
    EXPECT_EQ(xlsx_cells(dir / "x.xlsx"), expected);
}

TEST(Write, WorksheetLimitsFailWithoutCutting) {
    const auto dir = fresh_dir();
    const auto target = dir / "out.xlsx";
    {
        Table t;
        t.add_column("x");
        // One row more than a sheet can take, for the row added after the first write.
        t.reserve_rows(kSheetMaxDataRows + 1);
        // Rows finished without any push have no cell content but still count towards the limit.
        for (std::size_t r = 0; r < kSheetMaxDataRows; ++r) t.finish_row();
        ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Xlsx, target).ok());  // exactly full
        t.finish_row();
        // The target already holds the full workbook from the write above, and this refusal comes
        // from the row count alone. The names take a sheet row as well, so 1,048,575 data rows
        // fill it and 1,048,576 are one too many.
        const WriteResult r = write_table(WritePlan::of(t), OutFormat::Xlsx, target);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error.find("表格共有 1,048,576 行数据"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("请导出为 csv 或 txt"), std::string::npos) << r.error;
        // The limit belongs to the worksheet: the same table goes out as csv.
        EXPECT_TRUE(write_table(WritePlan::of(t), OutFormat::Csv, dir / "rows.csv").ok());
    }
    {
        Table t;
        // Exactly as many columns as a sheet has, 16,384; the next one gives the 16,385 in the
        // message.
        for (std::size_t c = 0; c < kSheetMaxCols; ++c) t.add_column("c" + std::to_string(c));
        ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Xlsx, dir / "cols.xlsx").ok());
        t.add_column("one more");
        const WriteResult r = write_table(WritePlan::of(t), OutFormat::Xlsx, dir / "cols.xlsx");
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error.find("表格共有 16,385 列"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("请导出为 csv 或 txt"), std::string::npos) << r.error;
    }
    // The two workbooks are those of the accepted writes; the refused ones leave no temporary
    // file.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"cols.xlsx", "out.xlsx", "rows.csv"}));
}

TEST(Write, CellTextLimitCountsUtf16Units) {
    std::string emoji;  // U+1F600: one character, two UTF-16 units, four UTF-8 bytes
    // 16,383 of them take 32,766 units, so one more "a" just fits and one more emoji goes over by
    // one. Counting bytes or characters instead of units would misjudge some of the cases below.
    for (int i = 0; i < 16383; ++i) emoji += "\xF0\x9F\x98\x80";
    std::string han;
    for (int i = 0; i < 32767; ++i) han += "中";
    struct Case {
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {std::string(32767, 'a'), true},
        {std::string(32768, 'a'), false},
        {han, true},                  // 98,301 bytes, 32,767 characters
        {han + "中", false},
        {emoji + "a", true},           // 32,767 units
        {emoji + "\xF0\x9F\x98\x80", false},  // 32,768 units
    };
    const auto dir = fresh_dir();
    const auto target = dir / "out.xlsx";
    for (const auto& c : cases) {
        for (CellForm form : {CellForm::Natural, CellForm::AsText}) {
            // Puts a known good workbook in place before every case, so a refused write has
            // something to preserve. The table is a temporary that lives to the end of this
            // statement, long enough for the plan that refers to it.
            ASSERT_TRUE(write_table(WritePlan::of(make_table({"x"}, {{S("old")}})), OutFormat::Xlsx, target).ok());
            const std::string old = slurp(target);
            // The long text sits in the second data row and second column. With the names in sheet
            // row 1, that is row 3, column B, as the message has to say.
            const Table t = make_table({"a", "long"}, {{S("1"), M()}, {S("2"), S(c.text)}});
            WritePlan plan = WritePlan::of(t);
            for (auto& col : plan.columns) col.form = form;
            const WriteResult r = write_table(plan, OutFormat::Xlsx, target);
            // The limit holds under both forms, so the outcome depends on the text alone.
            EXPECT_EQ(r.ok(), c.fits) << c.text.size() << " bytes: " << r.error;
            if (!c.fits) {
                EXPECT_NE(r.error.find("第 3 行 B 列（“long”）"), std::string::npos) << r.error;
                EXPECT_NE(r.error.find("请导出为 csv 或 txt"), std::string::npos) << r.error;
                EXPECT_EQ(slurp(target), old);  // the old file stays
            }
            EXPECT_EQ(listing(dir), std::vector<std::string>{"out.xlsx"});  // no temporary file left
        }
    }
}

TEST(Write, ReplacesAnExistingFileWhole) {
    const auto dir = fresh_dir();
    // The old file is much longer than the new one, so writing over it without cutting it would
    // leave a tail of "z". The braces close the stream before the write starts.
    const auto target = dir / "out.csv";
    { std::ofstream(target) << std::string(100000, 'z'); }
    const Table t = make_table({"a"}, {{S("1")}});
    ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Csv, target).ok());
    // The literal is split after the byte order mark because "a" is a hex digit and would be taken
    // into the last escape.
    EXPECT_EQ(slurp(target), "\xEF\xBB\xBF" "a\r\n1\r\n");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"out.csv"});
}

TEST(Write, ReadOnlyTargetIsDeniedAndKept) {
    const auto dir = fresh_dir();
    const Table t = make_table({"a"}, {{S("1")}});
    for (OutFormat f : {OutFormat::Csv, OutFormat::Xlsx}) {
        // The ending belongs to no format: the format comes from the argument, not from the name.
        const auto target = dir / "out.file";
        { std::ofstream(target) << "old"; }
        // Only the file loses its write permission. The folder stays writable, so the denial has
        // to come from the target itself.
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const WriteResult r = write_table(WritePlan::of(t), f, target);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.permission_denied);
        EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
        EXPECT_EQ(slurp(target), "old");
        EXPECT_EQ(listing(dir), std::vector<std::string>{"out.file"});
        // Write access is given back before the delete, and the next format starts from a new
        // file.
        fs::permissions(target, fs::perms::owner_all);
        fs::remove(target);
    }
}

// An output folder that is not there, is a file, or cannot be reached says which.
TEST(Write, OutputFolderFailuresSayWhy) {
    const auto dir = fresh_dir();
    { std::ofstream(dir / "file") << "x"; }
    struct Case {
        fs::path folder;
        std::string reason;
    };
    // The folder "gone" is never created, while "file" exists as a regular file. The two need
    // different messages, as the user has to do something different about each.
    std::vector<Case> cases = {
        {dir / "gone", "导出文件夹 " + (dir / "gone").string() + " 不存在"},
        {dir / "file", "导出路径 " + (dir / "file").string() + " 是一个文件，不是文件夹，请另选导出文件夹"},
    };
#ifndef _WIN32
    // A link may be made before its target exists. Once both are there, each leads to the other
    // and the path can never be resolved.
    fs::create_symlink(dir / "loop2", dir / "loop1");
    fs::create_symlink(dir / "loop1", dir / "loop2");
    // The expected text stops at the opening bracket, because what follows is the system's wording
    // and differs between platforms.
    cases.push_back({dir / "loop1", "无法访问导出文件夹 " + (dir / "loop1").string() +
                                        "：路径中的符号链接层数过多，可能有链接指向了自己（"});
#endif
    const Table t = make_table({"a"}, {{S("1")}});
    for (const auto& c : cases)
        for (OutFormat f : {OutFormat::Csv, OutFormat::Txt, OutFormat::Xlsx}) {
            const WriteResult r = write_table(WritePlan::of(t), f, c.folder / "out.csv");
            // None of these is a denied access to a file, so the flag must stay off.
            EXPECT_FALSE(r.permission_denied);
            // `rfind` with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(r.error.rfind(c.reason, 0), 0u) << r.error;
        }
    // Nothing written: the file and the links alone.
#ifndef _WIN32
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"file", "loop1", "loop2"}));
#else
    EXPECT_EQ(listing(dir), std::vector<std::string>{"file"});
#endif
}

// The common failures of the system in our words, the system's own text in brackets; a denied
// access always with the fixed English words.
TEST(Write, SystemFailuresInOurWords) {
    struct Case {
        std::errc code;
        const char* ours;
    } cases[] = {
        {std::errc::no_space_on_device, "磁盘空间不足（"},
        {std::errc::permission_denied, "没有访问权限（Permission denied）"},
        {std::errc::no_such_file_or_directory, "文件或文件夹不存在（"},
        {std::errc::read_only_file_system, "所在的磁盘或文件系统是只读的（"},
        {std::errc::too_many_symbolic_link_levels, "路径中的符号链接层数过多，可能有链接指向了自己（"},
    };
    for (const auto& c : cases) {
        // Portable codes in the generic category; the Windows table below covers native codes of
        // the system category.
        const auto ec = std::make_error_code(c.code);
        const std::string text = system_error_text(ec);
        EXPECT_EQ(text.rfind(c.ours, 0), 0u) << text;
        // Of these codes only `permission_denied` counts as a denied access. A read-only file
        // system has a message of its own and does not.
        EXPECT_EQ(access_denied(ec), c.code == std::errc::permission_denied) << text;
    }
#ifdef _WIN32
    // Codes 2 and 3 share one message. Code 32 has its own wording but still carries the fixed
    // English words in the brackets.
    const std::pair<int, const char*> windows[] = {
        {112, "磁盘空间不足（"}, {5, "没有访问权限（Permission denied）"}, {32, "文件正被其他程序使用（Permission denied）"},
        {2, "文件或文件夹不存在（"}, {3, "文件或文件夹不存在（"}, {19, "所在的磁盘或文件系统是只读的（"},
    };
    for (const auto& [code, ours] : windows) {
        const std::string text = system_error_text(std::error_code(code, std::system_category()));
        EXPECT_EQ(text.rfind(ours, 0), 0u) << code << ": " << text;
    }
#endif
}

#ifndef _WIN32
// A folder the user may not write into. Root may write anywhere, so as root the write runs in
// a child process that has become an ordinary user.
TEST(Write, ReadOnlyFolderIsDenied) {
    const auto dir = fresh_dir();
    const auto target = dir / "out.xlsx";
    { std::ofstream(target) << "old"; }
    // Read and execute rights let the folder be listed and its files opened, but no name in it can
    // be created, replaced or removed.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.parent_path(), fs::perms::all);  // let the ordinary user reach it
    const Table t = make_table({"a"}, {{S("1")}});
    for (OutFormat f : {OutFormat::Csv, OutFormat::Xlsx}) {
        // The existing file cannot be replaced: a denied access. A new name cannot be made: the
        // folder cannot be written, which is no denied access to a file of that name.
        auto attempt = [&] {
            // Each outcome has its own number, since a failed gtest expectation in the child would
            // not reach the parent; the exit status does. 1 and 4 mean a write went through, 2 and
            // 5 that the error was not the expected one, 0 that all is well.
            const WriteResult r = write_table(WritePlan::of(t), f, target);
            if (r.ok()) return 1;
            if (!r.permission_denied || r.error.find("Permission denied") == std::string::npos) return 2;
            const WriteResult fresh = write_table(WritePlan::of(t), f, dir / "new.xlsx");
            if (fresh.ok()) return 4;
            if (fresh.permission_denied || fresh.error.find("Permission denied") != std::string::npos ||
                fresh.error != "无法在导出文件夹 " + dir.string() + " 中新建文件：没有写入权限，请另选导出文件夹")
                return 5;
            return 0;
        };
        if (geteuid() == 0) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The group has to change first: once the user is no longer root, the process may
                // not change its group. Exit code 3 marks a failure here, apart from the results
                // of `attempt`.
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
                // `_exit` ends the child at once, without running the test program's exit handlers
                // or flushing output buffers copied from the parent.
                _exit(attempt());
            }
            int status = 0;
            waitpid(pid, &status, 0);
            // A child killed by a signal has no exit status to compare.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_EQ(attempt(), 0);
        }
        EXPECT_EQ(slurp(target), "old");
        EXPECT_EQ(listing(dir), std::vector<std::string>{"out.xlsx"});
    }
    // Makes the folder writable again so that its content can be deleted later.
    fs::permissions(dir, fs::perms::owner_all);
}
#endif

TEST(Write, TemporaryNamesHaveOneShortPattern) {
    // A name must match as a whole: ".~vt", exactly eight lower-case hex digits, then ".tmp".
    // Seven or nine digits, a "g", or anything before or after make it a foreign name, which
    // matters because names that match may be deleted by a later write.
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {".~vt0123abcd.tmp", true},
        {".~vt00000000.tmp", true},
        {".~vt0123ABCD.tmp", false},  // upper case: not a name we make
        {".~vt0123abc.tmp", false},
        {".~vt0123abcde.tmp", false},
        {".~vt0123abcg.tmp", false},
        {"x.~vt0123abcd.tmp", false},
        {".~vt0123abcd.tmpx", false},
        {".~vt0123abcd.TMP", false},
        {"out.xlsx.~1b36a4ec.tmp", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temp_name(c.name), c.ours) << c.name;

    const auto dir = fresh_dir();
    // Both files exist at the same time, so the second must find a name the first has not taken.
    TempFile a, b;
    // `create` reports its error, so false means success.
    ASSERT_FALSE(a.create(dir));
    ASSERT_FALSE(b.create(dir));
    EXPECT_NE(a.path(), b.path());
    for (const TempFile* t : {&a, &b}) {
        EXPECT_EQ(t->path().parent_path(), dir);
        EXPECT_TRUE(is_temp_name(t->path().filename().string())) << t->path();
    }
}

#ifndef _WIN32
// Only our own names are removed, only when no writer holds them, and only regular files.
TEST(Write, LeftoverTemporaryFilesAreRemovedByTheNextWrite) {
    const auto dir = fresh_dir();
    // The stream is a temporary, closed at the end of the statement; no one holds these files when
    // the write starts.
    auto put = [&](const std::string& name) { std::ofstream(dir / name) << "data"; };
    put(".~vt0000000a.tmp");         // a killed run's leftover
    put(".~vt0000000b.tmp");         // another
    put("data.csv");                 // the user's
    put(".~vt0000000A.tmp");         // not our pattern
    put("out.xlsx.~1b36a4ec.tmp");   // not our pattern
    put("kept.txt");
    fs::create_directory(dir / ".~vt0000000c.tmp");                    // a folder
    fs::create_symlink(dir / "kept.txt", dir / ".~vt0000000d.tmp");    // a link
    // Opening a pipe for reading or writing waits for the other side, and there is none here, so a
    // cleanup that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir / ".~vt0000000e.tmp").c_str(), 0600), 0);  // never opened to block
    // Has to stay in scope until the listing is compared: its name matches the pattern, and only
    // being held keeps it from the cleanup.
    TempFile held;  // a write in progress
    ASSERT_FALSE(held.create(dir));
    const std::string held_name = held.path().filename().string();

    const Table t = make_table({"a"}, {{S("1")}});
    ASSERT_TRUE(write_table(WritePlan::of(t), OutFormat::Csv, dir / "out.csv").ok());
    // Of all the names made above, only the two leftovers ending in "a.tmp" and "b.tmp" are gone.
    std::vector<std::string> expected{".~vt0000000A.tmp", ".~vt0000000c.tmp", ".~vt0000000d.tmp", ".~vt0000000e.tmp",
                                      "data.csv", "kept.txt", "out.csv", "out.xlsx.~1b36a4ec.tmp", held_name};
    // The held file's name is not known beforehand, so its place in the order is found by sorting.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dir), expected);
    // Neither the link nor the file it points to was touched.
    EXPECT_EQ(slurp(dir / "kept.txt"), "data");
}

// A write that fails part way (here: a file size limit, as a full disk would) names the
// target, never the temporary file, and leaves nothing behind.
TEST(Write, FailuresNameTheTargetAndLeaveNoTemporaryFile) {
    const auto dir = fresh_dir();
    std::vector<std::vector<C>> rows;
    // About 20 bytes a row make some 400,000 bytes of csv, well past the 65,536 allowed below, so
    // the write starts and then fails on the way.
    for (int i = 0; i < 20000; ++i) rows.push_back({S(std::to_string(i * 7919)), S("文本" + std::to_string(i))});
    const Table t = make_table({"n", "s"}, rows);
    for (OutFormat f : {OutFormat::Csv, OutFormat::Xlsx}) {
        const fs::path target = dir / "汇总.out";
        // Carries the child's error text back, since the two processes share no memory after the
        // fork.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // By default this signal kills a process that goes over its file size limit. Ignored,
            // it leaves the write call to fail with an error that `write_table` can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit applies to regular files and not to the pipe, so the error text can still
            // be sent.
            const rlimit limit{64 * 1024, 64 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            const WriteResult r = write_table(WritePlan::of(t), f, target);
            if (::write(fds[1], r.error.data(), r.error.size()) < 0) _exit(4);
            _exit(r.ok() ? 1 : 0);
        }
        ::close(fds[1]);
        std::string error;
        char buf[512];
        // The read ends only when no write end is open any more: the parent has closed its copy
        // above, and the child's goes when it exits. Reading before `waitpid` also keeps the child
        // from blocking on a full pipe.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) error.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << error;
        // The message must start with the full target path, non-ASCII name included.
        EXPECT_EQ(error.rfind("无法写入 " + target.string() + "：", 0), 0u) << error;
        EXPECT_EQ(error.find(".~vt"), std::string::npos) << error;
        // The target did not exist before, so a failed write must leave the folder empty, with no
        // partial file under the target's name either.
        EXPECT_TRUE(listing(dir).empty());
    }
}

// A full disk and a read-only file system, on a small file system of their own (root only).
TEST(Write, FullAndReadOnlyFileSystemsSayWhy) {
    const auto dir = fresh_dir();
    // The mount is tried only as root, because `||` stops at the first true condition. If it
    // fails, the test is skipped, as nothing has been set up that needs undoing.
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs '" + dir.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs root and mount";
    // The destructor unmounts also when a failed assertion leaves the test early; otherwise the
    // mount would stay and the next run could not remove the folder.
    struct Unmount {
        fs::path dir;
        ~Unmount() { (void)std::system(("umount '" + dir.string() + "'").c_str()); }
    } unmount{dir};
    std::vector<std::vector<C>> rows;
    // The same amount of data as in the size limit test, again far more than the 64 KiB this file
    // system holds.
    for (int i = 0; i < 20000; ++i) rows.push_back({S(std::to_string(i * 7919)), S("文本" + std::to_string(i))});
    const Table t = make_table({"n", "s"}, rows);
    for (OutFormat f : {OutFormat::Csv, OutFormat::Xlsx}) {
        const WriteResult r = write_table(WritePlan::of(t), f, dir / "out");
        EXPECT_EQ(r.error.rfind("无法写入 " + (dir / "out").string() + "：磁盘空间不足（", 0), 0u) << r.error;
        // Also needed for the next round: a leftover would take up space the second format is
        // meant to run out of by itself.
        EXPECT_TRUE(listing(dir).empty());
    }
    // Remounting changes the same file system in place, so the path stays valid.
    ASSERT_EQ(std::system(("mount -o remount,ro '" + dir.string() + "'").c_str()), 0);
    // A single cell would easily fit, so lack of space cannot be the reason for this failure.
    const WriteResult r = write_table(WritePlan::of(make_table({"a"}, {{S("1")}})), OutFormat::Csv, dir / "out");
    EXPECT_EQ(r.error.rfind("无法写入 " + (dir / "out").string() + "：所在的磁盘或文件系统是只读的（", 0), 0u) << r.error;
}
#endif

TEST(Write, FormatTexts) {
    EXPECT_EQ(out_format("csv"), OutFormat::Csv);
    EXPECT_EQ(out_format("txt"), OutFormat::Txt);
    EXPECT_EQ(out_format("xlsx"), OutFormat::Xlsx);
    // Both endings select the one workbook format.
    EXPECT_EQ(out_format("xls"), OutFormat::Xlsx);
    // The match is exact: other case, surrounding spaces, an empty text or a related ending gives
    // no format at all, not a default.
    for (const char* other : {"CSV", " csv", "csv ", "", "tsv", "xlsm"}) EXPECT_EQ(out_format(other), std::nullopt) << other;
}

// Indexes start at 0. There is no letter for zero, so after Z (25) comes AA (26), not BA. XFD is
// 24*676 + 6*26 + 4 = 16,384 counted from 1, which is index 16383, the last column of a sheet.
TEST(Write, ColumnLetters) {
    EXPECT_EQ(column_letters(0), "A");
    EXPECT_EQ(column_letters(25), "Z");
    EXPECT_EQ(column_letters(26), "AA");
    EXPECT_EQ(column_letters(16383), "XFD");
}
