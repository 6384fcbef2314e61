/*
 * Renders strings as a bracketed, quoted list in which control characters and broken bytes become
 * visible. list_text joins the items; quoted_text walks each one with utf8_next and picks a
 * backslash escape, a hex escape or the original bytes for each character.
 */
#include "kit/core/list_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "kit/core/unprintable_ranges.h"
#include "kit/core/utf8.h"

namespace kestrix {
namespace {

bool printable(char32_t cp) {
    if (cp == U' ') return true;
    const auto* end = std::end(detail::kUnprintable);
    // upper_bound finds the first range that starts after `cp`, so only the range before it can
    // contain `cp`. This needs the table sorted by `first`, without overlaps.
    const auto* it = std::upper_bound(std::begin(detail::kUnprintable), end, cp,
                                      [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
    return it == std::begin(detail::kUnprintable) || cp > std::prev(it)->last;
}

void append_hex(std::string& out, char kind, char32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\%c%0*x", kind, digits, static_cast<unsigned>(value));
    out += buf;
}

}  // namespace

std::string quoted_text(const std::string& item) {
    const bool has_single = item.find('\'') != std::string::npos;
    const bool has_double = item.find('"') != std::string::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t pos = 0; pos < item.size();) {
        const Utf8Step s = utf8_next(item, pos);
        if (!s.ok) {
            // The cast keeps a byte such as 0xFF at two digits; a negative char would widen to
            // ffffffff.
            append_hex(out, 'x', static_cast<unsigned char>(item[pos]), 2);
            pos += 1;
            continue;
        }
        const char32_t cp = s.cp;
        // The quote has to be tested before the printable branch, which would let it through bare.
        // U+0007 ends as \x07.
        if (cp == U'\\') out += "\\\\";
        else if (cp == static_cast<char32_t>(quote)) { out += '\\'; out += quote; }
        else if (cp == U'\t') out += "\\t";
        else if (cp == U'\n') out += "\\n";
        else if (cp == U'\r') out += "\\r";
        else if (cp < 0x20 || cp == 0x7F) append_hex(out, 'x', cp, 2);
        else if (cp < 0x7F || printable(cp)) out.append(item, pos, s.len);
        else if (cp < 0x100) append_hex(out, 'x', cp, 2);
        else if (cp < 0x10000) append_hex(out, 'u', cp, 4);
        else append_hex(out, 'U', cp, 8);
        pos += s.len;
    }
    out += quote;
    return out;
}

std::string list_text(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted_text(items[i]);
    }
    out += ']';
    return out;
}

}  // namespace kestrix
