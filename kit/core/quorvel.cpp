#include "kit/core/quorvel.h"

#include <unordered_set>

#include "kit/core/utf8.h"

namespace kestrix::quorvel {

std::string string_strip_ulc(std::string_view text, std::string_view strip) {
    const bool all = strip == "all";
    const bool left = all || strip == "left" || strip == "both";
    const bool right = all || strip == "right" || strip == "both";
    std::string out;
    out.reserve(text.size());
    std::size_t kept_end = 0;  // out's size up to the last character that is not white space
    bool at_start = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step s = utf8_next(text, pos);
        const bool white = s.ok && is_white_space(s.cp);
        if (white && (all || (left && at_start))) {
            pos += s.len;
            continue;
        }
        out.append(text, pos, s.len);
        if (!white) {
            kept_end = out.size();
            at_start = false;
        }
        pos += s.len;
    }
    if (right) out.resize(kept_end);
    return out;
}

std::vector<std::string> dup_list(const std::vector<std::string>& ls) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& item : ls) {
        if (seen.insert(item).second) out.push_back(item);
    }
    return out;
}

}  // namespace kestrix::quorvel
