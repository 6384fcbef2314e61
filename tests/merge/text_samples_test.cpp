// Delimited text as people's files really are, through the whole attempt sequence: our own
// fixtures (tests/fixtures/text, made with iconv) and the real-world samples kept beside the
// project (../shared/realworld/text, skipped when absent).
#include <gtest/gtest.h>

#include <filesystem>

#include "merge/read.h"
#include "tests/table/dump.h"

using namespace vantorel;
using vantorel::testing::dump;

namespace {

struct Want {
    const char* file;
    int attempt;                    // 0: no table
    std::vector<std::string> says;  // with a table: lines of its dump; without: words of the reason
};

void check(const std::string& dir, const Want& w) {
    const SourceRead r = read_source(dir + w.file, 0, HeaderMode::Infer);
    EXPECT_EQ(r.attempt, w.attempt) << w.file << ": " << r.failure_record;
    if (w.attempt == 0) {
        EXPECT_FALSE(r.table) << w.file << ":\n" << (r.table ? dump(*r.table) : "");
        for (const auto& word : w.says)
            EXPECT_NE(r.failure_record.find(word), std::string::npos) << w.file << ": " << r.failure_record;
        return;
    }
    ASSERT_TRUE(r.table) << w.file;
    const std::string got = dump(*r.table);
    for (const auto& line : w.says) EXPECT_NE(got.find(line + "\n"), std::string::npos) << w.file << ":\n" << got;
}

}  // namespace

TEST(TextFixtures, EveryEncodingReadRightOrRefused) {
    const std::string dir = VANTOREL_FIXTURES "/text/";
    const std::string head = "订单号 | 姓名 | 地址 | 商品 | 数量 | 金额";
    const std::string row = "S:000125 | S:欧阳娜娜 | S:广东省深圳市南山区科技园路 | S:笔记本电脑 | S:1 | S:5999";
    const Want wants[] = {
        {"orders_gbk.csv", 1, {head, row}},
        {"orders_gb18030_bom.csv", 1, {head, row}},
        {"orders_big5.csv", 1,
         {"訂單號 | 姓名 | 地址 | 商品 | 數量 | 金額",
          "S:000125 | S:歐陽娜娜 | S:廣東省深圳市南山區科技園路 | S:筆記本電腦 | S:1 | S:5999"}},
        {"orders_hant_gb18030.csv", 1, {"訂單號 | 姓名 | 地址 | 商品 | 數量 | 金額"}},
        {"orders_utf16be.txt", 5, {head, row}},
        {"orders_utf16le.txt", 5, {head, row}},
        {"western_latin1.csv", 0, {"western_latin1.csv:", "不是 UTF-8", "也不是 GB18030", "也不是 UTF-16"}},
    };
    for (const auto& w : wants) check(dir, w);
}

TEST(TextFixtures, RealWorldSamples) {
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_SOURCE_DIR) / ".." / "shared" / "realworld" / "text";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real-world samples at " << dir.string();
    const Want wants[] = {
        {"latin1-even-length.csv", 0, {"不是 UTF-8", "也不是 UTF-16"}},
        {"invalid-utf8.csv", 0, {"不是 UTF-8", "字节", "也不是 UTF-16"}},
        {"utf16be-no-bom.csv", 6, {"city | region | country | population", "S:Southborough | S:MA | S:United States | S:9686"}},
        {"cities-big5.csv", 1, {"code | name | provinceCode", "S:1301 | S:石家庄市 | S:13", "S:1302 | S:唐山市 | S:13"}},
        {"gb18030-with-bom.txt", 2, {}},
        {"quote-inside-tab-field.tsv", 2,
         {"tconst | titleType | primaryTitle | originalTitle | isAdult | startYear | endYear | runtimeMinutes | genres"}},
    };
    for (const auto& w : wants) check(dir.string() + "/", w);
    // The mark is dropped: the first column is named by the text alone.
    const SourceRead bom = read_source(dir.string() + "/gb18030-with-bom.txt", 0, HeaderMode::Infer);
    ASSERT_TRUE(bom.table);
    EXPECT_EQ(bom.table->names().front(), "Project ID");
    // The field with text after its closing quote stays in its column.
    const SourceRead tsv = read_source(dir.string() + "/quote-inside-tab-field.tsv", 0, HeaderMode::Infer);
    ASSERT_TRUE(tsv.table);
    EXPECT_NE(dump(*tsv.table).find("| S:Swing it magistern |"), std::string::npos);
}
