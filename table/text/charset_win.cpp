// The code-page seam served by Windows' own converters.
#include "table/text/charset.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace vantorel::charset {

namespace {

// Input is converted in pieces of about this size, each cut at a character boundary, so the
// int lengths of the API never overflow and the wide buffer stays small.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// How the bytes of a code page group into characters, for cutting pieces and locating a bad
// sequence. Converters that keep state between characters (ISO-2022 and such) have no such
// grouping: they are converted whole.
struct Layout {
    enum class Kind { single, double_byte, gb18030, whole } kind = Kind::whole;
    std::array<bool, 256> lead{};
};

Layout layout_of(unsigned codepage) {
    Layout l;
    if (codepage == kGb18030) {
        l.kind = Layout::Kind::gb18030;
        return l;
    }
    CPINFO info{};
    if (!GetCPInfo(codepage, &info)) return l;
    if (info.MaxCharSize == 1) {
        l.kind = Layout::Kind::single;
    } else if (info.MaxCharSize == 2) {
        l.kind = Layout::Kind::double_byte;
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1] && b < 256; ++b) l.lead[b] = true;
    }
    return l;
}

// Length of the character that starts at `in[at]` (what the code page would take for one).
std::size_t char_length(const Layout& l, std::string_view in, std::size_t at) {
    const auto b = static_cast<unsigned char>(in[at]);
    const std::size_t left = in.size() - at;
    switch (l.kind) {
        case Layout::Kind::single: return 1;
        case Layout::Kind::double_byte: return l.lead[b] ? std::min<std::size_t>(2, left) : 1;
        case Layout::Kind::gb18030:
            if (b < 0x81 || b == 0xFF) return 1;
            if (left >= 2) {
                const auto b2 = static_cast<unsigned char>(in[at + 1]);
                if (b2 >= 0x30 && b2 <= 0x39) return std::min<std::size_t>(4, left);
            }
            return std::min<std::size_t>(2, left);
        case Layout::Kind::whole: return left;
    }
    return 1;
}

// True when the character that starts at `in[at]` is the start of a sequence that the end of
// `in` cuts short.
bool cut_by_end(const Layout& l, std::string_view in, std::size_t at) {
    const auto b = static_cast<unsigned char>(in[at]);
    const std::size_t left = in.size() - at;
    switch (l.kind) {
        case Layout::Kind::double_byte: return l.lead[b] && left < 2;
        case Layout::Kind::gb18030: {
            if (b < 0x81 || b == 0xFF) return false;
            if (left == 1) return true;
            const auto b2 = static_cast<unsigned char>(in[at + 1]);
            if (b2 < 0x30 || b2 > 0x39 || left >= 4) return false;
            return left == 2 || (static_cast<unsigned char>(in[at + 2]) >= 0x81 && static_cast<unsigned char>(in[at + 2]) <= 0xFE);
        }
        default: return false;
    }
}

// Converts one piece to UTF-16 then appends it to `out` as UTF-8; false when a byte sequence of
// the piece is not valid in the code page.
bool convert_piece(unsigned codepage, std::string_view piece, std::vector<wchar_t>& wide, std::string& out) {
    if (piece.empty()) return true;
    const int n = static_cast<int>(piece.size());
    // One byte of input never gives more than one UTF-16 unit (a four-byte GB18030 sequence
    // gives two).
    wide.resize(piece.size());
    const int w = MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, piece.data(), n, wide.data(), n);
    if (w <= 0) return false;
    const int need = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), w, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return false;
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(need));
    const int done = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), w, out.data() + base, need,
                                         nullptr, nullptr);
    if (done != need) {
        out.resize(base);
        return false;
    }
    return true;
}

// The first bad character of a piece that failed: each character is tried on its own.
std::size_t first_bad(unsigned codepage, const Layout& l, std::string_view piece, std::vector<wchar_t>& wide,
                      std::string& out) {
    std::size_t at = 0;
    while (at < piece.size()) {
        const std::size_t len = char_length(l, piece, at);
        if (!convert_piece(codepage, piece.substr(at, len), wide, out)) return at;
        at += len;
    }
    return piece.size();
}

