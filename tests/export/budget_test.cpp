// Runs over the memory budget: the tables keep only their names and counts, and the writers
// read the sources again. Everything the user gets must be what a run within the budget gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/run.h"
#include "merge/budget.h"
#include "table/readers.h"
#include "table/write/write.h"
#include "tests/table/dump.h"
#include "tests/support/files.h"
#include "tests/support/scripted_desktop.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vantorel::RunOutcome;

using vantorel::testing::slurp;
using vantorel::testing::spit;

namespace {

struct Events : vantorel::RunView {
    std::vector<std::string> events;
    std::function<void(std::size_t, std::size_t)> on_progress;
    void progress(std::size_t total, std::size_t done) override {
        events.push_back("progress " + std::to_string(total) + " " + std::to_string(done));
        if (on_progress) on_progress(total, done);
    }
    void notice_exporting() override { events.push_back("exporting"); }
    void export_root1() override { events.push_back("completion"); }
    void notice_success() override { events.push_back("success"); }
};

// What one run leaves behind: outcome, output bytes, report, boxes and notices.
struct RunTrace {
    RunOutcome outcome;
    std::string output;
    std::vector<std::string> report;
    std::vector<std::string> errors;
    std::vector<std::string> events;
};

class BudgetRun : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<std::string> paths;

    void SetUp() override {
        dir = vantorel::testing::unique_temp_dir("vantorel-budget");
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "out");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string source(const std::string& name, const std::string& bytes) {
        spit(dir / "src" / name, bytes);
        return (dir / "src" / name).generic_string();
    }

    RunTrace run(const std::string& format, std::uint64_t budget, int check4,
                 std::function<void(std::size_t, std::size_t)> on_progress = {}, const std::string& header_row = "1") {
        vantorel::Dicts dicts;
        dicts.path = paths;
        dicts.exportpath = (dir / "out").generic_string();
        vantorel::testing::ScriptedDesktop desktop;
        desktop.answers.push_back(true);
        Events view;
        view.on_progress = std::move(on_progress);
        vantorel::RunInputs in{"merged", format, header_row, check4};
        in.memory_budget = budget;
        const fs::path target = dir / "out" / ("merged." + format);
        fs::remove(target);
        RunTrace t;
        t.outcome = vantorel::result_concat_export(in, dicts, desktop, view);
        t.output = fs::exists(target) ? slurp(target) : "";
        for (const auto& r : dicts.report)
            t.report.push_back(std::to_string(r.seq) + " " + r.name + " " + std::to_string(r.table_cols) + " " +
                               std::to_string(r.table_rows) + " " + std::to_string(r.summary_cols) + " " +
                               std::to_string(r.summary_rows));
        t.errors = desktop.errors;
        t.events = view.events;
        return t;
    }
};

// A run over the budget left what the run within it left.
void expect_as_within(const RunTrace& over, const RunTrace& within) {
    EXPECT_EQ(over.outcome, within.outcome);
    EXPECT_TRUE(over.output == within.output) << "the output bytes differ";
    EXPECT_EQ(over.report, within.report);
    EXPECT_EQ(over.errors, within.errors);
    EXPECT_EQ(over.events, within.events);
}

// A small workbook of typed cells, written by our own writer.
std::string workbook_bytes(const fs::path& where) {
    vantorel::Table t;
    const auto id = t.add_column("订单号");
    const auto amount = t.add_column("金额");
    const auto ok = t.add_column("已付");
    const auto when = t.add_column("日期");
    for (int r = 0; r < 40; ++r) {
        t.push_text(id, "00" + std::to_string(7000 + r));
        t.push_number(amount, r * 1.25);
        t.push_boolean(ok, r % 2 == 0);
        t.push_datetime(when, 46000.5 + r);
        t.finish_row();
    }
    const auto r = vantorel::write_table(vantorel::WritePlan::of(t), vantorel::OutFormat::Xlsx, where);
    EXPECT_TRUE(r.ok()) << r.error;
    return slurp(where);
}

}  // namespace

