// Small helpers for the writer tests: building tables cell by cell, fresh folders, reading
// files back, and reading an xlsx file with an independent reader (openpyxl).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "table/table.h"
#include "tests/support/openpyxl.h"

#ifdef _WIN32
// The Windows runtime has these two only with a leading underscore; the mapping lets `xlsx_cells`
// keep one spelling.
#define popen _popen
#define pclose _pclose
#endif


namespace wtest {

namespace fs = std::filesystem;

// One cell for `make_table`.
struct C {
    // The default makes an empty initializer a missing cell, which is what `M()` returns.
    vantorel::CellKind kind = vantorel::CellKind::Missing;
    std::string text;
    // Holds the value of a Number cell and also the serial of a DateTime cell.
    double number = 0;
    bool boolean = false;
};
inline C S(std::string t) { return {vantorel::CellKind::Source, std::move(t)}; }  // delimited field
inline C T(std::string t) { return {vantorel::CellKind::Text, std::move(t)}; }    // workbook text
inline C N(double v) { return {vantorel::CellKind::Number, {}, v}; }
inline C B(bool v) { return {vantorel::CellKind::Boolean, {}, 0, v}; }
inline C D(double serial) { return {vantorel::CellKind::DateTime, {}, serial}; }
inline C M() { return {}; }

// Columns are added first because the pushes address them by index. A row may be shorter than
// `names`: its remaining columns get no push before `finish_row`. It must not be longer.
inline vantorel::Table make_table(const std::vector<std::string>& names, const std::vector<std::vector<C>>& rows) {
    vantorel::Table t;
    for (const auto& n : names) t.add_column(n);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const C& x = row[c];
            switch (x.kind) {
                case vantorel::CellKind::Source: {
                    // A source cell is an offset and a length into the table's buffer, so the
                    // offset is taken before the text is appended. With 5 bytes already there,
                    // "222" is pushed as (c, 5, 3).
                    const auto at = t.buffer().size();
                    t.buffer() += x.text;
                    t.push_source(c, at, x.text.size());
                    break;
                }
                case vantorel::CellKind::Text: t.push_text(c, x.text); break;
                case vantorel::CellKind::Number: t.push_number(c, x.number); break;
                case vantorel::CellKind::Boolean: t.push_boolean(c, x.boolean); break;
                case vantorel::CellKind::DateTime: t.push_datetime(c, x.number); break;
                case vantorel::CellKind::Missing: t.push_missing(c); break;
            }
        }
        t.finish_row();
    }
    return t;
}

// An empty folder of its own for the running test.
inline fs::path fresh_dir() {
    // Only valid inside a running test; gtest has no current test info elsewhere.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path d = fs::temp_directory_path() / "vantorel-tests" /
                 (std::string(info->test_suite_name()) + "." + info->name());
    std::error_code ec;
    // An earlier run may have stopped while the folder was read-only, and then its content could
    // not be deleted. Errors here are ignored since the folder may not exist yet;
    // `create_directories` throws if it fails.
    fs::permissions(d, fs::perms::all, ec);
    fs::remove_all(d, ec);
    fs::create_directories(d);
    return d;
}

inline std::string slurp(const fs::path& p) {
    // Binary mode keeps "\r\n" as written on Windows too.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. Expected lists must be in byte order, upper case
    // before lower case.
    std::sort(out.begin(), out.end());
    return out;
}

// Cells of the first worksheet as openpyxl reads them: coordinate -> "type value-as-JSON".
// `head` gets the first line ("sheets=N ignored=0|1").
inline std::map<std::string, std::string> xlsx_cells(const fs::path& file, std::string* head = nullptr) {
    const std::string cmd = "/usr/bin/python3 '" VANTOREL_SOURCE_DIR "/tests/table/xlsx_dump.py' '" + file.string() + "'";
    std::map<std::string, std::string> cells;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return cells;
    std::string all;
    char buf[65536];
    // The pipe is read to its end before `pclose`, which waits for the script; a script blocked on
    // a full pipe would never finish.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
    const int rc = pclose(p);
    EXPECT_EQ(rc, 0) << "openpyxl could not read " << file;
    std::istringstream lines(all);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            if (head) *head = line;
            first = false;
            continue;
        }
        // Only the first two tabs split the line: A1, s and "text" become key A1 with the value s
        // "text".
        const auto t1 = line.find('\t');
        const auto t2 = line.find('\t', t1 + 1);
        cells[line.substr(0, t1)] = line.substr(t1 + 1, t2 - t1 - 1) + " " + line.substr(t2 + 1);
    }
    return cells;
}

}  // namespace wtest
