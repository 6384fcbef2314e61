// vantorel-merge from a shell: options, messages, exit status, the report.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the command could not be started or did not exit normally, a value no
// exit status (0 to 255) can equal.
struct Result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// The arguments are pasted into a shell command line unescaped, so callers wrap each path with q()
// and quote values that hold blanks.
Result sh(const std::string& args) {
    const std::string cmd = std::string("'") + VANTOREL_MERGE_EXE + "' " + args + " 2>&1";
    Result r;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
        // The loop above has read to end of file, so the command cannot be stuck on a full pipe
        // while pclose waits for it.
        int st = pclose(f);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

// A file that cannot be opened gives an empty string, so a comparison with expected contents fails
// instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Cli : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The test's name is part of the folder, so different tests running at the same time do
        // not share files.
        dir = fs::temp_directory_path() /
              (std::string("vantorel-cli-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown; its leftovers would upset the checks that
        // list the folder.
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        // The two sources have their columns in opposite order, and ids that break if read as
        // numbers: 0012 would lose its zeros, and 18 digits are more than a double holds exactly.
        std::ofstream(dir / "a.csv", std::ios::binary) << "id,name\n0012,张三\n";
        std::ofstream(dir / "b.csv", std::ios::binary) << "name,id\n李四,110101199003077777\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
};

}  // namespace

TEST_F(Cli, MergesWithOptionsAndWritesTheReport) {
    // The -c value separates its names once with a full-width comma and once with a blank, and
    // includes 表名, the column that -t adds.
    auto r = sh("-o " + q(dir / "out") + " -n merged -f csv -t -c 'id，name 表名' -s id --report " +
                q(dir / "report.csv") + " " + q(dir / "a.csv") + " " + q(dir / "b.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("所选文件总大小为 0 KB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("汇总表行数"), std::string::npos) << r.out;  // the report table
    EXPECT_EQ(slurp(dir / "out/merged.csv"),
              "\xEF\xBB\xBFid,name,表名\r\n0012,张三,a.csv\r\n110101199003077777,李四,b.csv\r\n");
    // 表字段数 is 3 because the file-name column counts beside the source's own two; 汇总表行数 is a
    // running total, 1 after a.csv and 2 after b.csv.
    EXPECT_EQ(slurp(dir / "report.csv"),
              "\xEF\xBB\xBF序号,表名,表字段数,表行数,汇总表字段数,汇总表行数\r\n1,a.csv,3,1,3,1\r\n2,b.csv,3,1,3,2\r\n");
}

TEST_F(Cli, ExitStatusForMessagesAndWriteFailures) {
    struct Case {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {q(dir / "a.csv"), 1, "请选择文件导出路径！"},
        {"-o " + q(dir / "out") + " -H x " + q(dir / "a.csv"), 1, "【字段名行】输入数值范围必须是 0~N 的整数！"},
        {"-o " + q(dir / "out") + " -c nope " + q(dir / "a.csv"), 1, "数据源中不存在的字段：['nope']"},
        {"-o " + q(dir / "missing") + " -f txt " + q(dir / "a.csv"), 2, "export:"},
        {"--bogus", 1, "未知选项 --bogus"},
        {"-o", 1, "选项 -o 缺少取值"},
    };
    // Each case runs with -q, so the messages must appear even in quiet mode. A refused option
    // gives 1; the missing folder is noticed only when writing and gives 2.
    for (const auto& c : cases) {
        auto r = sh("-q " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
}

// The output or the report named as one of the sources, however reached: exit 1, a message
// naming the source, and the source as it was.
TEST_F(Cli, SourcesAreNeverWritten) {
    fs::create_directory_symlink(dir, dir / "linked");
    // The hard link shares neither name nor folder with a.csv, so comparing paths, even resolved
    // ones, would not reveal that they are the same file.
    fs::create_hard_link(dir / "a.csv", dir / "out" / "hard.csv");
    // The message gives the source as it was named on the command line, not the link through which
    // the output reached it.
    const std::string a = (dir / "a.csv").string();
    const std::string by_output = "导出文件与源文件 " + a + " 是同一个文件";
    const std::string by_report = "运行报告文件与源文件 " + a + " 是同一个文件";
    struct Case {
        std::string args;
        std::string text;
    } cases[] = {
        {"-o " + q(dir) + " -n a -f csv", by_output},
        {"-o " + q(dir / "linked") + " -n a -f csv", by_output},
        {"-o " + q(dir / "out") + " -n hard -f csv", by_output},
        {"-o " + q(dir / "out") + " --report " + q(dir / "a.csv"), by_report},
        {"-o " + q(dir / "out") + " --report " + q(dir / "linked" / "a.csv"), by_report},
        {"-o " + q(dir / "out") + " --report " + q(dir / "out" / "hard.csv"), by_report},
    };
    for (const auto& c : cases) {
        // The clashing source comes second, so a check of the first source alone would not pass.
        auto r = sh("-q " + c.args + " " + q(dir / "b.csv") + " " + q(dir / "a.csv"));
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(slurp(dir / "a.csv"), "id,name\n0012,张三\n");
    }
    // The report cases name a harmless output in this folder; a second entry would mean the merge
    // was written before the report path was refused.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);  // hard.csv alone
}

TEST_F(Cli, QuietPrintsNothingButErrors) {
    auto r = sh("-q -o " + q(dir / "out") + " -n 汇总 " + q(dir / "a.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    // Without -f the output is an xlsx.
    EXPECT_TRUE(fs::exists(dir / "out/汇总.xlsx"));
}

// vantorel-merge stopped while it writes a large xlsx. SIGTERM and SIGINT remove the temporary
// file before the process ends; after SIGKILL the next run into that folder removes it. Either
// way only the user's files remain, the earlier output untouched.
TEST_F(Cli, InterruptedWritesLeaveOnlyTheUsersFiles) {
    {
        std::ofstream f(dir / "big.csv", std::ios::binary);
        f << "id,名称,金额,编码,备注\n";
        // The many rows make the write last long enough to be caught midway. The enclosing block
        // closes the stream, so the file is complete before the program reads it.
        for (int i = 0; i < 300000; ++i)
            f << i << ",名称" << i % 977 << "," << i * 3 % 10007 << ".25,0" << i << ",备注文本" << i * 31 << "\n";
    }
    const fs::path out = dir / "out";
    std::ofstream(out / "汇总.xlsx") << "earlier output";
    std::ofstream(out / "notes.txt") << "the user's";
    auto names = [&] {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(out)) v.push_back(e.path().filename().string());
        // Directory order is unspecified; sorted by bytes, notes.txt comes before the Chinese
        // name.
        std::sort(v.begin(), v.end());
        return v;
    };
    // The temporary file, once part of the workbook is in it.
    auto writing = [&] {
        for (const auto& n : names()) {
            std::error_code ec;
            // The file may vanish between the listing and this call. file_size then returns the
            // largest possible value, which passes the size test, so ec has to be checked too.
            if (n.rfind(".~vt", 0) == 0 && fs::file_size(out / n, ec) >= (256u << 10) && !ec) return true;
        }
        return false;
    };
    const std::vector<std::string> users{"notes.txt", "汇总.xlsx"};
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // The program is started directly instead of through sh(), because the signal has to reach
        // its own pid, not a shell's.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As from a terminal: whatever ran this test, the signals have their default action.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            const std::string o = out.string(), src = (dir / "big.csv").string();
            execl(VANTOREL_MERGE_EXE, VANTOREL_MERGE_EXE, "-q", "-o", o.c_str(), "-n", "汇总", "-f", "xlsx", src.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and buffered output
            // copied from the test process.
            _exit(127);
        }
        int status = 0;
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (writing()) {
                seen = true;
                break;
            }
            // With WNOHANG, waitpid returns 0 while the program runs; getting the pid back means
            // it ended before the file was seen.
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!seen) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the write ended before it could be interrupted";
        }
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Cleaning up and then calling exit would not do: even exit(143) after SIGTERM makes
        // WIFSIGNALED false.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;  // ended by the signal itself
        EXPECT_EQ(WTERMSIG(status), sig);
        // SIGKILL cannot be caught, so its temporary file may still be there at this point.
        if (sig != SIGKILL) {
            EXPECT_EQ(names(), users);  // removed before the process ended
        }
        EXPECT_EQ(slurp(out / "汇总.xlsx"), "earlier output");

        // The next run into the folder.
        auto r = sh("-q -o " + q(out) + " -n next -f csv " + q(dir / "a.csv"));
        ASSERT_EQ(r.status, 0) << r.out;
        // This run writes another name and format than the interrupted one, yet the leftover must
        // be gone.
        EXPECT_EQ(names(), (std::vector<std::string>{"next.csv", "notes.txt", "汇总.xlsx"}));
        // The next signal's round expects to start from the user's two files alone.
        fs::remove(out / "next.csv");
    }
}