// Sources of every kind (UTF-8 read in place, GB18030 and UTF-16 converted, a workbook),
// columns differing and repeated, numbers and booleans to decide: a run forced over a tiny
// budget, and one whose budget runs out in the middle, give the bytes, report, boxes and
// notices of a run within the budget, in each output format.
TEST_F(BudgetRun, OverTheBudgetEverythingIsAsWithin) {
    std::string big = "订单号,金额,备注\n";
    for (int r = 0; r < 3000; ++r) big += "00" + std::to_string(r) + "," + std::to_string(r) + ".5,\"第" + std::to_string(r) + "行, 含逗号\"\n";
    const std::string gb = "\xB6\xA9\xB5\xA5\xBA\xC5,\xC3\xFB\xB3\xC6\r\n0012,\xD5\xC5\xC8\xFD\r\n";  // 订单号,名称 / 0012,张三
    paths = {
        source("a.csv", "\xEF\xBB\xBF订单号,金额,已付\n001,1.5,True\n002,,False\n"),
        source("b.csv", "金额,a,a,备注\n3,x,y,\"多行\n备注\"\n4,,z,\n"),
        source("big.csv", big),
        source("gb.csv", gb),
        source("u16.txt", std::string("\xFF\xFE" "a\0\t\0b\0\r\0\n\0" "1\0\t\0" "2\0\r\0\n\0", 22)),
        source("tail.csv", "已付,金额\nTRUE,7\n,8\n"),
    };
    paths.push_back(source("wb.xlsx", workbook_bytes(dir / "wb-src.xlsx")));

    for (const std::string format : {"csv", "txt", "xlsx"}) {
        for (int check4 : {0, 1}) {
            SCOPED_TRACE(format + " table-name " + std::to_string(check4));
            const RunTrace within = run(format, std::uint64_t{1} << 40, check4);
            ASSERT_EQ(within.outcome, RunOutcome::Written) << (within.errors.empty() ? "" : within.errors.back());
            ASSERT_FALSE(within.output.empty());
            // 1 byte: every table is read again; 64 KiB: the small first ones are kept, the
            // budget runs out at big.csv.
            for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{64} << 10}) {
                SCOPED_TRACE("budget " + std::to_string(budget));
                const RunTrace over = run(format, budget, check4);
                expect_as_within(over, within);
            }
        }
    }
}

// Records that the reader rewrote (doubled quotes, text after a closing quote) beside plain
// ones, quoted line breaks, CR and CRLF line ends, blank lines, short rows, a tab file and a
// file-name column that replaces a column of that name: the exact bytes of csv, the cells of
// xlsx, kept in memory or read again.
TEST_F(BudgetRun, TrickyRecordsMergeToTheirExactCells) {
    paths = {
        source("a.csv", "编号,表名,备注\n001,own,\"含,逗号\"\n\n002,,\"say \"\"hi\"\"\"\r\n003\r\n\"0\"\"4\",x,\"l1\nl2\"\n"),
        source("b.tsv", "备注\t编号\t真假\n\"q\"x\t005\ttrue\n\t006\t\n"),
    };
    const std::string csv =
        "\xEF\xBB\xBF编号,表名,备注,真假\r\n"
        "001,a.csv,\"含,逗号\",\r\n"
        "002,a.csv,\"say \"\"hi\"\"\",\r\n"
        "003,a.csv,,\r\n"
        "\"0\"\"4\",a.csv,\"l1\nl2\",\r\n"
        "005,b.tsv,qx,true\r\n"
        "006,b.tsv,,\r\n";
    const std::string cells =
        "编号 | 表名 | 备注 | 真假\n"
        "T:001 | T:a.csv | T:含,逗号 | -\n"
        "T:002 | T:a.csv | T:say \"hi\" | -\n"
        "T:003 | T:a.csv | - | -\n"
        "T:0\"4 | T:a.csv | T:l1\nl2 | -\n"
        "T:005 | T:b.tsv | T:qx | B:True\n"
        "T:006 | T:b.tsv | - | -\n";
    for (std::uint64_t budget : {std::uint64_t{1} << 40, std::uint64_t{1}}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        const RunTrace c = run("csv", budget, 1);
        ASSERT_EQ(c.outcome, RunOutcome::Written) << (c.errors.empty() ? "" : c.errors.back());
        EXPECT_EQ(c.output, csv);
        const RunTrace x = run("xlsx", budget, 1);
        ASSERT_EQ(x.outcome, RunOutcome::Written) << (x.errors.empty() ? "" : x.errors.back());
        vantorel::ReadResult back = vantorel::read_workbook_bytes(x.output, 0, vantorel::HeaderMode::Infer);
        ASSERT_TRUE(back.table) << back.reason;
        EXPECT_EQ(vantorel::testing::dump(*back.table), cells);
    }
}

