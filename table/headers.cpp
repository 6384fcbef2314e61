#include "table/headers.h"

#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantorel {

std::vector<std::string> header_names(std::vector<std::string> raw) {
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i].empty()) raw[i] = "Unnamed: " + std::to_string(i);
    // The sets look at the names where they are (a header cell can be as long as the file):
    // `raw` does not change below, and the new names are kept apart until the end.
    std::unordered_set<std::string_view> taken(raw.begin(), raw.end());
    std::unordered_map<std::string_view, std::size_t> seen;
    std::vector<std::size_t> renamed_at;
    std::deque<std::string> renamed;  // a deque never moves its elements
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto [it, first] = seen.try_emplace(raw[i], 0);
        if (first) continue;
        std::size_t& n = it->second;
        std::string name;
        do {
            // Built at its exact size: a long name is not given twice the room it needs.
            const std::string suffix = "." + std::to_string(++n);
            name.clear();
            name.reserve(raw[i].size() + suffix.size());
            name.append(raw[i]).append(suffix);
        } while (taken.count(name));
        renamed_at.push_back(i);
        renamed.push_back(std::move(name));
        taken.insert(renamed.back());
    }
    seen.clear();
    taken.clear();
    for (std::size_t k = 0; k < renamed_at.size(); ++k) raw[renamed_at[k]] = std::move(renamed[k]);
    return raw;
}

std::string extra_column_name(std::size_t index, bool has_header) {
    return has_header ? "Unnamed: " + std::to_string(index) : std::to_string(index);
}

}  // namespace vantorel
