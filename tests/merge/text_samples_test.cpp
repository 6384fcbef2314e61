// Delimited text as people's files really are, through the whole attempt sequence: our own
// fixtures (tests/fixtures/text, made with iconv) and the real-world samples kept beside the
// project (../shared/realworld/text, skipped when absent).
#include <gtest/gtest.h>

#include <filesystem>

#include "merge/read.h"
#include "table/text/charset.h"
#include "tests/support/realworld.h"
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

// Japanese and Korean text is mostly valid GB18030 too: it is read in its own code page where
// the evidence is strong, refused where it only looks so, never read as Chinese characters.
// 7-bit text with escape sequences or shifts is decoded; its escapes are never cells.
TEST(TextFixtures, OtherLanguagesAndShiftedTextReadRightOrRefused) {
    const std::string dir = VANTOREL_FIXTURES "/text/";
    const std::string ja_head = "注文番号 | 氏名 | 住所 | 商品 | 数量 | 金額";
    const std::string ja_row = "S:A0004 | S:田中健太 | S:福岡県福岡市博多区博多駅前1-2-3 | S:お米（新潟県産） | S:5 | S:2980";
    const std::string ko_head = "주문번호 | 이름 | 주소 | 상품 | 수량 | 금액";
    const std::string ko_row = "S:K0002 | S:이서연 | S:부산광역시 해운대구 해운대로 264 | S:무선 이어폰 | S:2 | S:89000";
    const std::string cn_row = "S:000125 | S:欧阳娜娜 | S:广东省深圳市南山区科技园路 | S:笔记本电脑 | S:1 | S:5999";
    const Want wants[] = {
        {"orders_ja_sjis.csv", 1, {ja_head, ja_row}},
        {"orders_ja_eucjp.csv", 1, {ja_head, ja_row}},
        {"orders_ja_iso2022.csv", 1, {ja_head, ja_row}},
        {"orders_ko_euckr.csv", 1, {ko_head, ko_row}},
        {"orders_ko_cp949.csv", 1, {ko_head, "S:K0005 | S:한똠이 | S:제주특별자치도 제주시 연동 7 | S:똠얌꿍 소스 | S:1 | S:6900"}},
        {"orders_ko_iso2022.csv", 1, {ko_head, ko_row}},
        {"orders_cn_iso2022.csv", 1, {"订单号 | 姓名 | 地址 | 商品 | 数量 | 金额", cn_row}},
        {"orders_hz.csv", 1, {"订单号 | 姓名 | 地址 | 商品 | 数量 | 金额", cn_row}},
        {"category_ko_short.csv", 0, {"像是韩文", "无法可靠判断编码"}},
        // Bytes that decode only with NULs, or only as a lone ideograph between ASCII.
        {"nullterm.csv", 0, {"NUL", "以 NUL 结尾"}},
        {"broken_utf8.csv", 0, {"残缺的 UTF-8", "无法判断编码"}},
        // No text, or too few bytes to judge: said as such, not as a fault of UTF-16.
        {"empty.csv", 0, {"empty.csv:文件为空"}},
        {"blank_lines.csv", 0, {"blank_lines.csv:文件为空"}},
        {"bom_only.csv", 0, {"bom_only.csv:文件为空", "字节顺序标记"}},
        {"few_bytes.csv", 0, {"无法判断编码"}},
    };
    for (const auto& w : wants) check(dir, w);
    for (const char* file : {"empty.csv", "blank_lines.csv", "bom_only.csv", "few_bytes.csv"})
        EXPECT_EQ(read_source(dir + file, 0, HeaderMode::Infer).failure_record.find("UTF-16"), std::string::npos) << file;

    // Hong Kong text with its supplement's characters: read where the platform converts
    // Big5-HKSCS (ICU), refused with that name where it does not (Windows has no such code page).
    if (charset::available(charset::kBig5Hkscs))
        check(dir, {"orders_hk_hkscs.csv", 1,
                    {"訂單號 | 姓名 | 地址 | 商品 | 數量 | 金額 | 備註",
                     "S:H0004 | S:何美玲 | S:香港島銅鑼灣軒尼詩道500號 | S:奶茶 | S:4 | S:72 | S:啱啱落咗單"}});
    else
        check(dir, {"orders_hk_hkscs.csv", 0, {"Big5-HKSCS", "没有这种编码的转换器"}});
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
    // Every text sample against the cells it must give (read without a header row, as the
    // program's check does): read right, or refused where a refusal is allowed.
    const auto all = vantorel::testing::realworld_expected();
    ASSERT_TRUE(all);
    for (const auto& [name, want] : all->object()) {
        if (name.rfind("text/", 0) != 0) continue;
        const auto& entry = want.object();
        const SourceRead r = read_source((dir.parent_path() / name).string(), 0, HeaderMode::None);
        if (entry.count("refuse")) {
            EXPECT_FALSE(r.table) << name;
            continue;
        }
        if (!r.table) {
            EXPECT_TRUE(entry.count("or_refuse")) << name << ": " << r.failure_record;
            continue;
        }
        std::vector<std::vector<std::string>> want_rows;
        for (const auto& row : entry.at("rows").list()) {
            std::vector<std::string> cells;
            for (const auto& cell : row.list())
                cells.push_back(cell.null() ? "" : std::get<std::string>(cell.list()[1].v));
            while (!cells.empty() && cells.back().empty()) cells.pop_back();
            if (!cells.empty()) want_rows.push_back(std::move(cells));
        }
        std::vector<std::vector<std::string>> got_rows;
        for (std::size_t row = 0; row < r.table->rows(); ++row) {
            std::vector<std::string> cells;
            for (std::size_t c = 0; c < r.table->cols(); ++c) cells.emplace_back(r.table->cell(row, c).text);
            while (!cells.empty() && cells.back().empty()) cells.pop_back();
            if (!cells.empty()) got_rows.push_back(std::move(cells));
        }
        EXPECT_TRUE(got_rows == want_rows) << name << ": " << got_rows.size() << " rows, " << want_rows.size()
                                           << " expected";
    }

    // The mark is dropped: the first column is named by the text alone.
    const SourceRead bom = read_source(dir.string() + "/gb18030-with-bom.txt", 0, HeaderMode::Infer);
    ASSERT_TRUE(bom.table);
    EXPECT_EQ(bom.table->names().front(), "Project ID");
    // The field with text after its closing quote stays in its column.
    const SourceRead tsv = read_source(dir.string() + "/quote-inside-tab-field.tsv", 0, HeaderMode::Infer);
    ASSERT_TRUE(tsv.table);
    EXPECT_NE(dump(*tsv.table).find("| S:Swing it magistern |"), std::string::npos);
}

// A file larger than the memory budget is mapped, and text that must be converted is converted
// in pieces into a temporary file: every fixture and real-world sample gives, through the whole
// attempt sequence, what it gives read into memory, with pieces of a byte or a few (cut after
// line ends, and inside lines longer than that).
TEST(TextFixtures, MappedAndConvertedInPiecesAsReadWhole) {
    std::vector<std::filesystem::path> files;
    for (const auto& dir : {std::filesystem::path(VANTOREL_FIXTURES) / "text", vantorel::testing::realworld_root() / "text"}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() != ".sh") files.push_back(entry.path());
    }
    auto seen = [](const SourceRead& r) { return r.table ? dump(*r.table) : r.failure_record; };
    for (const auto& file : files) {
        const SourceRead whole = read_source(file.string(), 0, HeaderMode::Infer);
        for (const std::size_t piece : {1, 16}) {
            const SourceRead mapped = read_source(file.string(), 0, HeaderMode::Infer, ReadMemory{0, 7, piece});
            EXPECT_EQ(mapped.attempt, whole.attempt) << file.string() << ", pieces of " << piece;
            EXPECT_EQ(seen(mapped), seen(whole)) << file.string() << ", pieces of " << piece;
        }
    }
}
