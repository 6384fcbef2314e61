// vantorel-merge: the merge and export engine from a terminal, for batch jobs and benchmarks.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#define VANTOREL_ISATTY _isatty
#define VANTOREL_FILENO _fileno
#else
#include <unistd.h>
#define VANTOREL_ISATTY isatty
#define VANTOREL_FILENO fileno
#endif

#include "cli/terminal.h"
#include "export/run.h"
#include "merge/budget.h"
#include "table/readers.h"
#include "kit/core/exe_funcs.h"

namespace {

// Goes to stdout for --help and to stderr after an error. The defaults named here are set in
// parse, so both must change together.
const char* kUsage =
    "用法：vantorel-merge [选项] 文件...\n"
    "  -o, --out-dir 文件夹       导出路径（必填）\n"
    "  -n, --name 名称            导出文件名称，不含扩展名（默认：汇总表加当天日期）\n"
    "  -f, --format 格式          xlsx、xls、csv 或 txt（默认 xlsx）\n"
    "  -H, --header-row 行号      字段名所在行，0 表示没有字段名行（默认 1）\n"
    "  -t, --table-name           添加字段[表名]\n"
    "  -c, --columns 字段列表     只导出这些字段，按此顺序（分隔方式同选择字段导出）\n"
    "  -s, --text-columns 字段列表  这些字段设置为文本类型；'*' 表示全部导出字段\n"
    "      --report 文件          另将运行报告写成 csv（UTF-8，带字节顺序标记）\n"
    "  -q, --quiet                只输出错误信息：不显示进度条、文件大小和报告\n"
    "      --memory-budget 大小   合并的表最多占用的内存，如 256M、2G（默认：物理内存的四分之一）；\n"
    "                             超出时导出会再次逐个读取源文件，结果不变\n";

// What parse collects before main copies it into Dicts. The flags columns and text_columns record
// that the option was given, which an empty list alone could not show.
struct Options {
    std::vector<std::string> files;
    std::string out_dir, report_file;
    vantorel::RunInputs inputs;
    bool quiet = false, columns = false, text_columns = false;
    std::string columns_list, text_list;
};

// "汇总表" and today's local date, as the window's default output name.
std::string table_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two platform functions take their arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return std::string("汇总表") + date;
}

// The arguments as UTF-8. On Windows argv holds the ANSI code page, which cannot hold every
// Chinese file name, so the arguments are taken again from the UTF-16 command line.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
    int n = 0;
    // A null result falls through to the plain argv below.
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        std::vector<std::string> args;
        for (int i = 0; i < n; ++i) {
            // The path type does the conversion from UTF-16 to UTF-8.
            const std::filesystem::path p(wide[i]);
            const auto u8 = p.u8string();
            args.emplace_back(u8.begin(), u8.end());
        }
        // The argument array is one block from the system, and the caller has to release it with
        // LocalFree.
        LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

// Paths as the window's file dialog gives them: absolute, "/" between the parts.
std::string dialog_form(const std::string& arg) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(vantorel::utf8_path(arg), ec);
    if (ec) p = vantorel::utf8_path(arg);
    // Works on the text alone: "/data/a/../b.csv" becomes "/data/b.csv" without following links or
    // needing the file to exist.
    auto s = p.lexically_normal().generic_u8string();
    return std::string(s.begin(), s.end());
}

