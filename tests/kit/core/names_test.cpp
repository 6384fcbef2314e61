/*
 * Checks the helpers that clean up column names: splitting typed text into names, removing white
 * space from a name, and dropping repeated names. White space includes Unicode blanks such as
 * U+3000 and U+00A0, not only ASCII. The stripping function is tested in its copying and in-place
 * forms, which must agree, and again on a long name because it handles long text in blocks.
 */
#include <gtest/gtest.h>

#include "kit/core/exe_funcs.h"
#include "kit/core/quorvel.h"

namespace {
using Names = std::vector<std::string>;

// Runs of separators count as one and empty pieces are dropped, so text made only of separators
// gives an empty list, not a list with an empty name.
TEST(StrTripList, SplitsAtCommasBlanksAndLineBreaks) {
    const std::pair<std::string, Names> cases[] = {
        {"", {}},
        {"\n", {}},
        {" ,，\t\n", {}},
        {"销量 单价,金额", {"销量", "单价", "金额"}},
        {"销量，单价,,金额\n", {"销量", "单价", "金额"}},
        {"a\r\nb\tc\vd\fe", {"a", "b", "c", "d", "e"}},
        {"a\u3000b\u00a0c\u2003d", {"a", "b", "c", "d"}},
        {"  lead trail  \n", {"lead", "trail"}},
        {"a;b|c", {"a;b|c"}},  // other punctuation stays in the name
        {"已选择导出全部字段！\n", {"已选择导出全部字段！"}},
    };
    for (const auto& [text, names] : cases) {
        EXPECT_EQ(kestrix::exe_funcs::str_trip_list(text), names) << text;
    }
}

TEST(StringStripUlc, RemovesEveryKindOfWhiteSpace) {
    using kestrix::quorvel::string_strip_ulc;
    // The last row has a byte that is not valid UTF-8: it must be kept while the blank after it
    // goes, taking 9 bytes to 8. Its expected literal is split because \xff followed by b would be
    // read as one longer hex escape.
    const std::pair<std::string, std::string> all[] = {
        {"", ""},
        {" 销 量 ", "销量"},
        {"a\tb\nc\r\n", "abc"},
        {"\u3000单价\u00a0(元)\u2009", "单价(元)"},
        {"Unnamed: 3", "Unnamed:3"},
        {"\u200bzero-width", "\u200bzero-width"},  // not white space: kept
        {std::string("bad\xff byte", 9), std::string("bad\xff" "byte", 8)},
    };
    for (const auto& [in, out] : all) {
        EXPECT_EQ(string_strip_ulc(in, "all"), out) << in;
        std::string in_place = in;
        kestrix::quorvel::strip_ulc_in_place(in_place, "all");
        EXPECT_EQ(in_place, out) << in;
    }
    // The one-sided modes and "both" touch only the ends; the blank between a and b stays.
    EXPECT_EQ(string_strip_ulc(" a b ", "left"), "a b ");
    EXPECT_EQ(string_strip_ulc(" a b\u3000", "right"), " a b");
    EXPECT_EQ(string_strip_ulc("\u3000a b ", "both"), "a b");
}

// Long names go eight bytes at a time while nothing is removed: a blank, a control byte, DEL
// or a non-ASCII character at any place of a word must still be seen.
TEST(StringStripUlc, EveryPlaceInALongName) {
    using kestrix::quorvel::string_strip_ulc;
    // The text is 32 bytes, four full words, so the 33 insert positions below cover each offset in
    // a word. A three-byte 名 inserted at 6 fills bytes 6 to 8 and crosses a word border.
    const std::string base = "Order_Number-2024(total)=[x]+{y}";  // printable ASCII only
    const std::pair<std::string, std::string> inserts[] = {
        {" ", ""}, {"\t", ""}, {"\u3000", ""}, {"\u00a0", ""},  // white space: removed
        {"\x7f", "\x7f"}, {"\x01", "\x01"}, {"é", "é"}, {"名", "名"},  // kept
    };
    for (const auto& [ins, kept] : inserts)
        for (std::size_t at = 0; at <= base.size(); ++at) {
            const std::string in = base.substr(0, at) + ins + base.substr(at);
            EXPECT_EQ(string_strip_ulc(in, "all"), base.substr(0, at) + kept + base.substr(at)) << at;
        }
    EXPECT_EQ(string_strip_ulc(base + "  " + base + " ", "right"), base + "  " + base);
    EXPECT_EQ(string_strip_ulc(" " + base + " ", "left"), base + " ");
}

// Comparison is by exact text, so A and a both stay, and an empty name counts as a name. The order
// is that of first appearance, not sorted: b, a, b, c, a, b gives b, a, c.
TEST(DupList, KeepsFirstOccurrenceInOrder) {
    using kestrix::quorvel::dup_list;
    EXPECT_EQ(dup_list({}), Names{});
    EXPECT_EQ(dup_list({"b", "a", "b", "c", "a", "b"}), (Names{"b", "a", "c"}));
    EXPECT_EQ(dup_list({"A", "a", ""}), (Names{"A", "a", ""}));
}

}  // namespace
