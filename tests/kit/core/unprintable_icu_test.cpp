// The built-in table of escaped code points against ICU's character classes, over every code
// point: the table ships where ICU does not (Windows), so it must say what ICU says here.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "kit/core/list_text.h"
#include "kit/core/utf8.h"

namespace {

bool icu_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

TEST(UnprintableTable, AgreesWithIcuOnEveryCodePoint) {
    int mismatches = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not encodable in UTF-8
        if (cp == U'\\' || cp == U'\'') continue;
        std::string item;
        kestrix::utf8_append(item, cp);
        const bool shown_as_is = kestrix::quoted_text(item) == "'" + item + "'";
        if (shown_as_is != icu_printable(cp) && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": table says "
                          << (shown_as_is ? "printable" : "escaped") << " (run scripts/gen-unprintable-ranges)";
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
