// The output file name check of the run's validation: every form Windows refuses, hidden or
// nameless files, and names at the length limit in both ways of counting.
#include <gtest/gtest.h>

#include <string>

#include "export/output_name.h"

using vantorel::NameUnits;
using vantorel::output_name_problem;

namespace {

// Takes a string rather than a char because the characters repeated below are several bytes long
// in UTF-8, which std::string(n, c) cannot repeat. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The messages are compared whole, so a change of wording or punctuation fails the test. The run
// tests spell out the same texts and have to change with them.
const std::string kEmpty = "【文件名】不能为空！";
const std::string kDots = "【文件名】不能只由点（.）组成！";
const std::string kChars = "【文件名】不能包含 \\ / : * ? \" < > | 或控制字符！";
const std::string kTrailing = "【文件名】不能以点（.）或空格结尾！";
// d is the device part as the user typed it, in its own letter case and without what follows: "Nul
// .x" is reported as "Nul", with the blank before the dot dropped too.
std::string device(const std::string& d) { return "【文件名】“" + d + "”是 Windows 保留的设备名，不能用作文件名！"; }

}  // namespace

TEST(OutputName, EveryFormIsRefusedWithItsReason) {
    // Where a name breaks two rules, the expected text fixes which one is reported: "." and "..."
    // also end in a dot, yet must give kDots and not kTrailing.
    struct Case {
        std::string name;
        std::string format;
        std::string expected;  // empty: the name may be written
    } cases[] = {
        {"汇总表20261216", "xlsx", ""},
        {"a.b", "csv", ""},
        {".开头的点", "csv", ""},
        {"全角空格结尾　", "csv", ""},  // U+3000 is no blank to Windows
        {"", "csv", kEmpty},
        {".", "csv", kDots},
        {"..", "txt", kDots},
        {"...", "xlsx", kDots},
        {"a\\b", "csv", kChars},
        {"a/b", "csv", kChars},
        {"missing/sub", "csv", kChars},
        {"a:b", "csv", kChars},
        {"a*b", "csv", kChars},
        {"a?b", "csv", kChars},
        {"a\"b", "csv", kChars},
        {"a<b", "csv", kChars},
        {"a>b", "csv", kChars},
        {"a|b", "csv", kChars},
        {"a\tb", "csv", kChars},
        {"a\x7F" "b", "csv", kChars},        // DEL
        {"a\xC2\x80" "b", "csv", kChars},    // U+0080, a C1 control
        {"a\xC2\x9F", "csv", kChars},        // U+009F
        {"a\xC2\xA0" "b", "csv", ""},        // U+00A0, no control
        {"a\nb", "csv", kChars},
        {std::string("a\0b", 3), "csv", kChars},
        {"a\x1f", "csv", kChars},
        {"报表.", "xlsx", kTrailing},
        {"报表 ", "xlsx", kTrailing},
        {"CON", "csv", device("CON")},
        {"con", "xlsx", device("con")},
        {"Prn", "txt", device("Prn")},
        {"aux", "xls", device("aux")},
        {"NUL", "csv", device("NUL")},
        {"nul.tar", "csv", device("nul")},  // also with an ending of its own
        {"Nul .x", "csv", device("Nul")},
        {"COM1", "csv", device("COM1")},
        {"com9", "csv", device("com9")},
        {"COM0", "csv", device("COM0")},
        {"LPT1", "csv", device("LPT1")},
        {"lpt9.备份", "csv", device("lpt9")},
        {"COM\xC2\xB9", "csv", device("COM\xC2\xB9")},
        {"COM10", "csv", ""},
        {"CONSOLE", "csv", ""},
        {"LPT", "csv", ""},
        {"AUX_1", "csv", ""},
        {"xCON", "csv", ""},
    };
    for (const auto& c : cases) {
        // These names are all far below the length limit, so the way of counting must make no
        // difference to the answer.
        for (NameUnits units : {NameUnits::Utf8Bytes, NameUnits::Utf16Units})
            EXPECT_EQ(output_name_problem(c.name, c.format, units), c.expected) << "[" << c.name << "]." << c.format;
    }
}

// The limit covers name, dot and ending together. One 汇 is 3 bytes but a single UTF-16 unit, so 84
// of them with ".xlsx" make 84 * 3 + 5 = 257 bytes, which is refused, but only 84 + 5 = 89 units,
// which fits.
TEST(OutputName, LengthLimitCountsTheFileSystemsUnits) {
    const std::string bytes_over = "【文件名】连同扩展名共 256 字节，超过了文件名最长 255 字节（UTF-8 编码）的限制，请缩短！";
    const std::string units_over =
        "【文件名】连同扩展名共 256 个字符（UTF-16 编码单元），超过了文件名最长 255 个字符的限制，请缩短！";
    struct Case {
        std::string name;
        std::string format;
        // Two flags, since the same name can fit in one unit and not in the other.
        bool fits_bytes, fits_units;
    } cases[] = {
        {std::string(250, 'a'), "xlsx", true, true},          // 255: exactly the limit
        {std::string(250, 'a'), "csv", true, true},
        {std::string(251, 'a'), "xlsx", false, false},        // 256
        {repeat("汇", 80), "xlsx", true, true},                // 245 bytes, 85 units
        {repeat("汇", 83), "xlsx", true, true},                // 254 bytes
        {repeat("汇", 84), "xlsx", false, true},               // 257 bytes, 89 units
        {repeat("汇", 250) + "a", "xls", false, true},         // 755 bytes, 255 units
        {repeat("\xF0\x9F\x98\x80", 126), "xls", false, false},  // 4 bytes and 2 units each: 508 / 256
    };
    for (const auto& c : cases) {
        const std::string b = output_name_problem(c.name, c.format, NameUnits::Utf8Bytes);
        const std::string u = output_name_problem(c.name, c.format, NameUnits::Utf16Units);
        // The size printed on a failure is that of the name alone: 251 here stands for 256 with
        // ".xlsx".
        EXPECT_EQ(b.empty(), c.fits_bytes) << c.name.size() << " bytes: " << b;
        EXPECT_EQ(u.empty(), c.fits_units) << c.name.size() << " bytes: " << u;
        // A refusal must state the limit in the unit asked for. The total is left out of the
        // search because it differs from case to case.
        EXPECT_TRUE(b.empty() || b.find("255 字节") != std::string::npos) << b;
        EXPECT_TRUE(u.empty() || u.find("255 个字符") != std::string::npos) << u;
    }
    // With ASCII letters both counts are 251 + 5 = 256, so the two messages differ only in how
    // they word the unit.
    EXPECT_EQ(output_name_problem(std::string(251, 'a'), "xlsx", NameUnits::Utf8Bytes), bytes_over);
    EXPECT_EQ(output_name_problem(std::string(251, 'a'), "xlsx", NameUnits::Utf16Units), units_over);
}
