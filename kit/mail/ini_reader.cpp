/*
 * Looks up one key by scanning the file from the top on each call, with nothing cached.
 */
#include "kit/mail/ini_reader.h"

#include <fstream>
#include <sstream>

namespace kestrix {
namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> read_ini_value(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // The mark must go before trimming, or it would stick to the first key.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') continue;
        const auto eq = t.find('=');
        // Only the first "=" splits, so "a=b=c" gives "b=c".
        if (eq == std::string::npos || trim(t.substr(0, eq)) != key) continue;
        std::string value = trim(t.substr(eq + 1));
        // The size test keeps a lone quote, which is both front and back, from being cut.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

}  // namespace kestrix
