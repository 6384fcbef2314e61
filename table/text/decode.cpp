#include "table/text/decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "table/text/charset.h"
#include "table/text/han_detect.h"

namespace vantorel {

namespace {

// Length of the UTF-8 sequence of a byte above 0x7F at p[0] (n bytes left), 0 when it breaks UTF-8.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }  // no surrogates
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else return 0;
    if (len > n || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace

std::size_t utf8_error_offset(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) { ++i; continue; }
        const std::size_t len = utf8_sequence(p + i, n - i);
        if (!len) return i;
        i += len;
    }
    return n;
}

bool valid_utf8(std::string_view bytes) { return utf8_error_offset(bytes) == bytes.size(); }

std::size_t utf8_text_start(std::string_view bytes) {
    std::size_t start = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        start = 3;
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::string_view::npos;
    return valid_utf8(bytes.substr(start)) ? start : std::string_view::npos;
}

namespace {

std::string byte_no(std::size_t offset) { return "第 " + std::to_string(offset + 1) + " 字节"; }

bool starts_with(const std::string& buf, std::string_view mark) {
    return buf.size() >= mark.size() && std::memcmp(buf.data(), mark.data(), mark.size()) == 0;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kGb18030Mark = "\x84\x31\x95\x33";

// Where a piece of `in` that starts at a character may end: the first character boundary at or
// after pos + want, found by walking the characters of the code page (in GB18030 a second byte
// of 30-39 makes a four-byte character; in Shift-JIS A1-DF are one-byte katakana; elsewhere a
// byte above 0x7F starts a two-byte character). A broken sequence is the converter's to report.
std::size_t piece_end(unsigned codepage, std::string_view in, std::size_t pos, std::size_t want) {
    if (in.size() - pos <= want) return in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t stop = pos + want;
    std::size_t i = pos;
    while (i < stop) {
        const unsigned c = p[i];
        if (c < 0x80) ++i;
        else if (codepage == 932 && c >= 0xA1 && c <= 0xDF) ++i;
        else if (codepage == charset::kGb18030 && i + 1 < in.size() && p[i + 1] >= 0x30 && p[i + 1] <= 0x39) i += 4;
        else i += 2;
    }
    return std::min(i, in.size());
}

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Converts `in` piece by piece, so the converter's working room stays small whatever the
// size; `out` receives the whole text. False with `bad_at` (offset in `in`) on a bad byte.
bool convert_all(unsigned codepage, std::string_view in, std::string& out, std::size_t& bad_at, bool& unavailable) {
    out.clear();
    out.reserve(in.size() + in.size() / 2 + 3 * kPiece + 64);
    for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t end = piece_end(codepage, in, pos, kPiece);
        const charset::Converted c = charset::to_utf8(codepage, in.substr(pos, end - pos), out);
        if (!c.ok) {
            unavailable = c.unavailable;
            bad_at = pos + c.bad_at;
            return false;
        }
        pos = end;
    }
    return true;
}

// Offset of the first byte that breaks the byte structure of GB18030 (one byte below 0x80; two
// bytes 81-FE 40-7E/80-FE; four bytes 81-FE 30-39 81-FE 30-39), or in.size(). Converters differ
// in where they say a bad sequence ends; this says where it begins, the same on every platform.
std::size_t gb18030_structure_error(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) { ++i; continue; }
        if (c == 0x80 || c == 0xFF || i + 1 >= n) return i;
        const unsigned t = p[i + 1];
        if (t >= 0x30 && t <= 0x39) {
            if (i + 3 >= n || p[i + 2] < 0x81 || p[i + 2] > 0xFE || p[i + 3] < 0x30 || p[i + 3] > 0x39) return i;
            i += 4;
        } else if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) {
            i += 2;
        } else {
            return i;
        }
    }
    return n;
}

const char* codepage_name(unsigned cp) {
    switch (cp) {
        case charset::kBig5: return "Big5";
        case 932: return "Shift-JIS";
        case 949: return "EUC-KR";
        case charset::kGbk: return "GBK";
        default: return "GB18030";
    }
}

// The legacy code page to read text that is not UTF-8 in: the system's own where it is a
// Chinese, Japanese or Korean one, else GB18030.
unsigned default_legacy_codepage() {
    switch (const unsigned cp = charset::system_codepage()) {
        case 936:
        case 54936: return charset::kGb18030;
        case 950:
        case 932:
        case 949: return cp;
        default: return charset::kGb18030;
    }
}

// Replaces `buf` (from byte `from` on) by its text converted from `codepage`. False, with `buf`
// left as it was, on a byte that is not valid in it.
bool convert_in_place(unsigned codepage, std::string& buf, std::size_t from, std::size_t& bad, bool& unavailable) {
    std::string out;
    if (!convert_all(codepage, std::string_view(buf).substr(from), out, bad, unavailable)) return false;
    std::string().swap(buf);  // the file's bytes go before the text is kept
    buf = std::move(out);
    return true;
}

