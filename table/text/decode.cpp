#include "table/text/decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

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

// True when 7-bit text holds the escape sequences of ISO-2022 or the shifts of HZ.
bool has_shifts(std::string_view bytes);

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
    if (!valid_utf8(bytes.substr(start)) || has_shifts(bytes.substr(start))) return std::string_view::npos;
    return start;
}

namespace {

std::string byte_no(std::size_t offset) { return "第 " + std::to_string(offset + 1) + " 字节"; }

bool starts_with(std::string_view buf, std::string_view mark) {
    return buf.size() >= mark.size() && std::memcmp(buf.data(), mark.data(), mark.size()) == 0;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kGb18030Mark = "\x84\x31\x95\x33";

// Where a piece of `in` that starts at a character may end: the first character boundary at or
// after pos + want, found by walking the characters of the code page (in GB18030 a second byte
// of 30-39 makes a four-byte character; in Shift-JIS A1-DF are one-byte katakana; in EUC-JP 8F
// starts a three-byte character and the other bytes below A0 but 8E are one-byte controls; 80
// and FF are one byte where they are characters at all (Big5 950, 949); elsewhere a byte above
// 0x7F starts a two-byte character). A broken sequence is the converter's to report.
std::size_t piece_end(unsigned codepage, std::string_view in, std::size_t pos, std::size_t want) {
    if (in.size() - pos <= want) return in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t stop = pos + want;
    std::size_t i = pos;
    while (i < stop) {
        const unsigned c = p[i];
        if (c < 0x80 || c == 0x80 || c == 0xFF) ++i;
        else if (codepage == charset::kShiftJis && c >= 0xA1 && c <= 0xDF) ++i;
        else if (codepage == charset::kEucJp && c == 0x8F) i += 3;
        else if (codepage == charset::kEucJp && c < 0xA0 && c != 0x8E) ++i;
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

// Where a piece of text from `pos` on, to be converted on its own, ends: after the first LF at or
// past pos + want. A LF byte is never part of a multi-byte character in GB18030, Big5 (and
// HKSCS), Shift-JIS, EUC-JP or code page 949: their second to fourth bytes are all 0x30 or
// above. A line longer than another `want` bytes is cut at a character boundary by piece_end.
std::size_t cut_after_line(unsigned codepage, std::string_view in, std::size_t pos, std::size_t want) {
    if (in.size() - pos <= want) return in.size();
    const std::size_t from = pos + want;
    if (const void* lf = std::memchr(in.data() + from, '\n', std::min(want, in.size() - from)))
        return static_cast<std::size_t>(static_cast<const char*>(lf) - in.data()) + 1;
    return piece_end(codepage, in, pos, 2 * want);
}

// Converts `bytes` from `from` on, piece by piece, into `out`. False with `bad` (offset from
// `from`) on a byte that is not valid in the code page.
bool convert_pieces(unsigned codepage, std::string_view bytes, std::size_t from, std::size_t piece, TextSink& out,
                    std::size_t& bad, bool& unavailable) {
    const std::string_view in = bytes.substr(from);
    piece = std::max<std::size_t>(piece, 1);
    // Two bytes of a legacy code page give at most three of UTF-8 for nearly every text; the
    // few characters that take more (half-width katakana of Shift-JIS, HKSCS characters beyond
    // the first plane) make the sink grow.
    out.start(in.size() + in.size() / 2);
    std::string text;
    for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t end = cut_after_line(codepage, in, pos, piece);
        text.clear();
        const charset::Converted c = charset::to_utf8(codepage, in.substr(pos, end - pos), text);
        if (!c.ok) {
            unavailable = c.unavailable;
            bad = pos + c.bad_at;
            return false;
        }
        out.append(text);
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
        case charset::kBig5Hkscs: return "Big5-HKSCS（香港增补字符集）";
        case charset::kShiftJis: return "Shift-JIS";
        case charset::kEucJp: return "EUC-JP";
        case charset::kKorean: return "EUC-KR";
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

// Why bytes (`in`, which starts at byte `from` of the file) are not text of `codepage`, the
// first bad byte at `bad` of `in` as the converter found it.
std::string conversion_failure(unsigned codepage, std::string_view in, std::size_t from, std::size_t bad,
                               bool unavailable, const std::string& why_not_utf8) {
    if (codepage == charset::kGb18030) bad = std::min(bad, gb18030_structure_error(in));
    if (unavailable) return std::string("文件像是 ") + codepage_name(codepage) + " 文本，但本机没有这种编码的转换器";
    return why_not_utf8 + "也不是 " + codepage_name(codepage) + " 文本（" + byte_no(from + bad) + "不符）";
}

Decoded replace_by(unsigned codepage, std::string& buf, std::size_t from, const std::string& why_not_utf8) {
    Decoded d;
    std::size_t bad = 0;
    bool unavailable = false;
    if (!convert_in_place(codepage, buf, from, bad, unavailable)) {
        d.reason = conversion_failure(codepage, std::string_view(buf).substr(from), from, bad, unavailable, why_not_utf8);
        return d;
    }
    d.ok = true;
    return d;
}

// ---- 7-bit text with shifts: ISO-2022-JP, -KR, -CN and HZ ------------------------------------
// Their double-byte characters are those of EUC-JP, EUC-KR and GB2312 with the high bits
// cleared; the escape sequences and shifts say where they are. The high bits are set back and
// the text converted through the code page, so every platform reads it alike.

enum class Shifted { None, Jp, Kr, Cn, Hz };

constexpr char kEsc = '\x1B';

bool at(std::string_view b, std::size_t i, std::string_view what) { return b.substr(i, what.size()) == what; }

// The escape sequences that switch into double-byte characters, after ESC.
Shifted designation(std::string_view b, std::size_t i) {
    if (at(b, i, "$@") || at(b, i, "$B") || at(b, i, "$(D") || at(b, i, "(I")) return Shifted::Jp;
    if (at(b, i, "$)C")) return Shifted::Kr;
    if (at(b, i, "$)A") || at(b, i, "$)G") || at(b, i, "$*H") || at(b, i, "$)E")) return Shifted::Cn;
    return Shifted::None;
}

bool gb_row(unsigned char c) { return c >= 0x21 && c <= 0x77; }
bool in_94(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// Which kind of shifted text `b` may be: an escape sequence of ISO-2022, or HZ's "~{" before a
// double-byte character. Plain text with neither costs two memchr scans.
Shifted shifted_kind(std::string_view b) {
    for (std::size_t i = 0; (i = b.find(kEsc, i)) != std::string_view::npos; ++i)
        if (const Shifted k = designation(b, i + 1); k != Shifted::None) return k;
    for (std::size_t i = 0; (i = b.find('~', i)) != std::string_view::npos; ++i)
        if (i + 3 < b.size() && b[i + 1] == '{' && gb_row(static_cast<unsigned char>(b[i + 2])) &&
            in_94(static_cast<unsigned char>(b[i + 3])))
            return Shifted::Hz;
    return Shifted::None;
}

// The EUC bytes of shifted text (from `from` on); false with `bad` at the first byte that does
// not fit, `cns` set when it is a CNS 11643 character of ISO-2022-CN (no code page holds them).
bool shifted_to_euc(Shifted kind, std::string_view in, std::size_t from, std::string& out, std::size_t& bad, bool& cns) {
    enum class Mode { Ascii, Double, Supplement, Kana } mode = Mode::Ascii;
    bool g1 = false;  // ISO-2022-KR and -CN: a double-byte set is designated for the shift
    out.reserve(in.size() + in.size() / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t i = from; i < in.size();) {
        const unsigned char c = p[i];
        bad = i;
        if (c >= 0x80) return false;
        if (kind == Shifted::Hz) {
            if (c == '~' && i + 1 < in.size()) {
                const char n = in[i + 1];
                if (n == '{' && mode == Mode::Ascii) mode = Mode::Double;
                else if (n == '}' && mode == Mode::Double) mode = Mode::Ascii;
                else if (n == '~' && mode == Mode::Ascii) out += '~';
                else if (n == '\n' && mode == Mode::Ascii) {}  // a line continued
                else if (n == '\r' && mode == Mode::Ascii && i + 2 < in.size() && in[i + 2] == '\n') ++i;
                else return false;
                i += 2;
                continue;
            }
        } else if (c == static_cast<unsigned char>(kEsc)) {
            const std::string_view rest = in.substr(i + 1);
            std::size_t len = 0;
            if (kind == Shifted::Jp) {
                if (at(rest, 0, "$@") || at(rest, 0, "$B")) mode = Mode::Double, len = 2;
                else if (at(rest, 0, "$(D")) mode = Mode::Supplement, len = 3;
                else if (at(rest, 0, "(B") || at(rest, 0, "(J")) mode = Mode::Ascii, len = 2;
                else if (at(rest, 0, "(I")) mode = Mode::Kana, len = 2;
            } else if (kind == Shifted::Kr && at(rest, 0, "$)C")) {
                g1 = true, len = 3;
            } else if (kind == Shifted::Cn) {
                if (at(rest, 0, "$)A")) g1 = true, len = 3;
                else if (designation(in, i + 1) == Shifted::Cn || at(rest, 0, "N")) {
                    cns = true;
                    return false;
                }
            }
            if (len == 0) return false;
            i += 1 + len;
            continue;
        } else if (kind != Shifted::Jp && (c == 0x0E || c == 0x0F)) {
            if (c == 0x0E && !g1) return false;
            mode = c == 0x0E ? Mode::Double : Mode::Ascii;
            ++i;
            continue;
        }
        if (c < 0x21 || c == 0x7F || mode == Mode::Ascii) {  // controls, line ends and spaces pass in any mode
            out += static_cast<char>(c);
            if (c == '\n' && kind != Shifted::Jp && kind != Shifted::Hz) mode = Mode::Ascii;  // a shift lasts one line
            ++i;
            continue;
        }
        if (mode == Mode::Kana) {
            if (c > 0x5F) return false;
            out += '\x8E';
            out += static_cast<char>(c | 0x80);
            ++i;
            continue;
        }
        if (i + 1 >= in.size() || !in_94(p[i + 1]) || (kind == Shifted::Hz && !gb_row(c))) return false;
        if (mode == Mode::Supplement) out += '\x8F';
        out += static_cast<char>(c | 0x80);
        out += static_cast<char>(p[i + 1] | 0x80);
        i += 2;
    }
    return true;
}

bool has_shifts(std::string_view bytes) { return shifted_kind(bytes) != Shifted::None; }

const char* shifted_name(Shifted kind) {
    switch (kind) {
        case Shifted::Jp: return "ISO-2022-JP";
        case Shifted::Kr: return "ISO-2022-KR";
        case Shifted::Cn: return "ISO-2022-CN";
        default: return "HZ";
    }
}

// Shifted text decoded in place: none when the bytes are no such text (HZ's marks in text that
// is no Chinese stay as they are), ok, or a reason.
std::optional<Decoded> decode_shifted(std::string& buf, std::size_t start) {
    const Shifted kind = shifted_kind(std::string_view(buf).substr(start));
    if (kind == Shifted::None) return std::nullopt;
    Decoded d;
    std::string euc;
    std::size_t bad = 0;
    bool cns = false;
    const std::string name = shifted_name(kind);
    if (!shifted_to_euc(kind, buf, start, euc, bad, cns)) {
        if (kind == Shifted::Hz) return std::nullopt;  // "~{" in plain text
        d.reason = cns ? "文件是 " + name + " 文本，含 CNS 11643（台湾）字符，无法转换"
                       : "文件含 " + name + " 的转义序列，但" + byte_no(bad) + "不符合 " + name + " 编码";
        return d;
    }
    const unsigned cp = kind == Shifted::Jp ? charset::kEucJp : kind == Shifted::Kr ? charset::kKorean : charset::kGb18030;
    std::string text;
    bool unavailable = false;
    if (!convert_all(cp, euc, text, bad, unavailable)) {
        if (kind == Shifted::Hz) return std::nullopt;
        d.reason = unavailable ? "文件是 " + name + " 文本，但本机没有这种编码的转换器"
                               : "文件是 " + name + " 文本，但其中有不存在的字符";
        return d;
    }
    if (kind == Shifted::Hz) {
        // HZ is taken when its characters read as Chinese: a quarter of them common ones.
        std::size_t han = 0, common = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) { ++i; continue; }
            const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (len == 3 && i + 2 < text.size()) {
                const char32_t cp3 = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                     (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
                han += cp3 >= 0x4E00 && cp3 <= 0x9FFF;
                common += common_chinese(cp3);
            }
            i += len;
        }
        if (han == 0 || common * 4 < han) return std::nullopt;
    }
    std::string().swap(buf);
    buf = std::move(text);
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

// ASCII text with a few NUL bytes (strings ended by a NUL) can show the signs of UTF-16: read
// that way, its ASCII letters pair into ideographs. True when the ideographs of the reading are
// nearly all two printable ASCII bytes and hardly any is a common character.
bool ascii_pairs_as_han(const unsigned char* p, std::size_t n, bool big) {
    std::size_t han = 0, pairs = 0, common = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        const unsigned hi = big ? p[i] : p[i + 1], lo = big ? p[i + 1] : p[i];
        const char32_t u = (hi << 8) | lo;
        if (u < 0x4E00 || u > 0x9FFF) continue;
        ++han;
        pairs += hi < 0x7F && lo >= 0x20 && lo < 0x7F;
        common += common_chinese(u);
    }
    return han > 0 && pairs * 10 >= han * 9 && common * 5 < han;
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
    Utf16Order order = Utf16Order::None;
    if (clear(le_ascii, le_breaks, be_ascii, le_text)) order = Utf16Order::Little;
    else if (clear(be_ascii, be_breaks, le_ascii, be_text)) order = Utf16Order::Big;
    if (order == Utf16Order::None || !ascii_pairs_as_han(p, n, order == Utf16Order::Big)) return order;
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

// True when every run of bytes above 0x7F is UTF-8, cut short or begun in the middle: what a
// broken UTF-8 character leaves, and what GBK or Big5 text hardly ever gives throughout.
bool broken_utf8_only(std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (const std::size_t len = utf8_sequence(p + i, n - i)) {
            i += len;
            continue;
        }
        std::size_t j = i;
        if (p[i] >= 0xC2 && p[i] <= 0xF4) ++j;  // a lead byte, then fewer continuation bytes than it needs
        while (j < n && (p[j] & 0xC0) == 0x80) ++j;
        if (j == i || (j < n && p[j] >= 0x80)) return false;
        i = j;
    }
    return true;
}

}  // namespace

std::string binary_content_reason(std::string_view bytes) {
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    if (!nul) return {};
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return {};
    if (utf16_order(bytes) != Utf16Order::None) return {};
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    // Text whose strings end in NUL bytes (as some programs write them): text but for the NULs.
    std::size_t nuls = 0;
    bool text = true;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        nuls += c == 0;
        text = text && (c == 0 || c >= 0x20 || c == '\t' || c == '\r' || c == '\n');
    }
    if (text && nuls * 8 <= bytes.size()) {
        std::string rest(bytes);
        rest.erase(std::remove(rest.begin(), rest.end(), '\0'), rest.end());
        if (valid_utf8(rest))
            return "文件含 NUL 字节（第一个在" + byte_no(at) + "），共 " + std::to_string(nuls) +
                   " 个，其余是文本：NUL 不是文字（可能是以 NUL 结尾的字符串），不是 UTF-8 或 GB18030 文本";
    }
    return "文件含 NUL 字节（第一个在" + byte_no(at) + "），不是 UTF-8 或 GB18030 文本：不是文本文件（二进制内容）";
}

namespace {

// What the default decoding decides from the bytes alone, before anything is converted.
struct Plan {
    Decoded verdict;            // !ok: the refusal; ok: UTF-8 from verdict.start, or see codepage
    unsigned codepage = 0;      // not 0: the bytes from `from` on are text of this code page
    std::size_t from = 0;
    std::string why_not_utf8;   // how the reason of a failed conversion begins
    bool system_first = false;  // codepage is the system's own, tried first: when the bytes are
                                // not valid in it, plan again with system_failed
};

Plan plan_default(std::string_view buf, bool system_failed) {
    Plan p;
    Decoded& d = p.verdict;
    if (starts_with(buf, kGb18030Mark)) {
        d.ok = true;
        p.codepage = charset::kGb18030;
        p.from = kGb18030Mark.size();
        p.why_not_utf8 = "文件以 GB18030 字节顺序标记开头，但";
        return p;
    }
    const std::size_t start = starts_with(buf, kUtf8Mark) ? kUtf8Mark.size() : 0;
    // NUL never occurs in UTF-8 or legacy Chinese text files; it does in UTF-16 and binary ones.
    if (const void* nul = std::memchr(buf.data(), 0, buf.size())) {
        d.reason = binary_content_reason(buf);
        if (d.reason.empty()) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data());
            d.reason = "文件含 NUL 字节（第一个在" + byte_no(at) + "），不是 UTF-8 或 GB18030 文本，可能是 UTF-16 文本";
        }
        return p;
    }
    const std::size_t bad_utf8 = start + utf8_error_offset(buf.substr(start));
    if (bad_utf8 == buf.size()) {  // UTF-8, or 7-bit text with shifts (decode_shifted)
        d.ok = true;
        d.start = start;
        return p;
    }
    p.why_not_utf8 = "文件不是 UTF-8 文本（" + byte_no(bad_utf8) + "不符），";
    const std::string& not_utf8 = p.why_not_utf8;
    if (start) {
        d.reason = "文件以 UTF-8 字节顺序标记开头，但" + byte_no(bad_utf8) + "起不是 UTF-8 文本";
        return p;
    }

    if (damaged_utf8(buf, bad_utf8)) {
        d.reason = "文件大部分是 UTF-8 文本，但" + byte_no(bad_utf8) +
                   "起不符合 UTF-8：文件可能已损坏，或混入了其他编码的文字";
        return p;
    }

    unsigned cp = default_legacy_codepage();
    if (cp == 932 || cp == 949) {
        // A Japanese or Korean system: its own code page first.
        if (!system_failed) {
            d.ok = true;
            p.codepage = cp;
            p.system_first = true;
            return p;
        }
        cp = charset::kGb18030;
    }
    const HanEvidence e = guess_han_codepage(buf);
    switch (e.guess) {
        case HanGuess::Gb18030:
        case HanGuess::Big5:
        case HanGuess::Big5Hkscs:
        case HanGuess::Japanese:
        case HanGuess::Korean: cp = e.codepage; break;
        case HanGuess::NotChinese:
            d.reason = not_utf8 + "按 GB18030 读出的也不是中文：像是西文单字节编码（如 Latin-1、Windows-1252）的文本";
            return p;
        case HanGuess::LooksJapanese:
            d.reason = not_utf8 + "像是日文（Shift-JIS 或 EUC-JP）文本，但无法可靠判断编码：为免读成别的文字，不读取";
            return p;
        case HanGuess::LooksKorean:
            d.reason = not_utf8 + "像是韩文（EUC-KR）文本，但无法可靠判断编码：为免读成别的文字，不读取";
            return p;
        case HanGuess::Unsure:
            // A few bytes of broken UTF-8 in ASCII text read as a lone uncommon ideograph or two.
            if (e.chars > 0 && e.gb_common == 0 && e.big5_common == 0 && broken_utf8_only(buf)) {
                d.reason = not_utf8 + "其中的非 ASCII 字节像是残缺的 UTF-8 字符，按中文读出的也不是常用字：无法判断编码";
                return p;
            }
            break;
    }
    d.ok = true;
    p.codepage = cp;
    return p;
}

}  // namespace

Decoded decode_default(std::string& buf) {
    Plan p = plan_default(buf, false);
    if (p.system_first) {
        std::size_t bad = 0;
        bool unavailable = false;
        if (convert_in_place(p.codepage, buf, 0, bad, unavailable)) return p.verdict;
        p = plan_default(buf, true);
    }
    if (!p.verdict.ok) return p.verdict;
    if (p.codepage == 0) {
        // 7-bit Japanese, Korean or Chinese is valid UTF-8 too: its escape sequences are no text.
        if (std::optional<Decoded> shifted = decode_shifted(buf, p.verdict.start)) return *shifted;
        return p.verdict;
    }
    return replace_by(p.codepage, buf, p.from, p.why_not_utf8);
}

Decoded decode_default_into(std::string_view bytes, TextSink& out, std::size_t piece) {
    Plan p = plan_default(bytes, false);
    std::size_t bad = 0;
    bool unavailable = false;
    if (p.system_first) {
        if (convert_pieces(p.codepage, bytes, 0, piece, out, bad, unavailable)) return p.verdict;
        p = plan_default(bytes, true);
    }
    if (!p.verdict.ok) return p.verdict;
    if (p.codepage == 0) {
        std::string text(bytes);
        std::optional<Decoded> shifted = decode_shifted(text, p.verdict.start);
        if (shifted && !shifted->ok) return *shifted;
        out.start(text.size());
        out.append(text);
        return shifted ? *shifted : p.verdict;
    }
    if (convert_pieces(p.codepage, bytes, p.from, piece, out, bad, unavailable)) return p.verdict;
    Decoded d;
    d.reason = conversion_failure(p.codepage, bytes.substr(p.from), p.from, bad, unavailable, p.why_not_utf8);
    return d;
}

std::string settled_reason(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t mark = 0;
    std::size_t unit = 1;  // line ends in UTF-16 are units of two bytes, one of them zero
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) mark = 3;
    else if (n >= 4 && std::memcmp(p, kGb18030Mark.data(), 4) == 0) mark = 4;
    else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) mark = 2, unit = 2;
    bool blank = (n - mark) % unit == 0;
    for (std::size_t i = mark; blank && i < n; i += unit) {
        const unsigned c = unit == 1 ? p[i] : (p[0] == 0xFF ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1]);
        blank = c == '\r' || c == '\n';
    }
    if (blank) {
        if (n == 0) return "文件为空（0 字节）";
        if (mark == n) return "文件为空：只有字节顺序标记，没有文字";
        return "文件为空：只有空行，没有文字";
    }
    // A few bytes that no decoding reads: too few to tell what they are.
    constexpr std::size_t kFew = 16;
    if (mark == 0 && n < kFew && std::memchr(p, 0, n) == nullptr && !utf16_signs(bytes).ok) {
        std::string copy(bytes);
        if (const Decoded d = decode_default(copy); !d.ok)
            return d.reason + "；文件只有 " + std::to_string(n) + " 个字节，太短，无法判断编码";
    }
    return {};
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

