#include <gtest/gtest.h>

#include "table/decode.h"

using namespace vantorel;

TEST(Utf8, ValidationTable) {
    struct Case {
        std::string bytes;
        std::size_t error_at;  // npos: valid
    };
    const std::size_t ok = std::string::npos;
    const Case cases[] = {
        {"", ok},
        {"plain ascii, longer than eight bytes", ok},
        {"中文身份证", ok},
        {"\xF0\x9F\x98\x80 emoji", ok},
        {"abcdefgh\x80", 8},                 // lone continuation after a full ASCII word
        {"ab\xC0\xAF", 2},                   // overlong "/"
        {"ab\xE0\x80\xAF", 2},               // overlong three-byte form
        {"\xED\xA0\x80", 0},                 // surrogate
        {"\xF4\x90\x80\x80", 0},             // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"x\xE4\xB8", 1},                    // cut off at the end
        {std::string("nul\0inside", 10), ok},
        {"\xC9\xED\xB7\xDD", 0},             // GBK bytes of 身份
    };
    for (const auto& c : cases) {
        const std::size_t at = utf8_error_offset(c.bytes);
        EXPECT_EQ(at, c.error_at == ok ? c.bytes.size() : c.error_at) << c.bytes;
        EXPECT_EQ(valid_utf8(c.bytes), c.error_at == ok) << c.bytes;
    }
}

TEST(DefaultDecoding, Utf8StaysInPlaceAndSkipsTheMark) {
    std::string buf = "\xEF\xBB\xBF编码,007";
    const void* before = buf.data();
    Decoded d = decode_default(buf);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.start, 3u);
    EXPECT_EQ(buf.data(), before);  // read once, never copied
    EXPECT_EQ(buf.substr(d.start), "编码,007");
}

TEST(DefaultDecoding, FallsBackToGb18030) {
    // 身份证号,张三 in GBK, and a four-byte GB18030 sequence (U+20000 𠀀).
    std::string buf = "\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5,\xD5\xC5\xC8\xFD\r\n\x95\x32\x82\x36";
    Decoded d = decode_default(buf);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(buf.substr(d.start), "身份证号,张三\r\n\xF0\xA0\x80\x80");
}

TEST(DefaultDecoding, NeitherUtf8NorGb18030Fails) {
    std::string buf = "ok\xFF\xFF";
    Decoded d = decode_default(buf);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.reason.find("GB18030"), std::string::npos);
    // UTF-16 without a mark is valid UTF-8 byte for byte when it is ASCII: NUL tells.
    std::string utf16(std::string("a\0,\0b\0", 6));
    d = decode_default(utf16);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.reason.find("UTF-16"), std::string::npos);
}

TEST(Utf16, ByteOrderAndFaults) {
    struct Case {
        std::string bytes;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {std::string("\xFF\xFE" "a\0\t\0\x16\x7F", 8), true, "a\t编"},      // LE with mark
        {std::string("\xFE\xFF\0a\0\t\x7F\x16", 8), true, "a\t编"},         // BE with mark
        {std::string("a\0,\0b\0", 6), true, "a,b"},                          // no mark: LE
        {std::string("\x3D\xD8\x00\xDE", 4), true, "\xF0\x9F\x98\x80"},     // surrogate pair
        {std::string("a\0b", 3), false, ""},                                 // odd count
        {std::string("\x3D\xD8" "a\0", 4), false, ""},                       // high surrogate alone
        {std::string("\x00\xDE", 2), false, ""},                             // low surrogate alone
        {std::string("\x3D\xD8", 2), false, ""},                             // cut off pair
        {"", true, ""},
    };
    for (const auto& c : cases) {
        std::string buf = c.bytes;
        Decoded d = decode_utf16(buf);
        EXPECT_EQ(d.ok, c.ok) << d.reason;
        if (c.ok && d.ok) EXPECT_EQ(buf.substr(d.start), c.text);
        if (!c.ok) EXPECT_FALSE(d.reason.empty());
    }
}
