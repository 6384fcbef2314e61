#include "table/headers.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantorel {

std::vector<std::string> header_names(std::vector<std::string> raw) {
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i].empty()) raw[i] = "Unnamed: " + std::to_string(i);
    if (raw.size() < 2) return raw;  // nothing to repeat (and a lone name may be as long as the file)
    // The sets look at the names where they are (a header cell can be as long as the file),
    // and a repeat is renamed in place. That is safe: the sets only ever view a name's first
    // occurrence, or a repeat once it has its final name.
    std::unordered_set<std::string_view> taken(raw.begin(), raw.end());
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto [it, first] = seen.try_emplace(raw[i], 0);
        if (first) continue;
        std::size_t& n = it->second;
        std::string name;
        do {
            const std::string suffix = "." + std::to_string(++n);
            name.clear();
            name.shrink_to_fit();
            name.reserve(raw[i].size() + suffix.size());  // from empty: just the room it needs
            name.append(raw[i]).append(suffix);
        } while (taken.count(name));
        raw[i] = std::move(name);
        taken.insert(raw[i]);
    }
    return raw;
}

std::string extra_column_name(std::size_t index, bool has_header) {
    return has_header ? "Unnamed: " + std::to_string(index) : std::to_string(index);
}

}  // namespace vantorel