namespace {

// The byte order of UTF-16 bytes and where their first unit is; false, with `d` saying why,
// when they are not UTF-16 (no mark and no sign of it) or cannot be (an odd byte count).
bool utf16_layout(std::string_view b, bool& big, std::size_t& i, Decoded& d) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = b.size();
    big = false;
    i = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        i = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        big = true;
        i = 2;
    } else {
        const Utf16Order order = utf16_order(b);
        if (order == Utf16Order::None) {
            d = utf16_signs(b);
            return false;
        }
        big = order == Utf16Order::Big;
    }
    if (n % 2 != 0) {
        d.reason = std::string("按 ") + (big ? "UTF-16 大端" : "UTF-16 小端") + "读取：字节数为奇数（" +
                   std::to_string(n) + "），最后一个字符不完整";
        return false;
    }
    return true;
}

// Converts the units of p[0, n) from `i` on to UTF-8 at `o`, until `stop` (a surrogate pair that
// starts before it is taken whole); `i` and `o` end after what was converted. A unit gives at
// most 3 bytes, a pair (2 units) 4. False, with `d` saying why, at a unit that is no text.
bool utf16_units(const unsigned char* p, std::size_t n, bool big, std::size_t& i, std::size_t stop, char*& o,
                 Decoded& d) {
    std::size_t at = i;
    char* w = o;
    auto unit = [&](std::size_t k) -> std::uint32_t {
        return big ? (std::uint32_t{p[k]} << 8) | p[k + 1] : (std::uint32_t{p[k + 1]} << 8) | p[k];
    };
    auto fail = [&](const char* what) {
        d.reason = std::string("按 ") + (big ? "UTF-16 大端" : "UTF-16 小端") + "读取：" + byte_no(at) + what;
        return false;
    };
    while (at < stop) {
        std::uint32_t cp = unit(at);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at + 4 > n) return fail("是不成对的代理项");
            const std::uint32_t lo = unit(at + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("是不成对的代理项");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            at += 4;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("是不成对的代理项");
        } else if (cp == 0) {
            return fail("是 NUL 字符：不是文本文件（二进制内容）");
        } else if (cp == 0xFFFE || cp == 0xFFFF || (cp >= 0xFDD0 && cp <= 0xFDEF)) {
            return fail("是非字符（不用于文本的码位）");
        } else {
            at += 2;
        }
        if (cp < 0x80) {
            *w++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *w++ = static_cast<char>(0xC0 | (cp >> 6));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    i = at;
    o = w;
    return true;
}

}  // namespace

