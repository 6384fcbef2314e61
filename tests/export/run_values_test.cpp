/*
 * Checks four helpers of an export run: the header row entry, the total size label, the output
 * path with its format check, and the progress bar width. Tables or single calls pair an input
 * with the exact result expected, so a change in rounding, trimming or separators shows at once.
 * The helpers are called directly, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "export/run.h"

using vantorel::column_num;
using vantorel::total_size_text;

TEST(ColumnNum, ReadsTheHeaderRowNumber) {
    struct Case {
        const char* entry;
        // The entry minus one, so "3" gives 2 and "0" gives -1; nullopt means the entry is
        // refused. ASCII blanks do not end the number: " 1 2 " reads as 12 and gives 11.
        std::optional<long long> skip;
    } cases[] = {
        {"1", 0},
        {"0", -1},
        {"3", 2},
        {" 1 2 ", 11},             // ASCII blanks anywhere
        {"\t5\n", 4},              // other white space around the number
        {"\xE3\x80\x80" "2", 1},   // full-width blank before
        {"\xEF\xBC\x93", 2},       // full-width 3
        {"+4", 3},
        {"-0", -1},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1\t2", std::nullopt},    // a tab inside is not removed
        {"1_0", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // Arabic-Indic digit: not accepted
    };
    for (const auto& c : cases) EXPECT_EQ(column_num(c.entry), c.skip) << "entry [" << c.entry << "]";
}

// The unit changes at 0.1 MB: 104857 bytes is just below it and shows 102.4 KB cut to 102, while
// 104858 is just above. Exact ties go to the even digit, so 0.25 gives 0.2 and 0.75 gives 0.8.
TEST(TotalSize, TextsAndRounding) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},          {1023, "0 KB"},        {104857, "102 KB"},      {104858, "0.1 MB"},
        {2097152, "2.0 MB"},  {262144, "0.2 MB"},    {786432, "0.8 MB"},      {157286, "0.1 MB"},
        {37434163, "35.7 MB"}, {1048576ull * 1000000, "1000000.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(total_size_text(c.bytes), c.text) << c.bytes;
}

TEST(OutputPath, JoinsFolderNameAndFormat) {
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(vantorel::output_path("/out", "汇总表", "csv"), "/out" + sep + "汇总表.csv");
    // A folder that already ends in a slash gets no second separator.
    EXPECT_EQ(vantorel::output_path("/out/", "a", "xls"), "/out/a.xls");
    EXPECT_EQ(vantorel::output_path("/out", "", "csv"), "/out" + sep + ".csv");
    EXPECT_TRUE(vantorel::is_output_format("xls"));
    EXPECT_FALSE(vantorel::is_output_format("CSV"));
    EXPECT_FALSE(vantorel::is_output_format(" csv"));
}

// The arguments are the total, then the number done. The result is 140 * done / total cut to a
// whole number: 280 / 3 gives 93, where dividing first would give 46 * 2 = 92.
TEST(ProgressBar, GreenLayerWidths) {
    EXPECT_EQ(vantorel::progress_green_width(1, 1), 140);
    EXPECT_EQ(vantorel::progress_green_width(3, 1), 46);
    EXPECT_EQ(vantorel::progress_green_width(3, 2), 93);
    EXPECT_EQ(vantorel::progress_green_width(3, 3), 140);
    EXPECT_EQ(vantorel::progress_green_width(7, 7), 140);
}