Decoded replace_by(unsigned codepage, std::string& buf, std::size_t from, std::string why_not_utf8) {
    Decoded d;
    std::size_t bad = 0;
    bool unavailable = false;
    if (!convert_in_place(codepage, buf, from, bad, unavailable)) {
        if (codepage == charset::kGb18030)
            bad = std::min(bad, gb18030_structure_error(std::string_view(buf).substr(from)));
        if (unavailable)
            d.reason = std::string("本机没有 ") + codepage_name(codepage) + " 文本的转换器";
        else
            d.reason = why_not_utf8 + "也不是 " + codepage_name(codepage) + " 文本（" + byte_no(from + bad) + "不符）";
        return d;
    }
    d.ok = true;
    return d;
}

// UTF-16 without a byte-order mark: the byte order that the bytes show, if any.
enum class Utf16Order { None, Little, Big };

bool plausible_unit(std::uint32_t u) {
    if (u == 0x09 || u == 0x0A || u == 0x0D) return true;
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return false;
    return u < 0x2800 ||                        // the alphabets, punctuation, symbols
           (u >= 0x2E80 && u < 0xA000) ||       // CJK
           (u >= 0xAC00 && u < 0xE000) ||       // Hangul; surrogates (pairs are checked apart)
           (u >= 0xF900 && u < 0xFE00) ||       // compatibility ideographs, presentation forms
           (u >= 0xFE30 && u < 0xFE50) ||       // CJK compatibility forms
           (u >= 0xFF00 && u < 0xFFF0);         // full and half width
}

// Looks at up to the first 1 MiB: units of ASCII (one zero byte), line breaks and tabs as
// UTF-16 units, and whether the units read as text. The order must be clear: one order's
// signs and none of the other's.
Utf16Order utf16_order(std::string_view b) {
    if (b.size() < 2 || b.size() % 2) return Utf16Order::None;
    const std::size_t n = std::min<std::size_t>(b.size(), std::size_t{1} << 20) & ~std::size_t{1};
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t le_ascii = 0, be_ascii = 0, le_breaks = 0, be_breaks = 0, le_text = 0, be_text = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        const unsigned a = p[i], c = p[i + 1];
        if (c == 0 && a != 0 && a < 0x80) {
            ++le_ascii;
            if (a == 0x0A || a == 0x0D || a == 0x09) ++le_breaks;
        }
        if (a == 0 && c != 0 && c < 0x80) {
            ++be_ascii;
            if (c == 0x0A || c == 0x0D || c == 0x09) ++be_breaks;
        }
        le_text += plausible_unit(a | (c << 8));
        be_text += plausible_unit((a << 8) | c);
    }
    const std::size_t units = n / 2;
    auto clear = [&](std::size_t ascii, std::size_t breaks, std::size_t other_ascii, std::size_t text) {
        return breaks > 0 && ascii >= 4 * other_ascii + 1 && text * 20 >= units * 19;
    };
    if (clear(le_ascii, le_breaks, be_ascii, le_text)) return Utf16Order::Little;
    if (clear(be_ascii, be_breaks, le_ascii, be_text)) return Utf16Order::Big;
    return Utf16Order::None;
}

// UTF-8 text with a few broken bytes (a cut character, a Latin-1 letter pasted in) must not
// be read as GB18030: its Chinese would become other characters. Around the first broken byte,
// many good multi-byte UTF-8 sequences against few broken bytes tell it; in GBK or Big5 text
// only about one character in ten happens to look like UTF-8.
bool damaged_utf8(std::string_view b, std::size_t first_bad) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t from = first_bad > 32 * 1024 ? first_bad - 32 * 1024 : 0;
    const std::size_t to = std::min(b.size(), first_bad + 32 * 1024);
    std::size_t good = 0, bad = 0;
    std::size_t i = from;
    while (from > 0 && i < to && i < from + 3 && (p[i] & 0xC0) == 0x80) ++i;  // inside a sequence
    while (i < to) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (const std::size_t len = utf8_sequence(p + i, to - i)) {
            ++good;
            i += len;
        } else {
            ++bad;
            ++i;
        }
    }
    return good >= 8 && good >= 4 * bad;
}

}  // namespace

std::string binary_content_reason(std::string_view bytes) {
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    if (!nul) return {};
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return {};
    if (utf16_order(bytes) != Utf16Order::None) return {};
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    return "文件含 NUL 字节（第一个在" + byte_no(at) + "），不是 UTF-8 或 GB18030 文本：不是文本文件（二进制内容）";
}

