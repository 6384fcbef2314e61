// vantorel-merge from a shell: options, messages, exit status, the report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

Result sh(const std::string& args) {
    const std::string cmd = std::string("'") + VANTOREL_MERGE_EXE + "' " + args + " 2>&1";
    Result r;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
        int st = pclose(f);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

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
        dir = fs::temp_directory_path() /
              (std::string("vantorel-cli-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        std::ofstream(dir / "a.csv", std::ios::binary) << "id,name\n0012,张三\n";
        std::ofstream(dir / "b.csv", std::ios::binary) << "name,id\n李四,110101199003077777\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
};

}  // namespace

TEST_F(Cli, MergesWithOptionsAndWritesTheReport) {
    auto r = sh("-o " + q(dir / "out") + " -n merged -f csv -t -c 'id，name 表名' -s id --report " +
                q(dir / "report.csv") + " " + q(dir / "a.csv") + " " + q(dir / "b.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("所选文件总大小为 0 KB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("汇总表行数"), std::string::npos) << r.out;  // the report table
    EXPECT_EQ(slurp(dir / "out/merged.csv"),
              "\xEF\xBB\xBFid,name,表名\r\n0012,张三,a.csv\r\n110101199003077777,李四,b.csv\r\n");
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
    for (const auto& c : cases) {
        auto r = sh("-q " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(Cli, QuietPrintsNothingButErrors) {
    auto r = sh("-q -o " + q(dir / "out") + " -n 汇总 " + q(dir / "a.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(dir / "out/汇总.xlsx"));
}
