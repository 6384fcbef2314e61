#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "table/text/charset.h"
#include "table/text/decode.h"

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
    // 身份证号,张三 in GBK, then with a four-byte GB18030 sequence (U+20000 𠀀).
    const std::string gbk = "\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5,\xD5\xC5\xC8\xFD\r\n";
    std::string buf = gbk;
    Decoded d = decode_default(buf);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(buf.substr(d.start), "身份证号,张三\r\n");

    if (!charset::available(charset::kGb18030))
        GTEST_SKIP() << "this system has no converter for code page 54936 (GB18030): four-byte sequences not checked";
    buf = gbk + "\x95\x32\x82\x36";
    d = decode_default(buf);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(buf.substr(d.start), "身份证号,张三\r\n\xF0\xA0\x80\x80");
}

TEST(DefaultDecoding, GbBomIsDroppedLikeTheUtf8One) {
    std::string buf = "\x84\x31\x95\x33\xC9\xED\xB7\xDD,ID\r\n";  // mark, then 身份,ID in GB18030
    Decoded d = decode_default(buf);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(buf.substr(d.start), "身份,ID\r\n");
}

// Bytes that are not text in any decoding we have fail with a reason that says what and where.
TEST(DefaultDecoding, ReasonsSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"neither UTF-8 nor GB18030", "ok,\xFF\xFF", {"不是 UTF-8", "第 4 字节", "GB18030"}},
        {"UTF-16 without a mark holds NUL", std::string("a\0,\0b\0\n\0", 8), {"NUL", "第 2 字节", "UTF-16"}},
        {"binary content", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20), {"NUL", "二进制"}},
        {"NUL bytes only", std::string(64, '\0'), {"NUL", "第 1 字节", "二进制"}},
        {"UTF-8 mark, then broken UTF-8", "\xEF\xBB\xBF" "ab\xC3", {"UTF-8", "第 6 字节"}},
        {"UTF-8 text with a Latin-1 letter pasted in", "姓名,地址\n张伟,北京市朝阳区\n王秀英,上海市浦东新区\nRen\xE9,x\n",
         {"大部分是 UTF-8", "第 76 字节"}},
        {"UTF-8 text cut inside its last character", "姓名,地址\n张伟,北京市朝阳区\n王秀英,上海市浦东新区\xE5\x8C",
         {"大部分是 UTF-8", "第 72 字节"}},
        {"Latin-1 inside Western words, valid GB18030 by accident", "nom\nJ\xFCrgen M\xFCnchen\n",
         {"不是 UTF-8", "Latin-1"}},
    };
    for (const auto& c : cases) {
        std::string buf = c.bytes;
        const Decoded d = decode_default(buf);
        EXPECT_FALSE(d.ok) << c.name;
        for (const auto& word : c.says) EXPECT_NE(d.reason.find(word), std::string::npos) << c.name << ": " << d.reason;
    }
}

// Big5 is valid GB18030 byte for byte: which one the text is decides the characters.
TEST(DefaultDecoding, TraditionalBig5AndSimplifiedGbkEachReadRight) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"Big5 names and places", "\xa9\x6d\xa6\x57,\xa6\x61\xa7\x7d\n\xb3\xaf\xa4\x6a\xa4\xe5,\xa5\x78\xa5\x5f\xa5\xab\xa4\x6a\xa6\x77\xb0\xcf\n",
         "姓名,地址\n陳大文,台北市大安區\n"},
        {"GBK names and places", "\xd0\xd5\xc3\xfb,\xb5\xd8\xd6\xb7\n\xb3\xc2\xb4\xf3\xce\xc4,\xb1\xb1\xbe\xa9\xca\xd0\xb3\xaf\xd1\xf4\xc7\xf8\n",
         "姓名,地址\n陈大文,北京市朝阳区\n"},
        {"traditional characters written in GB18030 stay GB18030", "\xc5\x5f\x9e\xb3\xca\xa1\xc5\x5f\xb1\xb1\xca\xd0\xd6\xd0\xc9\xbd\x85\x5e\n",
         "臺灣省臺北市中山區\n"},
    };
    for (const auto& c : cases) {
        std::string buf = c.bytes;
        const Decoded d = decode_default(buf);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.reason;
        EXPECT_EQ(buf.substr(d.start), c.text) << c.name;
    }
}

