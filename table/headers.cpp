#include "table/headers.h"

#include <unordered_map>
#include <unordered_set>

namespace vantorel {

std::vector<std::string> header_names(std::vector<std::string> raw) {
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i].empty()) raw[i] = "Unnamed: " + std::to_string(i);
    std::unordered_set<std::string> taken(raw.begin(), raw.end());
    std::unordered_map<std::string, std::size_t> seen;
    for (auto& name : raw) {
        auto [it, first] = seen.try_emplace(name, 0);
        if (first) continue;
        std::size_t& n = it->second;
        std::string renamed;
        do renamed = name + "." + std::to_string(++n);
        while (taken.count(renamed));
        taken.insert(renamed);
        name = std::move(renamed);
    }
    return raw;
}

std::string extra_column_name(std::size_t index, bool has_header) {
    return has_header ? "Unnamed: " + std::to_string(index) : std::to_string(index);
}

}  // namespace vantorel
