/*
 * Decodes, encodes and classifies UTF-8 text one code point at a time. utf8_next is the base: it
 * reports a malformed byte as a one-byte step, so a loop that adds `len` moves forward on broken
 * input too. trim_white_left is such a loop, combined with is_white_space.
 */
#include "kit/core/utf8.h"

namespace kestrix {

// `pos` must be less than text.size(), because the first byte is read unchecked. E4 B8 AD takes
// the three-byte branch: 4, 0x38 and 0x2D join, six bits at a time, to U+4E2D.
Utf8Step utf8_next(std::string_view text, std::size_t pos) {
    Utf8Step s;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        s.cp = b0;
        s.ok = true;
        return s;
    }
    std::size_t need;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        return s;
    }
    if (pos + need >= text.size()) return s;  // cut off at the end
    for (std::size_t i = 1; i <= need; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return s;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode limit: E0 80 80 decodes to 0,
    // below its `min` of 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return s;
    s.cp = cp;
    s.len = need + 1;
    s.ok = true;
    return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Picks the shortest form for `cp`, which must be a valid code point, as no range is checked.
// U+4E2D gives E4 B8 AD.
void utf8_append(std::string& out, char32_t cp) {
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

bool is_white_space(char32_t cp) {
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_white_left(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step s = utf8_next(text, pos);
        // A malformed byte ends the trimming, so it stays in the result.
        if (!s.ok || !is_white_space(s.cp)) break;
        pos += s.len;
    }
    return text.substr(pos);
}

}  // namespace kestrix
