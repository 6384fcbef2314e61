// The export run end to end: the driver with a scripted desktop, real files on disk, and the
// written output read back (xlsx through openpyxl, an independent reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "export/run.h"
#include "merge/concat.h"
#include "table/worker.h"
#include "tests/support/files.h"
#include "tests/support/openpyxl.h"
#include "tests/support/scripted_desktop.h"
#include "tests/table/write_support.h"

namespace fs = std::filesystem;
using vantorel::Dicts;
using vantorel::RunInputs;
using vantorel::RunOutcome;
using vantorel::testing::ScriptedDesktop;

using vantorel::testing::slurp;
using vantorel::testing::spit;

namespace {

struct RecordingView : vantorel::RunView {
    std::vector<std::string> events;
    void progress(std::size_t total, std::size_t done) override {
        events.push_back("progress " + std::to_string(total) + " " + std::to_string(done));
    }
    void notice_exporting() override { events.push_back("exporting"); }
    void export_root1() override { events.push_back("completion"); }
    void notice_success() override { events.push_back("success"); }
};

std::string generic(const fs::path& p) { return p.generic_string(); }

// Reads an xlsx back with openpyxl: one line per row, cells "type:value" joined by " | ".
std::string openpyxl_dump(const fs::path& xlsx) {
    const fs::path script = fs::path(VANTOREL_SOURCE_DIR) / "tests/support/xlsx_dump.py";
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + xlsx.string() + "'";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

class ExportRun : public ::testing::Test {
protected:
    fs::path dir, out;
    Dicts dicts;
    ScriptedDesktop desktop;
    RecordingView view;
    RunInputs in{"out", "csv", "1", 0};

    void SetUp() override {
        dir = fs::temp_directory_path() / ("vantorel-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "out");
        out = dir / "out";
        dicts.exportpath = generic(out);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(out, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string source(const std::string& name, const std::string& bytes) {
        auto p = dir / "src" / name;
        fs::create_directories(p.parent_path());
        spit(p, bytes);
        return generic(p);
    }
    RunOutcome run(bool answer = true) {
        desktop.answers.push_back(answer);
        return vantorel::result_concat_export(in, dicts, desktop, view);
    }
    std::string output(const std::string& name) { return slurp(out / name); }
};

const std::string kBom = "\xEF\xBB\xBF";

}  // namespace

// The stacking examples: union of columns, the table-name column, a header-less merge.
TEST_F(ExportRun, MergesByColumnNamesWithTheReport) {
    struct Case {
        int check4;
        const char* header_row;
        const char* expected;
    } cases[] = {
        {0, "1", "x,y,z\r\n1,2,\r\n3,4,\r\n,5,6\r\n,7,8\r\n,9,10\r\n"},
        {1, "1", "x,y,表名,z\r\n1,2,a.csv,\r\n3,4,a.csv,\r\n,5,b.csv,6\r\n,7,b.csv,8\r\n,9,b.csv,10\r\n"},
        {0, "0", "0,1\r\nx,y\r\n1,2\r\n3,4\r\ny,z\r\n5,6\r\n7,8\r\n9,10\r\n"},
    };
    const auto a = source("a.csv", "x,y\n1,2\n3,4\n");
    const auto b = source("sub dir/b.csv", "y,z\r\n5,6\r\n7,8\r\n9,10\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        dicts.path = {a, b};
        in.check4 = c.check4;
        in.entry3 = c.header_row;
        ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
        EXPECT_EQ(output("out.csv"), kBom + c.expected);
    }
    // The report of the last run (no header row): 2 files, 2+3... rows.
    ASSERT_EQ(dicts.report.size(), 2u);
    EXPECT_EQ(dicts.report[1].name, "b.csv");
    EXPECT_EQ(dicts.report[1].table_rows, 4u);
    EXPECT_EQ(dicts.report[1].summary_rows, 7u);
    EXPECT_EQ(view.events.back(), "success");
}

TEST_F(ExportRun, ReportRowsForTwoFilesAndRepeats) {
    const auto a = source("a.csv", "x,y\n1,2\n3,4\n");
    const auto b = source("b.csv", "y,z\n5,6\n7,8\n9,10\n");
    const auto empty = source("e.csv", "q,y\n");
    dicts.path = {a, b, empty, a};
    in.check4 = 1;
    ASSERT_EQ(run(), RunOutcome::Written);
    using R = vantorel::ReportRow;
    const std::vector<R> expected{{1, "a.csv", 3, 2, 3, 2}, {2, "b.csv", 3, 3, 4, 5}, {3, "e.csv", 3, 0, 5, 5},
                                  {4, "a.csv", 3, 2, 5, 7}};
    ASSERT_EQ(dicts.report.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& r = dicts.report[i];
        EXPECT_EQ(r.seq, expected[i].seq);
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.table_cols, expected[i].table_cols) << i;
        EXPECT_EQ(r.table_rows, expected[i].table_rows) << i;
        EXPECT_EQ(r.summary_cols, expected[i].summary_cols) << i;
        EXPECT_EQ(r.summary_rows, expected[i].summary_rows) << i;
    }
    EXPECT_EQ(view.events, (std::vector<std::string>{"progress 4 1", "progress 4 2", "progress 4 3", "progress 4 4",
                                                     "exporting", "completion", "success"}));
}

TEST_F(ExportRun, OwnTableNameColumnIsReplacedInPlace) {
    const auto a = source("own.csv", "表名,v\nmine,1\n");
    dicts.path = {a};
    in.check4 = 1;
    ASSERT_EQ(run(), RunOutcome::Written);
    EXPECT_EQ(output("out.csv"), kBom + "表名,v\r\nown.csv,1\r\n");
    in.check4 = 0;
    ASSERT_EQ(run(), RunOutcome::Written);
    EXPECT_EQ(output("out.csv"), kBom + "表名,v\r\nmine,1\r\n");
}

// Every message of the run, with what was stored and written.
TEST_F(ExportRun, MessagesStopTheRun) {
    const auto a = source("a.csv", "b,a\n1,2\n");
    const auto bak = source("DATA.CSV.bak", "x\n"), noext = source("noext", "x\n");
    struct Case {
        const char* name;
        std::vector<std::string> path;
        bool folder;
        const char* entry3;
        const char* format;
        int choice_import;
        std::vector<std::string> textimport;  // empty + choice_import 1 and notice: see below
        bool notice_text;
        int choice_type;
        const char* texttype;
        const char* message;
        RunOutcome outcome;
    } cases[] = {
        {"all three", {}, false, "x", "csv", 0, {}, false, 0, "", "请选择文件！\n请选择文件导出路径！\n【字段名行】输入数值范围必须是 0~N 的整数！", RunOutcome::Stopped},
        {"negative row", {a}, true, "-1", "csv", 0, {}, false, 0, "", "【字段名行】输入数值范围必须是 0~N 的整数！", RunOutcome::Stopped},
        {"format", {a}, true, "1", "CSV", 0, {}, false, 0, "", "【输出格式】只支持 xlsx、xls、csv、txt，请重新选择！", RunOutcome::Stopped},
        {"unsupported", {a, bak, noext, a}, true, "1", "csv", 0, {}, false, 0, "", "不支持的文件格式，请进行删除！\n['DATA.CSV.bak', 'noext']", RunOutcome::Stopped},
        {"missing export column", {a}, true, "1", "csv", 1, {"b", "nope", "表名", "nope"}, false, 0, "", "【选择字段导出】数据源中不存在的字段：['nope', '表名', 'nope']，\n请进行删除或修改！", RunOutcome::Stopped},
        {"empty export list", {a}, true, "1", "csv", 1, {}, false, 0, "", "【选择字段导出】自定义字段选择不能为空！", RunOutcome::Stopped},
        {"export mode without a list", {a}, true, "1", "csv", 1, {}, true, 0, "", "【选择字段导出】自定义字段选择不能为空！", RunOutcome::Stopped},
        {"type column not exported", {a}, true, "1", "csv", 1, {"b"}, false, 0, "a，b\n", "【字段类型设置】数据源或选择导出字段中不存在的字段：['a']，\n请进行删除或修改！", RunOutcome::Stopped},
        {"missing file", {a, generic(fs::temp_directory_path() / "vantorel-gone.csv")}, true, "1", "csv", 0, {}, false, 0, "", nullptr, RunOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dicts d;
        d.path = c.path;
        d.exportpath = c.folder ? generic(out) : "";
        d.choice_import = c.choice_import;
        if (!c.notice_text) d.textimport = c.textimport;
        d.choice_type = c.choice_type;
        d.texttype = c.texttype;
        ScriptedDesktop desk;
        desk.answers.push_back(true);
        RecordingView v;
        RunInputs inputs{"out", c.format, c.entry3, 0};
        EXPECT_EQ(vantorel::result_concat_export(inputs, d, desk, v), c.outcome);
        ASSERT_EQ(desk.errors.size(), 1u);
        if (c.message)
            EXPECT_EQ(desk.errors[0], c.message);
        else
            EXPECT_EQ(desk.errors[0].rfind("result:", 0), 0u) << desk.errors[0];
        EXPECT_FALSE(fs::exists(out / "out.csv"));
        EXPECT_TRUE(std::find(v.events.begin(), v.events.end(), "success") == v.events.end());
    }
}

TEST_F(ExportRun, QuestionShowsTheSizeAndNoCancels) {
    const auto a = source("a.csv", std::string(1500, 'x') + "\n");
    dicts.path = {a, a};
    EXPECT_EQ(run(false), RunOutcome::Cancelled);
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0],
              "提示：\n☆ 所选文件总大小为 2 KB\n☆ csv、txt 格式导出的速度更快！\n☆ xlsx、xls 格式导出的文件更小！\n"
              "请根据需求选择导出格式，确定导出？");
    EXPECT_EQ(std::get<std::string>(dicts.total_size), "2 KB");
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(fs::is_empty(out));
}

// Column choice and text typing; values whole, long and zero-led keep their form.
TEST_F(ExportRun, SelectionTypingAndExactValuesInEveryFormat) {
    const auto a = source("a.csv", "id,code,n,s\n110101199003077777,00534,222,NA\n11010119900307777X,00012,3,NULL\n");
    const auto b = source("b.csv", "n,order,s\n5,202012150000000001,N/A\n");
    dicts.path = {a, b};
    dicts.choice_import = 1;
    dicts.textimport = std::vector<std::string>{"s", "n", "code", "order", "id", "n"};
    dicts.texttype = "code id\n";
    in.check4 = 1;
    in.comb2 = "txt";
    ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors[0]);
    EXPECT_EQ(output("out.txt"),
              "s\tn\tcode\torder\tid\t表名\r\n"
              "NA\t222\t00534\t\t110101199003077777\ta.csv\r\n"
              "NULL\t3\t00012\t\t11010119900307777X\ta.csv\r\n"
              "N/A\t5\t\t202012150000000001\t\tb.csv\r\n");

    in.comb2 = "xls";
    ASSERT_EQ(run(), RunOutcome::Written);
    EXPECT_EQ(output("out.xls").substr(0, 2), "PK");  // the XLSX format under the ending xls
    VANTOREL_NEEDS_OPENPYXL();
    EXPECT_EQ(openpyxl_dump(out / "out.xls"),
              "s:s | s:n | s:code | s:order | s:id | s:表名\n"
              "s:NA | n:222 | s:00534 | - | s:110101199003077777 | s:a.csv\n"
              "s:NULL | n:3 | s:00012 | - | s:11010119900307777X | s:a.csv\n"
              "s:N/A | n:5 | - | s:202012150000000001 | - | s:b.csv\n");
}

// The same characters from GB18030, UTF-16 and UTF-8 sources in all four formats.
TEST_F(ExportRun, EncodingsMeetInEveryFormat) {
    // "名称,数量\n张三,1\n" in GB18030 (CRLF), UTF-16 LE with BOM (tab), UTF-8 with BOM.
    const std::string gb = "\xC3\xFB\xB3\xC6,\xCA\xFD\xC1\xBF\r\n\xD5\xC5\xC8\xFD,1\r\n";
    std::string u16 = "\xFF\xFE";
    for (char16_t ch : std::u16string(u"名称\t数量\r\n李四\t2\r\n")) {
        u16 += static_cast<char>(ch & 0xFF);
        u16 += static_cast<char>(ch >> 8);
    }
    const std::string u8 = kBom + "名称,数量\n王五,3\n";
    dicts.path = {source("gb.csv", gb), source("u16.txt", u16), source("u8.csv", u8)};
    const std::string rows = "名称,数量\r\n张三,1\r\n李四,2\r\n王五,3\r\n";
    for (const char* fmt : {"csv", "txt", "xlsx", "xls"}) {
        SCOPED_TRACE(fmt);
        in.comb2 = fmt;
        ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
        const std::string file = std::string("out.") + fmt;
        if (in.comb2 == "csv") EXPECT_EQ(output(file), kBom + rows);
        if (in.comb2 == "txt") EXPECT_EQ(output(file), "名称\t数量\r\n张三\t1\r\n李四\t2\r\n王五\t3\r\n");
        if (in.comb2 == "xlsx" || in.comb2 == "xls") {
            VANTOREL_NEEDS_OPENPYXL();
            EXPECT_EQ(openpyxl_dump(out / file), "s:名称 | s:数量\ns:张三 | n:1\ns:李四 | n:2\ns:王五 | n:3\n");
        }
    }
}

TEST_F(ExportRun, WriteFailuresKeepTheOldFile) {
    const auto a = source("a.csv", "x\n1\n");
    dicts.path = {a};
    spit(out / "out.csv", "old");
    ASSERT_EQ(run(), RunOutcome::Written);  // an existing file is replaced without a question
    EXPECT_EQ(output("out.csv"), kBom + "x\r\n1\r\n");

    spit(out / "keep.csv", "old");
    in.entry1 = "keep";
#ifndef _WIN32  // a folder's permission bits (Windows folders have access lists instead)
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_EQ(run(), RunOutcome::WriteFailed);
        EXPECT_EQ(desktop.errors.back(), "导出路径下存在同名文件（keep.csv）被打开，请修改导出路径或文件名称！");
        EXPECT_EQ(output("keep.csv"), "old");
    }
    fs::permissions(out, fs::perms::owner_all);
#endif
    fs::permissions(out / "keep.csv", fs::perms::owner_read);
    EXPECT_EQ(run(), RunOutcome::WriteFailed);
    EXPECT_EQ(desktop.errors.back(), "导出路径下存在同名文件（keep.csv）被打开，请修改导出路径或文件名称！");
    EXPECT_EQ(output("keep.csv"), "old");
    EXPECT_EQ(dicts.path_file_kzm, vantorel::output_path(generic(out), "keep", "csv"));