// A source changed between the merge and the write: the write fails naming the file, and no
// output is left; a file left as it was is read again without complaint.
TEST_F(BudgetRun, ASourceChangedBeforeTheWriteFailsTheWrite) {
    paths = {source("a.csv", "x,y\n1,2\n"), source("b.csv", "y,z\n3,4\n")};
    // A row more, or only a renamed column (same counts).
    for (const std::string changed : {"y,z\n3,4\n5,6\n", "y,w\n3,4\n"})
    for (const std::string format : {"csv", "xlsx"}) {
        SCOPED_TRACE(format + " " + changed);
        spit(dir / "src" / "b.csv", "y,z\n3,4\n");
        const RunTrace t = run(format, 1, 0, [&](std::size_t total, std::size_t done) {
            if (done == total) spit(dir / "src" / "b.csv", changed);
        });
        EXPECT_EQ(t.outcome, RunOutcome::WriteFailed);
        ASSERT_EQ(t.errors.size(), 1u);
        EXPECT_NE(t.errors[0].find("b.csv"), std::string::npos) << t.errors[0];
        EXPECT_NE(t.errors[0].find("合并后被改动"), std::string::npos) << t.errors[0];
        EXPECT_TRUE(t.output.empty());
        EXPECT_FALSE(fs::exists(dir / "out" / ("merged." + format)));
    }
}

// Workbooks whose sheets are read and written in pieces of rows: shared and inline strings,
// dates of both date systems, empty rows, cells out of order in a row, a sheet wider at the
// bottom, and one whose rows go back (read whole): with skipped rows, with and without a
// header row, the bytes, report, boxes and notices of a run within the budget.
TEST_F(BudgetRun, WorkbooksInPiecesWriteTheSameBytes) {
    const std::string rows = VANTOREL_FIXTURES "/reader/rows/";
    const std::vector<std::string> books = {"orders.xlsx", "orders_1904.xlsx", "orders_inline.xlsx",
                                            "orders_inline_1904.xlsx", "orders_unordered.xlsx", "orders_back.xlsx"};
    paths = {source("a.csv", "编号,金额\n0099,1.5\n0100,2\n0101,3\n0102,4\n")};
    for (const auto& b : books) paths.push_back(source(b, slurp(rows + b)));
    for (const std::string format : {"csv", "xlsx"})
        for (const std::string header : {"1", "4", "0"}) {
            SCOPED_TRACE(format + " header row " + header);
            const RunTrace within = run(format, std::uint64_t{1} << 40, 1, {}, header);
            ASSERT_EQ(within.outcome, RunOutcome::Written) << (within.errors.empty() ? "" : within.errors.back());
            // 1 byte: pieces of one row; 64 KiB: pieces of 128 cells, a sheet's part is 116 KB.
            for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{64} << 10}) {
                SCOPED_TRACE("budget " + std::to_string(budget));
                const RunTrace over = run(format, budget, 1, {}, header);
                expect_as_within(over, within);
            }
        }
}

