/*
 * Checks text for valid UTF-8 and converts GB18030 or UTF-16 text to it. The default path tests
 * the buffer first and leaves good UTF-8 untouched, reporting only where the text starts; a buffer
 * that fails the test and holds no NUL goes through ICU as GB18030. UTF-16 has its own
 * hand-written decoder, which runs only when a caller asks for it. Both converters build their
 * output in a separate string and move it into the caller's buffer only on success, so a failed
 * conversion leaves the input bytes as they were.
 */
#include "table/decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace vantorel {

// The offset returned is that of the sequence's lead byte, even when a later byte is the wrong
// one: for the bytes 61 E4 41 42 the result is 1, not 2.
std::size_t utf8_error_offset(std::string_view bytes) {
    // Unsigned bytes are needed for the range comparisons below; where plain char is signed, bytes
    // from 0x80 up would compare as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            // memcpy reads the eight bytes at any alignment. The mask then tests the top bit of
            // each byte, so byte order does not matter.
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        // The fast path may have used up the input exactly, and p[i] would then lie past the end.
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        std::size_t len;
        // Only the second byte's range depends on the lead byte. E0 and F0 raise the lower bound
        // to refuse overlong forms, and F4 lowers the upper bound so that nothing passes U+10FFFF
        // (F4 8F BF BF).
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) { len = 3; hi = 0x9F; }  // no surrogates
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        else return i;
        // A sequence cut off by the end of the input is an error at its lead byte; this test also
        // keeps the reads below in bounds.
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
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
    // NUL is itself valid UTF-8, so valid_utf8 alone would accept ASCII text stored as UTF-16
    // without a mark.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::string_view::npos;
    return valid_utf8(bytes.substr(start)) ? start : std::string_view::npos;
}

Decoded decode_default(std::string& buf) {
    Decoded d;
    if (const std::size_t start = utf8_text_start(buf); start != std::string_view::npos) {
        d.ok = true;
        d.start = start;
        return d;
    }
    // NUL never occurs in UTF-8 or GB18030 text files; it does in UTF-16 ones.
    if (const void* nul = std::memchr(buf.data(), 0, buf.size())) {
        d.reason = "the file holds NUL bytes (first at byte " +
                   std::to_string(static_cast<const char*>(nul) - buf.data()) +
                   "), so it is not UTF-8 or GB18030 text; it may be UTF-16";
        return d;
    }
    // Reached only when the bytes hold no NUL and are not valid UTF-8, so text that is valid in
    // both encodings is taken as UTF-8.
    return decode_gb18030(buf);
}

Decoded decode_gb18030(std::string& buf) {
    Decoded d;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> from(ucnv_open("GB18030", &err), ucnv_close);
    std::unique_ptr<UConverter, void (*)(UConverter*)> to(ucnv_open("UTF-8", &err), ucnv_close);
    if (U_FAILURE(err) || !from || !to) {
        d.reason = "the GB18030 text decoder is not available";
        return d;
    }
    // ICU's default callbacks substitute a replacement for bad input and carry on. The stop
    // callbacks turn it into an error, which the check after the conversion relies on.
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // A GB18030 sequence of n bytes never takes more than 1.5 n bytes of UTF-8.
    std::string out;
    // The worst ratio comes from two-byte characters that take three bytes in UTF-8; 10 input
    // bytes get 10 + 5 + 16 = 31 bytes of room.
    out.resize(buf.size() + buf.size() / 2 + 16);
    char* target = out.data();
    const char* source = buf.data();
    // With no pivot buffer given, ICU uses its own, which requires the whole input in one call
    // with flush set. The call advances source and target, giving the error position and the
    // output length.
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, buf.data() + buf.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &err);
    if (U_FAILURE(err)) {
        d.reason = "the file is neither UTF-8 nor GB18030 text (bad byte near offset " +
                   std::to_string(source - buf.data()) + ")";
        return d;
    }
    out.resize(static_cast<std::size_t>(target - out.data()));
    buf = std::move(out);
    d.ok = true;
    return d;
}

Decoded decode_utf16(std::string& buf) {
    Decoded d;
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
    const std::size_t n = buf.size();
    // An even length also guarantees that unit(), which reads two bytes, stays in bounds for each
    // even offset below n.
    if (n % 2 != 0) {
        d.reason = "not UTF-16 text: odd number of bytes (" + std::to_string(n) + ")";
        return d;
    }
    // The mark is stepped over through i and never reaches the output, so d.start stays 0.
    bool big = false;
    std::size_t i = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) i = 2;
    else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) { big = true; i = 2; }
    auto unit = [&](std::size_t at) -> std::uint32_t {
        return big ? (std::uint32_t{p[at]} << 8) | p[at + 1] : (std::uint32_t{p[at + 1]} << 8) | p[at];
    };
    std::string out;
    // The loop below writes through o without a bounds check and depends on this size.
    out.resize((n - i) / 2 * 3);  // a unit gives at most 3 bytes; a pair (2 units) gives 4
    char* o = out.data();
    while (i < n) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs a second unit after it; as the last unit of the text it has
            // none.
            if (i + 4 > n) {
                d.reason = "not UTF-16 text: unpaired surrogate at byte " + std::to_string(i);
                return d;
            }
            std::uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) {
                d.reason = "not UTF-16 text: unpaired surrogate at byte " + std::to_string(i);
                return d;
            }
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 4;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A valid pair is consumed whole above, so a low surrogate met here has no high one
            // before it.
            d.reason = "not UTF-16 text: unpaired surrogate at byte " + std::to_string(i);
            return d;
        } else {
            i += 2;
        }
        // The same bit layout as in append_utf8, written through a raw pointer: U+4E2D becomes E4
        // B8 AD.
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
    buf = std::move(out);
    d.ok = true;
    return d;
}

void append_utf8(std::string& out, char32_t cp) {
    // Replacing the value first means the branches below see only encodable code points, and the
    // last one needs no upper limit.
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
