// The code-page seam, the same cases against whichever converters this platform has (ICU on
// Linux, the system's own on Windows).
#include <gtest/gtest.h>

#include <string>

#include "table/text/charset.h"

namespace vantorel::charset {
namespace {

struct Case {
    const char* what;
    unsigned codepage;
    std::string in;
    bool ok;
    std::string utf8;     // when ok
    std::size_t bad_at;   // when not
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    std::string out = "kept:";
    const Converted r = to_utf8(c.codepage, c.in, out);
    EXPECT_FALSE(r.unavailable);
    ASSERT_EQ(r.ok, c.ok);
    if (c.ok) EXPECT_EQ(out, "kept:" + c.utf8);  // appended, never replacing what was there
    else EXPECT_EQ(r.bad_at, c.bad_at);
}

TEST(Charset, LegacyCodePages) {
    const Case cases[] = {
        {"GBK", kGbk, "\xD6\xD0\xCE\xC4,007", true, "中文,007", 0},
        {"GBK euro sign", kGbk, "\x80", true, "€", 0},
        {"Big5", kBig5, "\xA4\xA4\xA4\xE5 A", true, "中文 A", 0},
        {"GBK text cut inside a character", kGbk, "ab\xD6", false, "", 3},  // the end
        {"GBK lead byte before a control", kGbk, "ab\x81\x0A" "c", false, "", 2},
        {"Big5 lead byte before a space", kBig5, "ok\xA4 x", false, "", 2},
        {"empty", kGbk, "", true, "", 0},
        {"Shift-JIS", kShiftJis, "\x82\xA0\x83\x41,\x93\xFA", true, "あア,日", 0},
        {"EUC-JP", kEucJp, "\xA4\xA2\xA5\xA2,\xC6\xFC", true, "あア,日", 0},
        {"EUC-KR", kKorean, "\xC7\xD1\xB1\xDB,1", true, "한글,1", 0},
        {"Unified Hangul beyond EUC-KR", kKorean, "\x8C\x63", true, "똠", 0},
        {"Windows-1252, its undefined bytes as C1 controls", 1252, "\x80 \x81\x8D\x9D\xE9", true,
         "€ \xC2\x81\xC2\x8D\xC2\x9D\xC3\xA9", 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(Charset, Gb18030) {
    const Case cases[] = {
        {"two-byte part is GBK", kGb18030, "\xD6\xD0,a", true, "中,a", 0},
        {"0x80 alone is not GB18030", kGb18030, "ab\x80", false, "", 2},
        {"0xFF alone is not GB18030", kGb18030, "\xD6\xD0\xFF", false, "", 2},
        {"text cut inside a character", kGb18030, "\xD6\xD0\xD6", false, "", 3},  // the end
    };
    for (const Case& c : cases) check(c);
}

TEST(Charset, Gb18030FourByteSequences) {
    if (!available(kGb18030)) {
        // Served through GBK: a four-byte sequence is refused as beyond this system, never guessed.
        std::string out;
        const Converted r = to_utf8(kGb18030, "ok\x95\x32\x82\x36", out);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.unavailable);
        EXPECT_EQ(r.bad_at, 2u);
        GTEST_SKIP() << "this system has no converter for code page 54936 (GB18030): four-byte sequences not checked";
    }
    const Case cases[] = {
        {"four-byte BMP", kGb18030, "\x81\x30\x81\x30", true, "\xC2\x80", 0},
        {"four-byte supplementary plane", kGb18030, "x\x95\x32\x82\x36", true, "x\xF0\xA0\x80\x80", 0},
        {"four-byte sequence cut short", kGb18030, "ab\x81\x30\x81", false, "", 5},  // the end
    };
    for (const Case& c : cases) check(c);
}

// Long input is converted in pieces: a character that straddles a piece boundary and a bad
// byte far into the input must come out exactly as in a short input.
TEST(Charset, LongInputKeepsCharactersAcrossPieces) {
    std::string in = "a", want = "a";
    while (in.size() < (std::size_t{3} << 20) + 7) {
        in += "\xD6\xD0";
        want += "中";
    }
    std::string out;
    ASSERT_TRUE(to_utf8(kGbk, in, out).ok);
    EXPECT_TRUE(out == want) << "converted text differs (" << out.size() << " bytes, want " << want.size() << ")";

    const std::size_t bad = in.size();
    in += "\x81\x7F" "tail";
    out.clear();
    const Converted r = to_utf8(kGbk, in, out);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.bad_at, bad);
}

// Big5-HKSCS where the platform has it (ICU); Windows has no such code page.
TEST(Charset, Big5Hkscs) {
#ifdef _WIN32
    EXPECT_FALSE(available(kBig5Hkscs));
#endif
    if (!available(kBig5Hkscs)) GTEST_SKIP() << "no Big5-HKSCS converter on this platform";
    const Case cases[] = {
        {"supplement characters", kBig5Hkscs, "\x9D\xEF\x9D\xF7 \xA4\xA4", true, "嘅咗 中", 0},
        // Characters Unicode assigned after the converter's table: the strokes, a letter with two marks.
        {"assigned since", kBig5Hkscs, "\x88\x40\x88\x62\x8C\x43", true, "\u31C0\u00CA\u0304\u9FA6", 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(Charset, UnknownCodePageIsUnavailable) {
    std::string out;
    EXPECT_FALSE(available(12345));
    const Converted r = to_utf8(12345, "abc", out);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.unavailable);
    EXPECT_TRUE(available(kGbk));
    EXPECT_TRUE(available(kBig5));
}

TEST(Charset, SystemCodePage) {
#ifdef _WIN32
    const unsigned cp = system_codepage();
    EXPECT_NE(cp, 0u);
    EXPECT_TRUE(available(cp)) << cp;
#else
    EXPECT_EQ(system_codepage(), 0u);  // text is UTF-8 here
#endif
}

}  // namespace
}  // namespace vantorel::charset
