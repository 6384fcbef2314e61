#include "kit/core/quorvel.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "kit/core/utf8.h"

namespace kestrix::quorvel {

void strip_ulc_in_place(std::string& text, std::string_view strip) {
    const bool all = strip == "all";
    const bool left = all || strip == "left" || strip == "both";
    const bool right = all || strip == "right" || strip == "both";
    // The text is compacted where it lies: `out` never passes `pos`. A name as long as a
    // whole file is neither copied nor moved when it has no white space.
    char* const d = text.data();
    const std::string_view view(text);
    std::size_t out = 0;
    std::size_t kept_end = 0;  // end of the kept text up to the last character that is not white space
    bool at_start = true;
    for (std::size_t pos = 0; pos < view.size();) {
        if (out == pos) {
            // Nothing removed yet: printable ASCII stays where it is, eight bytes at a time. A
            // word that may hold anything else is left to the exact loop below.
            const std::size_t from = pos;
            while (pos + 8 <= view.size()) {
                std::uint64_t w;
                std::memcpy(&w, d + pos, 8);
                constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
                const bool below = ((w - ones * 0x21) & ~w & high) != 0;  // a byte under '!'
                const bool above = (((w + ones) | w) & high) != 0;        // a byte over '~'
                if (below || above) break;
                pos += 8;
            }
            if (pos != from) {
                out = kept_end = pos;
                at_start = false;
                continue;
            }
        }
        const unsigned char b = static_cast<unsigned char>(d[pos]);
        if (b >= 0x21 && b < 0x7F) {  // printable ASCII: never white space
            if (out != pos) d[out] = d[pos];
            ++out, ++pos;
            kept_end = out;
            at_start = false;
            continue;
        }
        const Utf8Step s = utf8_next(view, pos);
        const bool white = s.ok && is_white_space(s.cp);
        if (white && (all || (left && at_start))) {
            pos += s.len;
            continue;
        }
        if (out != pos) std::memmove(d + out, d + pos, s.len);
        out += s.len;
        if (!white) {
            kept_end = out;
            at_start = false;
        }
        pos += s.len;
    }
    text.resize(right ? kept_end : out);
}

std::string string_strip_ulc(std::string_view text, std::string_view strip) {
    std::string out(text);
    strip_ulc_in_place(out, strip);
    return out;
}

namespace {
template <class Item>
std::vector<Item> dup_list_of(const std::vector<Item>& ls) {
    std::vector<Item> out;
    std::unordered_set<std::string_view> seen;  // views of `ls`, which outlives the set
    seen.reserve(ls.size());
    for (const Item& item : ls)
        if (seen.insert(std::string_view(item)).second) out.push_back(item);
    return out;
}
}  // namespace

std::vector<std::string> dup_list(const std::vector<std::string>& ls) { return dup_list_of(ls); }
std::vector<std::string_view> dup_views(const std::vector<std::string_view>& ls) { return dup_list_of(ls); }

}  // namespace kestrix::quorvel