bool parse(const std::vector<std::string>& argv, Options& o, std::string& error) {
    const int argc = static_cast<int>(argv.size());
    // Defaults come first so that options can overwrite them.
    o.inputs.entry1 = table_today();
    o.inputs.comb2 = "xlsx";
    o.inputs.entry3 = "1";
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An empty argument or a lone "-" counts as a file, as does everything after "--", which
        // allows names that start with a dash.
        if (only_files || a.empty() || a[0] != '-' || a == "-") {
            o.files.push_back(dialog_form(a));
            continue;
        }
        if (a == "--") {
            only_files = true;
            continue;
        }
        std::string value;
        bool has_inline = false;
        // Just long options take an inline value, split at the first equals sign: "--name=a=b"
        // gives the value "a=b". A short "-n=x" stays whole and ends as an unknown option.
        if (a.rfind("--", 0) == 0) {
            auto eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        // Takes the inline value, even an empty one, or else the next argument. It advances the
        // loop's own i, so that argument is not parsed again, and it may itself begin with a dash.
        auto take = [&](std::string& into) {
            if (has_inline) {
                into = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = "选项 " + a + " 缺少取值";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (a == "-o" || a == "--out-dir") {
            if (!take(o.out_dir)) return false;
        } else if (a == "-n" || a == "--name") {
            if (!take(o.inputs.entry1)) return false;
        } else if (a == "-f" || a == "--format") {
            if (!take(o.inputs.comb2)) return false;
        } else if (a == "-H" || a == "--header-row") {
            if (!take(o.inputs.entry3)) return false;
        } else if (a == "-t" || a == "--table-name") {
            o.inputs.check4 = 1;
        } else if (a == "-c" || a == "--columns") {
            if (!take(o.columns_list)) return false;
            o.columns = true;
        } else if (a == "-s" || a == "--text-columns") {
            if (!take(o.text_list)) return false;
            o.text_columns = true;
        } else if (a == "--memory-budget") {
            std::string size;
            if (!take(size)) return false;
            const auto bytes = vantorel::parse_memory_budget(size);
            if (!bytes) {
                error = "--memory-budget 需要一个大于 0 的大小，如 256M 或 2G，而不是“" + size + "”";
                return false;
            }
            o.inputs.memory_budget = *bytes;
        } else if (a == "--report") {
            if (!take(o.report_file)) return false;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "-h" || a == "--help") {
            // False with an empty error means help was asked for. main relies on this, so the
            // other paths that return false must set a message.
            error.clear();
            return false;
        } else {
            error = "未知选项 " + a;
            return false;
        }
    }
    return true;
}

#ifdef _WIN32
// Messages are UTF-8: a console shows them so while the program runs, then gets its own code
// page back.
struct ConsoleUtf8 {
    // Zero means there is no console, and then neither constructor nor destructor changes
    // anything.
    UINT before = GetConsoleOutputCP();
    ConsoleUtf8() {
        if (before) SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleUtf8() {
        if (before) SetConsoleOutputCP(before);
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Declared first so that it is destroyed last, after the final message has been printed.
    const ConsoleUtf8 console;
#endif
    Options o;
    std::string error;
    if (!parse(utf8_arguments(argc, argv), o, error)) {
        if (error.empty()) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "vantorel-merge: %s\n%s", error.c_str(), kUsage);
        return 1;
    }

    o.inputs.report_file = o.report_file;
    vantorel::Dicts dicts;
    dicts.path = o.files;
    // An empty folder stays empty instead of being made absolute, so the engine sees that none was
    // given.
    dicts.exportpath = o.out_dir.empty() ? std::string() : dialog_form(o.out_dir);
    if (o.columns) {
        dicts.choice_import = 1;
        dicts.textimport = kestrix::exe_funcs::str_trip_list(o.columns_list);
    }
    if (o.text_columns) {
        // A lone "*" selects all exported columns; any other text is passed on as a list ending in
        // a newline.
        if (o.text_list == "*") {
            dicts.choice_type = 1;
        } else {
            dicts.choice_type = 0;
            dicts.texttype = o.text_list + "\n";
        }
    }

    // Tests stderr because the view draws there; redirecting stdout to keep the report does not
    // turn the progress bar off.
    const bool tty = VANTOREL_ISATTY(VANTOREL_FILENO(stderr)) != 0;
    // Quiet: errors only, so the size line of the confirmation goes nowhere.
    std::ostream nowhere(nullptr);
    // A stream without a buffer discards whatever is written to it.
    vantorel::cli::TerminalDesktop desktop(std::cerr, o.quiet ? nowhere : std::cerr);
    vantorel::cli::TerminalView view(std::cerr, !o.quiet && tty);
    // dicts carries data both ways: files and choices go in, and the report and output path are
    // read from it below.
    const auto outcome = vantorel::result_concat_export(o.inputs, dicts, desktop, view);

    if (outcome == vantorel::RunOutcome::Written) {
        if (!o.quiet) {
            // The report goes to stdout and messages to stderr, so the report can be piped by
            // itself.
            vantorel::cli::print_report(std::cout, dicts.report);
            std::cout << "已导出：" << dicts.path_file_kzm << "\n";
        }
        // A requested report file is written even in quiet mode. If that fails the exit code is 2,
        // although the export itself is already in place.
        if (!o.report_file.empty()) {
            std::string why;
            if (!vantorel::cli::write_report_csv(o.report_file, dicts.report, why)) {
                std::cerr << "export:" << why << "\n";
                return 2;
            }
        }
        return 0;
    }
    // Exit code 2 stands for a failed write; bad arguments and the remaining outcomes give 1.
    return outcome == vantorel::RunOutcome::WriteFailed ? 2 : 1;
}
