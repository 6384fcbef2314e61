#include <gtest/gtest.h>

#include "kit/core/list_text.h"

namespace {

struct Case {
    std::vector<std::string> items;
    std::string shown;
};

TEST(ListText, QuotingAndEscapingRules) {
    const Case cases[] = {
        {{}, "[]"},
        {{"a"}, "['a']"},
        {{"", "b"}, "['', 'b']"},
        {{"D:/数据/销售 1.xlsx", "/home/u/b.csv"}, "['D:/数据/销售 1.xlsx', '/home/u/b.csv']"},
        // a single quote alone switches to double quotes
        {{"it's"}, "[\"it's\"]"},
        // a double quote alone stays inside single quotes
        {{"say \"hi\""}, "['say \"hi\"']"},
        // both kinds: single quotes, the single quote escaped
        {{"it's \"x\""}, "['it\\'s \"x\"']"},
        // backslashes doubled (Windows-style paths)
        {{"C:\\a\\b.csv"}, "['C:\\\\a\\\\b.csv']"},
        // tab, line feed, carriage return
        {{"a\tb\nc\rd"}, "['a\\tb\\nc\\rd']"},
        // other controls and unprintables: \x, \u, \U with lower-case hex
        {{std::string("x\x01y\x7f", 4)}, "['x\\x01y\\x7f']"},
        {{"a\u00a0b\u3000c"}, "['a\\xa0b\\u3000c']"},
        {{"zw\u200bj"}, "['zw\\u200bj']"},
        {{"pua\U000F0000"}, "['pua\\U000f0000']"},
        // printable non-ASCII as it is
        {{"汇总表，é😀"}, "['汇总表，é😀']"},
        // bytes that are not UTF-8
        {{std::string("a\xff", 2)}, "['a\\xff']"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kestrix::list_text(c.items), c.shown) << c.shown;
    }
}

}  // namespace