// Large legacy text is converted in pieces; characters of two and four bytes must survive every
// piece boundary, wherever it falls.
TEST(DefaultDecoding, LargeLegacyTextAcrossPieces) {
    struct Case {
        const char* name;
        std::string unit;  // repeated past several pieces, after one byte that shifts the boundaries
        std::string text;
        bool four_byte_gb18030 = false;
    };
    const Case cases[] = {
        {"GB18030, two and four bytes", "\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5,\x95\x32\x82\x36" "abc\n",
         "身份证号,\xF0\xA0\x80\x80" "abc\n", true},
        {"Big5", "\xa9\x6d\xa6\x57,\xb3\xaf\xa4\x6a\xa4\xe5\xa5\x78\xa5\x5f\xa5\xab\xa4\x6a\xa6\x77\xb0\xcf",
         "姓名,陳大文台北市大安區"},
    };
    for (const auto& c : cases) {
        if (c.four_byte_gb18030 && !charset::available(charset::kGb18030)) {
            std::cout << c.name << ": skipped, this system has no converter for code page 54936 (GB18030)\n";
            continue;
        }
        std::string buf = "x", want = "x";
        while (buf.size() < (3u << 20)) {
            buf += c.unit;
            want += c.text;
        }
        const Decoded d = decode_default(buf);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.reason;
        EXPECT_TRUE(buf.substr(d.start) == want) << c.name;
    }
}

// A decoding's case: the bytes, and the text they give or a word of the reason they fail with.
struct DecodeCase {
    const char* name;
    std::string bytes;
    bool ok;
    std::string text;  // or a word of the reason
};

template <class Decode>
void check_decoding(const DecodeCase& c, Decode decode) {
    std::string buf = c.bytes;
    const Decoded d = decode(buf);
    EXPECT_EQ(d.ok, c.ok) << c.name << ": " << d.reason;
    if (c.ok && d.ok) EXPECT_EQ(buf.substr(d.start), c.text) << c.name;
    if (!c.ok) EXPECT_NE(d.reason.find(c.text), std::string::npos) << c.name << ": " << d.reason;
}

TEST(Utf16, ByteOrderAndFaults) {
    const DecodeCase cases[] = {
        {"LE with mark", std::string("\xFF\xFE" "a\0\t\0\x16\x7F", 8), true, "a\t编"},
        {"BE with mark", std::string("\xFE\xFF\0a\0\t\x7F\x16", 8), true, "a\t编"},
        {"LE without mark", std::string("a\0,\0b\0\n\0", 8), true, "a,b\n"},
        {"BE without mark", std::string("\0a\0,\0b\0\n\x7F\x16\0\n", 12), true, "a,b\n编\n"},
        {"surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), true, "\xF0\x9F\x98\x80"},
        {"empty with mark", "\xFF\xFE", true, ""},
        {"odd count", std::string("\xFF\xFE" "a\0b", 5), false, "奇数"},
        {"high surrogate alone", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), false, "代理项"},
        {"low surrogate alone", std::string("\xFF\xFE\x00\xDE", 4), false, "代理项"},
        {"cut off pair", std::string("\xFF\xFE\x3D\xD8", 4), false, "代理项"},
        {"NUL character", std::string("\xFF\xFE" "a\0\0\0", 6), false, "NUL"},
        {"noncharacter", std::string("\xFF\xFE" "a\0\xFF\xFF", 6), false, "非字符"},
        // No mark and no sign of UTF-16: never decoded (Latin-1 of even length, plain ASCII,
        // NUL bytes only, lines of ASCII without a zero byte).
        {"Latin-1, even length", "caf\xE9,na\xEFve\n", false, "不像 UTF-16"},
        {"ASCII", "a,b\n1,2\n", false, "不像 UTF-16"},
        {"NUL bytes only", std::string(32, '\0'), false, "不像 UTF-16"},
    };
    for (const auto& c : cases) check_decoding(c, decode_utf16);
}