// A workbook read in pieces that changed between the merge and the write: a row more, a column
// renamed, a value beyond its last column, its last column emptied, or gone. The write fails
// naming the file, and no output is left. One whose rows now go back, its cells the same, is
// read whole and gives the output of a run within the budget when that shows in its first
// piece (a budget of 256 KiB: pieces of 512 cells), and fails the write when a piece of it
// has been written before (pieces of one row).
TEST_F(BudgetRun, AWorkbookInPiecesChangedBeforeTheWriteFailsTheWrite) {
    const std::string rows = VANTOREL_FIXTURES "/reader/rows/";
    paths = {source("a.csv", "x,y\n1,2\n"), source("b.xlsx", slurp(rows + "orders.xlsx"))};
    for (const std::string format : {"csv", "xlsx"})
        for (const std::uint64_t budget : {std::uint64_t{256} << 10, std::uint64_t{1}}) {
            SCOPED_TRACE(format + " budget " + std::to_string(budget));
            const RunTrace within = run(format, std::uint64_t{1} << 40, 0);
            const RunTrace back = run(format, budget, 0, [&](std::size_t total, std::size_t done) {
                if (done == total) spit(dir / "src" / "b.xlsx", slurp(rows + "orders_back.xlsx"));
            });
            spit(dir / "src" / "b.xlsx", slurp(rows + "orders.xlsx"));
            if (budget > 1) {
                EXPECT_EQ(back.outcome, RunOutcome::Written) << (back.errors.empty() ? "" : back.errors.back());
                EXPECT_TRUE(back.output == within.output) << "the output bytes differ";
            } else {
                EXPECT_EQ(back.outcome, RunOutcome::WriteFailed);
                ASSERT_EQ(back.errors.size(), 1u);
                EXPECT_NE(back.errors[0].find("合并后被改动"), std::string::npos) << back.errors[0];
                EXPECT_FALSE(fs::exists(dir / "out" / ("merged." + format)));
            }
        }
    for (const std::string changed : {"orders_more.xlsx", "orders_renamed.xlsx", "orders_wider.xlsx",
                                      "orders_narrower.xlsx", ""})
        for (const std::string format : {"csv", "xlsx"}) {
            SCOPED_TRACE(format + " " + changed);
            spit(dir / "src" / "b.xlsx", slurp(rows + "orders.xlsx"));
            const RunTrace t = run(format, 64 << 10, 0, [&](std::size_t total, std::size_t done) {
                if (done != total) return;
                if (changed.empty())
                    fs::remove(dir / "src" / "b.xlsx");
                else
                    spit(dir / "src" / "b.xlsx", slurp(rows + changed));
            });
            EXPECT_EQ(t.outcome, RunOutcome::WriteFailed);
            ASSERT_EQ(t.errors.size(), 1u);
            EXPECT_NE(t.errors[0].find("b.xlsx"), std::string::npos) << t.errors[0];
            EXPECT_NE(t.errors[0].find(changed.empty() ? "文件不存在" : "合并后被改动"), std::string::npos) << t.errors[0];
            EXPECT_TRUE(t.output.empty());
            EXPECT_FALSE(fs::exists(dir / "out" / ("merged." + format)));
        }
}

TEST(MemoryBudget, SizesAsTyped) {
    const struct {
        const char* text;
        std::uint64_t bytes;  // 0: refused
    } cases[] = {
        {"256M", 256ull << 20}, {"256m", 256ull << 20}, {"2G", 2ull << 30}, {"2GiB", 2ull << 30},
        {"512KB", 512ull << 10}, {"1T", 1ull << 40}, {"4096", 4096}, {"100B", 100},
        {"", 0}, {"0", 0}, {"0M", 0}, {"M", 0}, {"1.5G", 0}, {"-1G", 0}, {"12X", 0}, {"1 G", 0},
        {"99999999999999999999", 0}, {"17179869184G", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = vantorel::parse_memory_budget(c.text);
        if (c.bytes == 0) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.bytes);
        }
    }
    EXPECT_GT(vantorel::default_memory_budget(), 0u);
}