Decoded decode_utf16(std::string& buf) {
    Decoded d;
    bool big = false;
    std::size_t i = 0;
    if (!utf16_layout(buf, big, i, d)) return d;
    const std::size_t n = buf.size();
    std::string out;
    out.resize((n - i) / 2 * 3);
    char* o = out.data();
    if (!utf16_units(reinterpret_cast<const unsigned char*>(buf.data()), n, big, i, n, o, d)) return d;
    out.resize(static_cast<std::size_t>(o - out.data()));
    std::string().swap(buf);
    buf = std::move(out);
    d.ok = true;
    return d;
}

Decoded decode_utf16_into(std::string_view bytes, TextSink& out, std::size_t piece) {
    Decoded d;
    bool big = false;
    std::size_t i = 0;
    if (!utf16_layout(bytes, big, i, d)) return d;
    const std::size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    out.start((n - i) / 2 * 3);
    const std::size_t step = std::max<std::size_t>(piece & ~std::size_t{1}, 2);  // whole units
    std::string text;
    while (i < n) {
        const std::size_t stop = std::min(n, i + step);
        text.resize((stop - i) / 2 * 3 + 4);  // a pair begun before `stop` may end past it
        char* o = text.data();
        if (!utf16_units(p, n, big, i, stop, o, d)) return d;
        out.append(std::string_view(text.data(), static_cast<std::size_t>(o - text.data())));
    }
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