Decoded decode_default(std::string& buf) {
    Decoded d;
    if (starts_with(buf, kGb18030Mark))
        return replace_by(charset::kGb18030, buf, kGb18030Mark.size(), "文件以 GB18030 字节顺序标记开头，但");
    const std::size_t start = starts_with(buf, kUtf8Mark) ? kUtf8Mark.size() : 0;
    // NUL never occurs in UTF-8 or legacy Chinese text files; it does in UTF-16 and binary ones.
    if (const void* nul = std::memchr(buf.data(), 0, buf.size())) {
        d.reason = binary_content_reason(buf);
        if (d.reason.empty()) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data());
            d.reason = "文件含 NUL 字节（第一个在" + byte_no(at) + "），不是 UTF-8 或 GB18030 文本，可能是 UTF-16 文本";
        }
        return d;
    }
    const std::size_t bad_utf8 = start + utf8_error_offset(std::string_view(buf).substr(start));
    if (bad_utf8 == buf.size()) {
        d.ok = true;
        d.start = start;
        return d;
    }
    const std::string not_utf8 = "文件不是 UTF-8 文本（" + byte_no(bad_utf8) + "不符），";
    if (start) {
        d.reason = "文件以 UTF-8 字节顺序标记开头，但" + byte_no(bad_utf8) + "起不是 UTF-8 文本";
        return d;
    }

    if (damaged_utf8(buf, bad_utf8)) {
        d.reason = "文件大部分是 UTF-8 文本，但" + byte_no(bad_utf8) +
                   "起不符合 UTF-8：文件可能已损坏，或混入了其他编码的文字";
        return d;
    }

    unsigned cp = default_legacy_codepage();
    if (cp == 932 || cp == 949) {
        // A Japanese or Korean system: its own code page first.
        std::size_t bad = 0;
        bool unavailable = false;
        if (convert_in_place(cp, buf, 0, bad, unavailable)) {
            d.ok = true;
            return d;
        }
        cp = charset::kGb18030;
    }
    const HanEvidence e = guess_han_codepage(buf);
    switch (e.guess) {
        case HanGuess::Big5: cp = charset::kBig5; break;
        case HanGuess::Gb18030: cp = charset::kGb18030; break;
        case HanGuess::NotChinese:
            d.reason = not_utf8 + "按 GB18030 读出的也不是中文：像是西文单字节编码（如 Latin-1、Windows-1252）的文本";
            return d;
        case HanGuess::Unsure: break;
    }
    return replace_by(cp, buf, 0, not_utf8);
}

Decoded utf16_signs(std::string_view bytes) {
    Decoded d;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool mark = bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
    if (mark || utf16_order(bytes) != Utf16Order::None) {
        d.ok = true;
        return d;
    }
    d.not_utf16 = true;
    d.reason = "文件没有 UTF-16 字节顺序标记，内容也不像 UTF-16 文本";
    return d;
}

Decoded decode_utf16(std::string& buf) {
    Decoded d;
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
    const std::size_t n = buf.size();
    bool big = false;
    std::size_t i = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        i = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        big = true;
        i = 2;
    } else {
        const Utf16Order order = utf16_order(buf);
        if (order == Utf16Order::None) return utf16_signs(buf);
        big = order == Utf16Order::Big;
    }
    const char* order_name = big ? "UTF-16 大端" : "UTF-16 小端";
    if (n % 2 != 0) {
        d.reason = std::string("按 ") + order_name + "读取：字节数为奇数（" + std::to_string(n) + "），最后一个字符不完整";
        return d;
    }
    auto unit = [&](std::size_t at) -> std::uint32_t {
        return big ? (std::uint32_t{p[at]} << 8) | p[at + 1] : (std::uint32_t{p[at + 1]} << 8) | p[at];
    };
    auto fail = [&](std::size_t at, const char* what) {
        d.reason = std::string("按 ") + order_name + "读取：" + byte_no(at) + what;
        return d;
    };
    std::string out;
    out.resize((n - i) / 2 * 3);  // a unit gives at most 3 bytes; a pair (2 units) gives 4
    char* o = out.data();
    while (i < n) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 4 > n) return fail(i, "是不成对的代理项");
            const std::uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return fail(i, "是不成对的代理项");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 4;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail(i, "是不成对的代理项");
        } else if (cp == 0) {
            return fail(i, "是 NUL 字符：不是文本文件（二进制内容）");
        } else if (cp == 0xFFFE || cp == 0xFFFF || (cp >= 0xFDD0 && cp <= 0xFDEF)) {
            return fail(i, "是非字符（不用于文本的码位）");
        } else {
            i += 2;
        }
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    std::string().swap(buf);
    buf = std::move(out);
    d.ok = true;
    return d;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace vantorel
