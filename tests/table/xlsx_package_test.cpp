// The workbook package as other programs read it: the ZIP layer on its own (Python's zipfile
// checks every CRC), the cells through openpyxl, and a large sheet through LibreOffice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "table/write/write.h"
#include "table/write/zip_writer.h"
#include "write_support.h"

using namespace vantorel;
using namespace wtest;

namespace {

// Runs a shell command; its exit status and standard output.
int run(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        if (out) out->append(buf, n);
    return pclose(p);
}

// name<TAB>size<TAB>crc-ok for each entry, as Python's zipfile reads them.
std::string zip_listing(const fs::path& file) {
    std::string out;
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    d = z.read(i.filename)\n"
        "    print(i.filename, len(d), d[:12].decode('latin-1'), sep='|')\n"
        "\" '" + file.string() + "'";
    EXPECT_EQ(run(cmd, &out), 0) << out;
    return out;
}

std::string normalized_csv(std::string s) {
    if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// Pieces compressed one by one make one entry; the local headers carry the patched sizes
// (zipfile compares them with the central directory) and every CRC checks.
TEST(XlsxPackage, PiecesMakeOneEntryAndTheLimitStopsTheArchive) {
    const auto dir = fresh_dir();
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "row " + std::to_string(i) + ";";
    {
        std::FILE* f = std::fopen((dir / "a.zip").c_str(), "wb");
        ASSERT_TRUE(f);
        ZipWriter zip(f);
        ASSERT_TRUE(zip.add("first.txt", "hello", 6));
        ASSERT_TRUE(zip.begin("dir/pieces.txt"));
        for (std::size_t at = 0, k = 0; at < big.size(); ++k) {
            const std::size_t take = std::min<std::size_t>(big.size() - at, 100000 + k * 7919);
            DeflatedPiece piece;
            ASSERT_TRUE(deflate_piece(std::string_view(big).substr(at, take), 1, at + take == big.size(), piece));
            ASSERT_TRUE(zip.put(piece));
            at += take;
        }
        ASSERT_TRUE(zip.end());
        ASSERT_TRUE(zip.add("empty", "", 6));
        ASSERT_TRUE(zip.finish());
        ASSERT_EQ(std::fclose(f), 0);
    }
    EXPECT_EQ(zip_listing(dir / "a.zip"),
              "first.txt|5|hello\ndir/pieces.txt|" + std::to_string(big.size()) + "|" + big.substr(0, 12) + "\nempty|0|\n");

    // Past the limit nothing more is written and the reason is the size, not the disk.
    std::FILE* f = std::fopen((dir / "b.zip").c_str(), "wb");
    ASSERT_TRUE(f);
    ZipWriter zip(f, 1000);
    EXPECT_TRUE(zip.add("small", "x", 6));
    EXPECT_FALSE(zip.add("big", big, 0));
    EXPECT_TRUE(zip.too_large());
    EXPECT_FALSE(zip.finish());
    std::fclose(f);
}

// Texts with XML markup, control characters, CR and edge spaces come back as written
// (openpyxl shows the "_xHHHH_" escapes as stored); empty rows and empty names are left out.
TEST(XlsxPackage, TextsNeedingXmlCareReadBack) {
    const Table t = make_table({"a&b<c>", "", "x"},
                               {
                                   {T("<b>&amp;</b>"), T(" both "), T("x\ry")},
                                   {M(), T(""), M()},
                                   {T(std::string("nul\0end", 7)), T("\x1F\x7F"), S("  2 ")},
                               });
    const auto dir = fresh_dir();
    const WriteResult r = write_table(WritePlan::of(t), OutFormat::Xlsx, dir / "t.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    const std::map<std::string, std::string> expected{
        {"A1", "s \"a&b<c>\""},       {"C1", "s \"x\""},
        {"A2", "s \"<b>&amp;</b>\""}, {"B2", "s \" both \""},       {"C2", "s \"x_x000D_y\""},
        {"A4", "s \"nul_x0000_end\""}, {"B4", "s \"_x001F_\x7F\""},  {"C4", "s \"  2 \""},
    };
    EXPECT_EQ(xlsx_cells(dir / "t.xlsx"), expected);
}

// A sheet of many blocks from parts with different column maps, read by LibreOffice, gives
// the same table as our own csv of the same plan (LibreOffice asked for UTF-8, comma, quote ").
TEST(XlsxPackage, LibreOfficeReadsTheSameTableAsOurCsv) {
    if (run("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice not installed";
    std::vector<std::vector<C>> rows;
    for (int i = 0; i < 60000; ++i) {
        rows.push_back({N(i), T(i % 7 ? "名 " + std::to_string(i) : "a<&>b"), i % 5 ? N(i * 0.25 - 3) : M(),
                        D(44180.4375 + i / 1440.0)});
    }
    const Table big = make_table({"n", "text", "x", "when"}, rows);
    const Table small = make_table({"text", "other"}, {{T("tail"), N(-1.5)}, {T(" lead"), M()}});
    WritePlan plan = WritePlan::of(big);
    plan.columns.push_back(OutColumn{"other", CellForm::Natural, NaturalKind::Number});
    plan.parts[0].cols.push_back(-1);
    plan.parts.push_back(OutPart{&small, {-1, 0, -1, -1, 1}});

    const auto dir = fresh_dir();
    ASSERT_TRUE(write_table(plan, OutFormat::Csv, dir / "ours.csv").ok());
    ASSERT_TRUE(write_table(plan, OutFormat::Xlsx, dir / "book.xlsx").ok());
    const std::string profile = (dir / "lo-profile").string();
    std::string log;
    const std::string filter = "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false'";
    const int rc = run("soffice -env:UserInstallation=file://" + profile + " --headless --convert-to " + filter +
                           " --outdir '" + (dir / "lo").string() + "' '" + (dir / "book.xlsx").string() + "' 2>&1",
                       &log);
    ASSERT_EQ(rc, 0) << log;
    const std::string theirs = normalized_csv(slurp(dir / "lo" / "book.csv"));
    const std::string ours = normalized_csv(slurp(dir / "ours.csv"));
    ASSERT_FALSE(theirs.empty()) << log;
    EXPECT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(theirs == ours) << "first difference at byte "
                                << std::mismatch(theirs.begin(), theirs.end(), ours.begin(), ours.end()).first -
                                       theirs.begin();
}

// Long texts fill a block's XML past the point where it is compressed piece by piece; every
// cell still reads back whole and in its place.
TEST(XlsxPackage, LongTextsSpanSeveralPieces) {
    std::vector<std::vector<C>> rows;
    std::map<std::string, std::string> expected{{"A1", "s \"long\""}, {"B1", "s \"n\""}};
    for (int i = 0; i < 600; ++i) {
        std::string text(20000, static_cast<char>('a' + i % 26));
        text += std::to_string(i);
        rows.push_back({T(text), N(i)});
        expected["A" + std::to_string(i + 2)] = "s \"" + text + "\"";
        expected["B" + std::to_string(i + 2)] = "n " + std::to_string(i);
    }
    const Table t = make_table({"long", "n"}, rows);
    const auto dir = fresh_dir();
    const WriteResult r = write_table(WritePlan::of(t), OutFormat::Xlsx, dir / "long.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(xlsx_cells(dir / "long.xlsx") == expected);
}