// For converters converted whole: the longest prefix that converts, found by halving.
std::size_t first_bad_whole(unsigned codepage, std::string_view in, std::vector<wchar_t>& wide) {
    std::size_t good = 0, bad = in.size();
    std::string scratch;
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        scratch.clear();
        if (convert_piece(codepage, in.substr(0, mid), wide, scratch)) good = mid;
        else bad = mid;
    }
    return good;
}

}  // namespace

namespace {

// The system's number for a code page: EUC-JP is 20932, or 51932 where only that one is there.
unsigned system_number(unsigned codepage) {
    if (codepage == kEucJp && !IsValidCodePage(kEucJp) && IsValidCodePage(51932)) return 51932;
    return codepage;
}

}  // namespace

bool available(unsigned codepage) {
    // Big5-HKSCS is no code page of Windows' own (a patched 950 may answer to 951): never asked.
    if (codepage == kBig5Hkscs) return false;
    // IsValidCodePage answers for what this system has installed; Wine, for one, has no 54936.
    codepage = system_number(codepage);
    return codepage != 0 && codepage <= 65535 && IsValidCodePage(codepage) != 0;
}

unsigned system_codepage() { return GetACP(); }

namespace {

Converted convert(unsigned codepage, const Layout& l, std::string_view in, std::string& out) {
    Converted r;
    std::vector<wchar_t> wide;
    if (l.kind == Layout::Kind::whole) {
        if (in.size() > static_cast<std::size_t>(INT_MAX / 2)) return r;  // bad_at 0: too long to convert
        if (!convert_piece(codepage, in, wide, out)) {
            r.bad_at = first_bad_whole(codepage, in, wide);
            return r;
        }
        r.ok = true;
        return r;
    }
    out.reserve(out.size() + in.size() + in.size() / 2);
    std::size_t start = 0;
    while (start < in.size()) {
        // Cut the piece at a character boundary.
        std::size_t end = start;
        const std::size_t goal = std::min(in.size(), start + kPiece);
        while (end < goal) end += char_length(l, in, end);
        const std::string_view piece = in.substr(start, end - start);
        const std::size_t base = out.size();
        if (!convert_piece(codepage, piece, wide, out)) {
            out.resize(base);
            r.bad_at = start + first_bad(codepage, l, piece, wide, out);
            if (r.bad_at < in.size() && cut_by_end(l, in, r.bad_at)) r.bad_at = in.size();
            return r;
        }
        start = end;
    }
    r.ok = true;
    return r;
}

// GB18030 where the system has no converter for it (Wine has none) but has GBK: its one- and
// two-byte sequences are GBK's, so they are converted as 936; the single bytes 0x80 and 0xFF,
// which 936 would take, are not GB18030 text; a four-byte sequence needs the missing converter.
Converted gb18030_through_gbk(std::string_view in, std::string& out) {
    Layout l;
    l.kind = Layout::Kind::gb18030;
    std::size_t stop = 0;
    while (stop < in.size()) {
        const std::size_t len = char_length(l, in, stop);
        const auto b = static_cast<unsigned char>(in[stop]);
        if (len == 4 || (len == 1 && (b == 0x80 || b == 0xFF))) break;
        stop += len;
    }
    Converted r = convert(kGbk, l, in.substr(0, stop), out);
    if (!r.ok || stop == in.size()) return r;
    r.ok = false;
    r.bad_at = stop;
    r.unavailable = char_length(l, in, stop) == 4;
    return r;
}

}  // namespace

Converted to_utf8(unsigned codepage, std::string_view in, std::string& out) {
    if (codepage == kGb18030 && !available(kGb18030) && available(kGbk)) return gb18030_through_gbk(in, out);
    if (!available(codepage)) {
        Converted r;
        r.unavailable = true;
        return r;
    }
    codepage = system_number(codepage);
    return convert(codepage, layout_of(codepage), in, out);
}

}  // namespace vantorel::charset