// 7-bit text: escape sequences and shifts switch to double-byte characters; they are decoded,
// or the text is refused, and never become text themselves. Escapes of other kinds (a
// terminal's colours) and HZ's marks in text that is no Chinese stay as they are.
TEST(DefaultDecoding, ShiftedSevenBitText) {
    const DecodeCase cases[] = {
        {"ISO-2022-JP", "id,\x1B$B;aL>\x1B(B\n1,\x1B$B$3$s$K$A$O\x1B(B\n", true, "id,氏名\n1,こんにちは\n"},
        {"ISO-2022-JP half-width katakana", "\x1B(I1\x1B(B,x\n", true, "ｱ,x\n"},
        {"ISO-2022-JP with a character cut short", "a,\x1B$B$3$\x1B(B\n", false, "ISO-2022-JP"},
        {"ISO-2022-KR", "\x1B$)C\n\x0E@L8'\x0F,1\n", true, "\n이름,1\n"},
        {"ISO-2022-KR shift without its designation", "\x0E@L\x0F\n\x1B$)C", false, "ISO-2022-KR"},
        {"ISO-2022-CN", "\x1B$)A\x0EVPND\x0F,1\n", true, "中文,1\n"},
        {"ISO-2022-CN with CNS 11643", "\x1B$)G\x0E\x44\x21\x0F\n", false, "CNS 11643"},
        {"HZ with a tilde", "~{VPND~},~~5\n", true, "中文,~5\n"},
        {"HZ marks around no Chinese", "x ~{ab~} y\n", true, "x ~{ab~} y\n"},
        {"a terminal's colours", "\x1B[31mred\x1B[0m,1\n", true, "\x1B[31mred\x1B[0m,1\n"},
    };
    for (const auto& c : cases) {
        check_decoding(c, decode_default);
        if (c.bytes != c.text) EXPECT_EQ(utf8_text_start(c.bytes), std::string::npos) << c.name;  // never read in place
    }
}

// What settles a file for every decoding: no text at all, or a few bytes nothing reads.
TEST(SettledReason, EmptyFilesAndFewBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;  // "" when the decodings must look for themselves
    };
    const Case cases[] = {
        {"no bytes", "", "文件为空"},
        {"line ends only", "\r\n\n\r", "文件为空"},
        {"UTF-8 mark only", "\xEF\xBB\xBF", "文件为空"},
        {"GB18030 mark and a line end", "\x84\x31\x95\x33\r\n", "文件为空"},
        {"UTF-16 mark and line ends", std::string("\xFF\xFE\r\0\n\0", 6), "文件为空"},
        {"UTF-16 big-endian mark only", "\xFE\xFF", "文件为空"},
        {"two bytes that nothing reads", "a\xB0", "无法判断编码"},
        {"a space", " ", ""},
        {"a short GBK text", "\xC4\xE3", ""},
        {"a NUL", std::string("a\0", 2), ""},
        {"many bytes that nothing reads", "name,value\n\xFF\xFF\xFF\xFF\xFF\xFF", ""},
    };
    for (const auto& c : cases) {
        const std::string got = settled_reason(c.bytes);
        if (c.says.empty()) EXPECT_EQ(got, "") << c.name;
        else EXPECT_NE(got.find(c.says), std::string::npos) << c.name << ": " << got;
    }
}

// ASCII strings ended by NUL bytes show the signs of UTF-16 when their lengths are even; read
// so, their letters pair into uncommon ideographs. Such bytes are not UTF-16; real UTF-16
// without a mark still is.
TEST(Utf16, AsciiWithNulTerminatorsIsNotUtf16) {
    const std::string nullterm("key,value1\0\nabc,defghi\0\nxyz,uvwxyz\0\nTom,Paris0\0\n", 48);
    EXPECT_FALSE(utf16_signs(nullterm).ok);
    std::string buf = nullterm;
    EXPECT_NE(decode_default(buf).reason.find("以 NUL 结尾"), std::string::npos);
    EXPECT_TRUE(utf16_signs(std::string("\x16\x7F\x01\x78,\0a\0\n\0", 10)).ok);  // 编号,a in UTF-16LE
}