    // The output folder removed after it was chosen: the merge has run, the write fails.
    dicts.exportpath = generic(out / "removed");
    EXPECT_EQ(run(), RunOutcome::WriteFailed);
    EXPECT_EQ(desktop.errors.back().rfind("export:", 0), 0u) << desktop.errors.back();
    EXPECT_NE(desktop.errors.back().find("不存在"), std::string::npos) << desktop.errors.back();
    EXPECT_EQ(view.events.back(), "exporting");
}

// A name the file system cannot hold is one more line of the validation: the run stops before
// the question, and nothing is written.
TEST_F(ExportRun, OutputNameIsValidatedWithTheOtherInputs) {
    const auto a = source("a.csv", "x\n1\n");
    struct Case {
        std::vector<std::string> path;
        const char* entry1;
        const char* format;
        std::string message;
    } cases[] = {
        {{a}, "", "csv", "【文件名】不能为空！"},
        {{a}, ".", "csv", "【文件名】不能只由点（.）组成！"},
        {{a}, "missing/sub", "csv", "【文件名】不能包含 \\ / : * ? \" < > | 或控制字符！"},
        {{a}, "con", "xlsx", "【文件名】“con”是 Windows 保留的设备名，不能用作文件名！"},
        {{}, "报表 ", "txt", "请选择文件！\n【文件名】不能以点（.）或空格结尾！"},
        {{a}, "", "CSV", "【输出格式】只支持 xlsx、xls、csv、txt，请重新选择！\n【文件名】不能为空！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry1);
        dicts.path = c.path;
        in.entry1 = c.entry1;
        in.comb2 = c.format;
        desktop.errors.clear();
        EXPECT_EQ(vantorel::result_concat_export(in, dicts, desktop, view), RunOutcome::Stopped);
        ASSERT_EQ(desktop.errors.size(), 1u);
        EXPECT_EQ(desktop.errors[0], c.message);
    }
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(fs::is_empty(out));

    const std::string long_name(252, 'a');  // 256 bytes with ".xlsx"
    in.entry1 = long_name;
    in.comb2 = "xlsx";
    dicts.path = {a};
    EXPECT_EQ(vantorel::result_concat_export(in, dicts, desktop, view), RunOutcome::Stopped);
    EXPECT_NE(desktop.errors.back().find("255"), std::string::npos) << desktop.errors.back();
}

// Names up to the file system's limit are written whole: the temporary file's name is short
// whatever the target's, and no temporary file is left.
TEST_F(ExportRun, LongOutputNamesAreWritten) {
    dicts.path = {source("a.csv", "x\n1\n")};
    std::string han;
    for (int i = 0; i < 80; ++i) han += "汇";
    struct Case {
        std::string entry1;
        const char* format;
    } cases[] = {
        {std::string(250, 'a'), "xlsx"},  // 255 bytes in all
        {std::string(251, 'b'), "csv"},   // 255 bytes in all
        {han, "xlsx"},                    // 80 Chinese characters: 245 bytes
        {han, "txt"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry1.size());
        in.entry1 = c.entry1;
        in.comb2 = c.format;
        ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
        expected.push_back(c.entry1 + "." + c.format);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A folder, a named pipe or a device among the sources is refused by name before anything is
// read: the size step already names it, and reading a pipe would wait for ever.
TEST_F(ExportRun, SourcesThatAreNoFilesAreRefusedByName) {
    const auto a = source("a.csv", "x\n1\n");
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases;
#ifndef _WIN32  // named pipes and devices in the file system
    const fs::path pipe = dir / "src" / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path zero = dir / "src" / "zero.txt";
    fs::create_symlink("/dev/zero", zero);
    cases.push_back({generic(pipe), "这是一个命名管道，不是普通文件，不能读取"});
    cases.push_back({generic(zero), "这是一个设备，不是普通文件，不能读取"});
#endif
    fs::create_directories(dir / "src" / "folder.xlsx");
    cases.push_back({generic(dir / "src" / "folder.xlsx"), "这是一个文件夹，不是文件，不能读取"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        dicts.path = {a, c.path};
        desktop.errors.clear();
        EXPECT_EQ(run(), RunOutcome::Failed);
        ASSERT_EQ(desktop.errors.size(), 1u);
        EXPECT_EQ(desktop.errors[0], "result:" + c.path + ":" + c.reason);
        desktop.answers.clear();

        // The merge itself refuses it too, by file name, before reading any file.
        vantorel::RunReport report;
        auto merged = vantorel::datas_concat({a, c.path}, 0, 0, vantorel::HeaderMode::Infer, desktop, {}, report);
        EXPECT_EQ(merged.status, vantorel::ConcatResult::Status::Failed);
        EXPECT_EQ(merged.failure, fs::path(c.path).filename().string() + ":" + c.reason);
    }
    EXPECT_TRUE(fs::is_empty(out));
}

// When no worker thread can be started, the run does the work on its own thread, with the
// same result.
TEST_F(ExportRun, RunsWithoutWorkerThreads) {
    std::string big = "n,s\n";
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",文本" + std::to_string(i * 7) + "\n";
    dicts.path = {source("a.csv", big), source("b.csv", "s,n\nx,1\n"), source("c.csv", big)};
    for (const char* fmt : {"csv", "xlsx"}) {
        SCOPED_TRACE(fmt);
        in.comb2 = fmt;
        in.entry1 = "threads";
        ASSERT_EQ(run(), RunOutcome::Written);
        in.entry1 = "alone";
        vantorel::g_refuse_worker_threads = true;
        const RunOutcome alone = run();
        vantorel::g_refuse_worker_threads = false;
        ASSERT_EQ(alone, RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
        EXPECT_EQ(output(std::string("alone.") + fmt), output(std::string("threads.") + fmt));
    }
}

// Each date-time keeps the class of its source format (date, time, date-time, elapsed time),
// from every workbook kind and either date system, into every output; a column whose cells
// hold different classes keeps each cell's own. Elapsed times are never moved by the 1904 shift.
TEST_F(ExportRun, DatesKeepTheClassOfTheirFormat) {
    const fs::path fixtures = fs::path(VANTOREL_SOURCE_DIR) / "tests/fixtures/reader";
    const std::string csv = "日期,时间,日期时间,时长,混合\r\n"
                            "2024-05-22,08:30:00,2024-05-22 08:30:00,255:10:10,2024-05-22\r\n"
                            "1999-12-31,23:59:59,2000-01-01 00:00:01,1:30:00,2024-05-22 08:30:00\r\n";
    std::string txt = csv;
    std::replace(txt.begin(), txt.end(), ',', '\t');
    const std::map<std::string, std::string> xlsx{
        {"A2", "d \"2024-05-22 00:00:00 yyyy-mm-dd\""},   {"B2", "d \"08:30:00 hh:mm:ss\""},
        {"C2", "d \"2024-05-22 08:30:00 yyyy-mm-dd hh:mm:ss\""}, {"D2", "d \"255:10:10 [h]:mm:ss\""},
        {"E2", "d \"2024-05-22 00:00:00 yyyy-mm-dd\""},   {"A3", "d \"1999-12-31 00:00:00 yyyy-mm-dd\""},
        {"B3", "d \"23:59:59 hh:mm:ss\""},                {"C3", "d \"2000-01-01 00:00:01 yyyy-mm-dd hh:mm:ss\""},
        {"D3", "d \"1:30:00 [h]:mm:ss\""},                {"E3", "d \"2024-05-22 08:30:00 yyyy-mm-dd hh:mm:ss\""},
    };
    for (const char* file : {"openpyxl_dates.xlsx", "openpyxl_dates_1904.xlsx", "lo_dates.xls", "lo_dates_1904.xls",
                             "hand_dates_2003.xml"}) {
        SCOPED_TRACE(file);
        const fs::path src = dir / "src" / (std::string("dates.") + fs::path(file).extension().string().substr(1));
        fs::copy_file(fixtures / file, src, fs::copy_options::overwrite_existing);
        dicts.path = {generic(src)};
        if (src.extension() == ".xml") {  // Excel 2003 XML goes by the ending xls
            fs::rename(src, dir / "src/dates2003.xls");
            dicts.path = {generic(dir / "src/dates2003.xls")};
        }
        for (const char* format : {"csv", "txt", "xlsx"}) {
            SCOPED_TRACE(format);
            in.comb2 = format;
            ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
            if (in.comb2 == "csv") EXPECT_EQ(output("out.csv"), kBom + csv);
            if (in.comb2 == "txt") EXPECT_EQ(output("out.txt"), txt);
            if (in.comb2 != "xlsx") continue;
            VANTOREL_NEEDS_OPENPYXL();
            auto cells = wtest::xlsx_cells(out / "out.xlsx");
            for (const char* head : {"A1", "B1", "C1", "D1", "E1"}) cells.erase(head);
            EXPECT_EQ(cells, xlsx);
        }
    }
}

// Text typing gives every date and date-time one fixed text form, the time of day included;
// times and elapsed times keep theirs.
TEST_F(ExportRun, TextTypedDatesShowTheirTimeOfDay) {
    const fs::path src = dir / "src/dates.xlsx";
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "tests/fixtures/reader/openpyxl_dates.xlsx", src);
    dicts.path = {generic(src)};
    dicts.choice_type = 1;  // every column as text
    const std::string csv = "日期,时间,日期时间,时长,混合\r\n"
                            "2024-05-22 00:00:00,08:30:00,2024-05-22 08:30:00,255:10:10,2024-05-22 00:00:00\r\n"
                            "1999-12-31 00:00:00,23:59:59,2000-01-01 00:00:01,1:30:00,2024-05-22 08:30:00\r\n";
    in.comb2 = "csv";
    ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
    EXPECT_EQ(output("out.csv"), kBom + csv);
    in.comb2 = "xlsx";
    ASSERT_EQ(run(), RunOutcome::Written);
    VANTOREL_NEEDS_OPENPYXL();
    const auto cells = wtest::xlsx_cells(out / "out.xlsx");
    EXPECT_EQ(cells.at("A2"), "s \"2024-05-22 00:00:00\"");
    EXPECT_EQ(cells.at("B2"), "s \"08:30:00\"");
}

// An output or a report that is one of the sources, however it is reached, stops the run before
// anything is read, and the source keeps its bytes.
TEST_F(ExportRun, SourcesAreNeverWritten) {
    const std::string bytes = "x\n1\n";
    const auto a = source("a.csv", bytes);
    const auto b = source("b.csv", "x\n2\n");
    struct Case {
        const char* name;
        std::string folder;  // the output folder
        const char* entry1;
        std::string report;  // the report file, or empty
        std::string message;
    };
    const std::string output_message =
        "导出文件与源文件 " + a + " 是同一个文件，导出会覆盖这个源文件，请修改文件名称或导出路径！";
    const std::string report_message =
        "运行报告文件与源文件 " + a + " 是同一个文件，写入报告会覆盖这个源文件，请为报告另选文件名称或文件夹！";
    std::vector<Case> cases = {
        {"the source's own folder and name", generic(dir / "src"), "a", "", output_message},
        {"the report", generic(out), "out", generic(dir / "src" / "a.csv"), report_message},
    };
    std::error_code ec;
    fs::create_hard_link(dir / "src" / "a.csv", dir / "hard.csv", ec);
    if (!ec) {
        cases.push_back({"a hard link", generic(dir), "hard", "", output_message});
        cases.push_back({"the report through a hard link", generic(out), "out", generic(dir / "hard.csv"), report_message});
    }
#ifndef _WIN32  // symbolic links need a privilege on Windows
    fs::create_directory_symlink(dir / "src", dir / "linked");
    cases.push_back({"a linked folder", generic(dir / "linked"), "a", "", output_message});
    cases.push_back({"the report in a linked folder", generic(out), "out", generic(dir / "linked" / "a.csv"), report_message});
#else  // the file system compares names without regard to case
    cases.push_back({"another letter case", generic(dir / "SRC"), "A", "", output_message});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dicts.path = {b, a};
        dicts.exportpath = c.folder;
        in.entry1 = c.entry1;
        in.report_file = c.report;
        desktop.errors.clear();
        EXPECT_EQ(vantorel::result_concat_export(in, dicts, desktop, view), RunOutcome::Stopped);
        ASSERT_EQ(desktop.errors.size(), 1u);
        EXPECT_EQ(desktop.errors[0], c.message);
        EXPECT_EQ(slurp(dir / "src" / "a.csv"), bytes);
    }
    EXPECT_TRUE(desktop.questions.empty());  // stopped before the question: nothing was read
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(fs::is_empty(out));

    // A file of the same name that is no source is replaced as before.
    in.report_file.clear();
    dicts.exportpath = generic(out);
    in.entry1 = "a";
    spit(out / "a.csv", "old");
    ASSERT_EQ(run(), RunOutcome::Written);
    EXPECT_EQ(output("a.csv"), kBom + "x\r\n2\r\n1\r\n");
}

// A file of any number of columns up to what csv and txt hold is read with all of them; a
// worksheet's limit is named by the xlsx writer, and a wider line is refused with its count.
TEST_F(ExportRun, WideFilesKeepEveryColumn) {
    auto line = [](std::size_t n, const char* prefix, const char* end) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + (prefix + std::to_string(i));
        return s + end;
    };
    for (std::size_t n : {std::size_t{100001}, std::size_t{1000000}}) {
        SCOPED_TRACE(n);
        dicts.path = {source("wide.csv", line(n, "列", "\n") + line(n, "", "\n"))};
        in.comb2 = "csv";
        ASSERT_EQ(run(), RunOutcome::Written) << (desktop.errors.empty() ? "" : desktop.errors.back());
        EXPECT_TRUE(output("out.csv") == kBom + line(n, "列", "\r\n") + line(n, "", "\r\n"));
        in.comb2 = "xlsx";
        EXPECT_EQ(run(), RunOutcome::WriteFailed);
        const std::string count = n == 100001 ? "100,001" : "1,000,000";
        EXPECT_EQ(desktop.errors.back(), "export:表格共有 " + count +
                                             " 列；xlsx 工作表最多容纳 16,384 列（A 到 XFD），第 16,385 列起放不下；"
                                             "未写入任何内容：请导出为 csv 或 txt，它们能容纳所有列");
    }
    dicts.path = {source("wider.csv", line(1048577, "", "\n") + "1\n")};
    in.comb2 = "csv";
    EXPECT_EQ(run(), RunOutcome::Failed);
    EXPECT_EQ(desktop.errors.back(),
              "result:wider.csv:第 1 行有 1048577 个字段，超过了一行最多 1048576 个字段的上限，无法读取");
}
