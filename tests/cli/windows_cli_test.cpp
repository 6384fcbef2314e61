// vantorel-merge.exe as Windows starts it: a UTF-16 command line with Chinese arguments, paths
// with Chinese names and blanks, CRLF output byte for byte, replacing an earlier output, an
// output held open by another process, and an interruption by the console.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;
using vantorel::testing::slurp;
using vantorel::testing::spit;

namespace {

fs::path u8p(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string u8s(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(u8s(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// One argument quoted for CommandLineToArgvW (no argument here ends in a backslash or holds a
// double quote).
std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

std::wstring command_line(const std::vector<fs::path>& args) {
    std::wstring line = quoted(fs::absolute(VANTOREL_MERGE_EXE).make_preferred().wstring());
    for (const auto& a : args) line += L" " + quoted(a.wstring());
    return line;
}

struct Child {
    PROCESS_INFORMATION pi{};
    HANDLE out_read = nullptr;
    std::string out;  // standard output and standard error together
    std::thread reader;

    bool start(const std::vector<fs::path>& args, DWORD flags = 0) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out_write = nullptr;
        if (!CreatePipe(&out_read, &out_write, &sa, 0)) return false;
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out_write;
        si.hStdError = out_write;
        std::wstring line = command_line(args);
        const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
        CloseHandle(out_write);
        if (!ok) return false;
        reader = std::thread([this] {
            char buf[4096];
            DWORD n = 0;
            while (ReadFile(out_read, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
        });
        return true;
    }
    // The exit status, or -1 when the process did not end within `ms`.
    long wait(DWORD ms = 120000) {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        if (reader.joinable()) reader.join();
        return static_cast<long>(code);
    }
    ~Child() {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        if (reader.joinable()) reader.join();
        if (out_read) CloseHandle(out_read);
    }
};

struct Outcome {
    long status = -1;
    std::string out;
};

Outcome merge(const std::vector<fs::path>& args) {
    Child c;
    Outcome r;
    if (!c.start(args)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return r;
    }
    r.status = c.wait();
    r.out = c.out;
    return r;
}

class WindowsCli : public ::testing::Test {
protected:
    fs::path dir, src, out;
    void SetUp() override {
        dir = fs::temp_directory_path() / u8p(std::string("vantorel 窗口 ") +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        src = dir / u8p("源 数据");
        out = dir / u8p("输出 文件夹");
        fs::create_directories(src);
        fs::create_directories(out);
        spit(src / u8p("甲 表.csv"), "编号,名称\n007,苹果\n009,\"多\n行\"\n");
        spit(src / u8p("乙表.csv"), "名称,编号\r\n香蕉,0012345678901234567\r\n");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(WindowsCli, ChineseArgumentsPathsWithBlanksAndCrlfOutput) {
    struct Case {
        const char* format;
        const char* file;
        std::string bytes;
    } cases[] = {
        {"csv", "汇总 表.csv",
         "\xEF\xBB\xBF编号,名称,表名\r\n007,苹果,甲 表.csv\r\n009,\"多\n行\",甲 表.csv\r\n"
         "0012345678901234567,香蕉,乙表.csv\r\n"},
        {"txt", "汇总 表.txt",
         "编号\t名称\t表名\r\n007\t苹果\t甲 表.csv\r\n009\t\"多\n行\"\t甲 表.csv\r\n"
         "0012345678901234567\t香蕉\t乙表.csv\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Outcome r = merge({u8p("-q"), u8p("-t"), u8p("-o"), out, u8p("-n"), u8p("汇总 表"), u8p("-f"),
                             u8p(c.format), u8p("-s"), u8p("编号"), src / u8p("甲 表.csv"), src / u8p("乙表.csv")});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(slurp(out / u8p(c.file)), c.bytes);
    }
    EXPECT_EQ(listing(out), (std::vector<std::string>{"汇总 表.csv", "汇总 表.txt"}));
}

TEST_F(WindowsCli, ReplacesAnEarlierOutput) {
    spit(out / u8p("汇总.csv"), "old contents\r\n");
    const Outcome r = merge({u8p("-q"), u8p("-o"), out, u8p("-n"), u8p("汇总"), u8p("-f"), u8p("csv"), u8p("-s"),
                         u8p("*"), src / u8p("乙表.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(out / u8p("汇总.csv")), "\xEF\xBB\xBF名称,编号\r\n香蕉,0012345678901234567\r\n");
    EXPECT_EQ(listing(out), std::vector<std::string>{"汇总.csv"});  // no temporary file left
}

// A spreadsheet program holds the output open: it shares reading and writing, not deletion,
// so the file cannot be replaced. The run says so with the same-name message, and the earlier
// file stays as it was.
TEST_F(WindowsCli, OutputHeldOpenByAnotherProgram) {
    for (const char* format : {"csv", "xlsx"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("汇总.") + format;
        const fs::path target = out / u8p(name);
        spit(target, "old contents");
        HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        const Outcome r = merge({u8p("-q"), u8p("-o"), out, u8p("-n"), u8p("汇总"), u8p("-f"), u8p(format),
                             src / u8p("甲 表.csv")});
        CloseHandle(held);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("导出路径下存在同名文件（" + name + "）被打开，请修改导出路径或文件名称！"), std::string::npos)
            << r.out;
        EXPECT_EQ(slurp(target), "old contents");
        EXPECT_EQ(listing(out), std::vector<std::string>{name});
        fs::remove(target);
    }
}

// Ctrl-C in the console while the output is being written: the program ends and leaves
// no temporary file behind.
TEST_F(WindowsCli, ConsoleInterruptLeavesNoTemporaryFile) {
    {
        std::ofstream big(src / u8p("大 表.csv"), std::ios::binary);
        big << "编号,名称,金额,日期\n";
        for (int i = 0; i < 600000; ++i) big << i << ",名称" << i << "," << i * 3 << ".25,2024-01-02\n";
    }
    // The run gets a console of its own, as from a command window; the test joins it to press
    // Ctrl-C there, ignoring the event itself.
    Child c;
    ASSERT_TRUE(c.start({u8p("-q"), u8p("-o"), out, u8p("-n"), u8p("汇总"), u8p("-f"), u8p("xlsx"),
                         src / u8p("大 表.csv")},
                        CREATE_NEW_CONSOLE));
    // Wait for the temporary file to appear, then interrupt.
    bool writing = false;
    for (int i = 0; i < 600 && !writing; ++i) {
        if (WaitForSingleObject(c.pi.hProcess, 0) == WAIT_OBJECT_0) break;
        writing = !listing(out).empty();
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!writing) GTEST_SKIP() << "the run ended before its temporary file could be seen";
    FreeConsole();
    const bool joined = AttachConsole(c.pi.dwProcessId) != 0;
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = joined && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    const DWORD error = GetLastError();
    if (!sent) GTEST_SKIP() << "this system cannot send Ctrl-C to the run's console (error " << error << ")";
    const long status = c.wait(60000);
    ASSERT_NE(status, -1) << "the run did not end within a minute of Ctrl-C";
    if (status == 0) GTEST_SKIP() << "the run ended normally: Ctrl-C did not reach it before it finished";
    EXPECT_TRUE(listing(out).empty()) << "left behind: " << ::testing::PrintToString(listing(out));
}

}  // namespace
