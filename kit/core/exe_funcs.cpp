/*
 * Loads and updates a small key/value settings text, and cuts a text of names into pieces. Loading
 * and storing share one reader (read_text, split_lines, parse_entry) and one writer, replace_file,
 * so a line that loads as an entry is also one that an update recognises. Keys are compared in
 * lower case, and the section a key stands in plays no part. File errors come back as nullopt,
 * false or default values. No state is kept between calls.
 */
#include "kit/core/exe_funcs.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "kit/core/utf8.h"

namespace kestrix::exe_funcs {
namespace fs = std::filesystem;
namespace {

// Folds only A-Z, so the bytes of other UTF-8 characters pass through unchanged and the locale has
// no influence.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Any other word gives nullopt, which lets the caller keep its default instead of reading a typo
// as false.
std::optional<bool> parse_bool(std::string_view text) {
    const std::string v = lower_ascii(trim_ascii(text));
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    return std::nullopt;
}

// Reads the whole file; nullopt when it is missing, a folder, or cannot be read.
std::optional<std::string> read_text(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    // An empty file sets the fail flag on `buf`, not on `in`, so it comes back as empty text
    // rather than nullopt.
    if (in.bad()) return std::nullopt;
    std::string text = buf.str();
    // A byte-order mark left in place would stick to the first line, and a key standing there
    // would not match.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A "key = value" (or "key: value") line; nullopt for blanks, comments, sections, junk.
std::optional<std::pair<std::string, std::string>> parse_entry(std::string_view line) {
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    // The first separator of either kind wins, so "dir = C:/x" gives the key "dir" and the value
    // "C:/x".
    const std::size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string key = lower_ascii(trim_ascii(line.substr(0, sep)));
    if (key.empty()) return std::nullopt;
    return std::pair{key, std::string(trim_ascii(line.substr(sep + 1)))};
}

// Writes `text` next to `file` and renames it over `file`.
bool replace_file(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    // Stays in the same folder as `file`, so the rename does not have to cross file systems.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Closing flushes the buffered text, so an error that shows up only now, such as a full
        // disk, is caught before the old file is replaced.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::string Configs::get(std::string_view key, std::string_view fallback) const {
    const auto it = values.find(lower_ascii(key));
    return it == values.end() ? std::string(fallback) : it->second;
}

Configs create_open_config(const fs::path& config_filename, bool closewarn) {
    Configs configs;
    configs.closewarn = closewarn;
    std::error_code ec;
    const bool exists = fs::exists(config_filename, ec);
    // A failed check sets `ec` and goes on to the read below, so only a file known to be missing
    // is created.
    if (!exists && !ec) {
        // First start: make the file so the user can find and edit it.
        replace_file(config_filename,
                     std::string("[config]\nclosewarn = ") + (closewarn ? "true" : "false") + "\n");
        configs.values["closewarn"] = closewarn ? "true" : "false";
        return configs;
    }
    const std::optional<std::string> text = read_text(config_filename);
    if (!text) return configs;
    for (const std::string& line : split_lines(*text)) {
        if (auto entry = parse_entry(line)) configs.values[entry->first] = entry->second;
    }
    // `values` keeps the raw text even when it is not a boolean; only the `closewarn` field falls
    // back to the passed value.
    if (const auto it = configs.values.find("closewarn"); it != configs.values.end()) {
        if (const std::optional<bool> v = parse_bool(it->second)) configs.closewarn = *v;
    }
    return configs;
}

bool store_config_value(const fs::path& config_filename, std::string_view key,
                        std::string_view value) {
    std::error_code ec;
    std::vector<std::string> lines;
    if (fs::exists(config_filename, ec)) {
        const std::optional<std::string> text = read_text(config_filename);
        if (!text) return false;
        lines = split_lines(*text);
    } else if (ec) {
        // It is unknown whether the file exists, so writing could replace settings that were never
        // read.
        return false;
    }
    const std::string wanted = lower_ascii(key);
    const std::string new_line = std::string(key) + " = " + std::string(value);
    bool done = false;
    for (std::string& line : lines) {
        const auto entry = parse_entry(line);
        if (entry && entry->first == wanted) {
            line = new_line;
            done = true;
            break;
        }
    }
    if (!done) {
        // Only a new or empty file gets the section header. Otherwise the key lands under
        // whichever section comes last, which loading ignores.
        if (lines.empty()) lines.push_back("[config]");
        lines.push_back(new_line);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return replace_file(config_filename, text);
}

std::vector<std::string> str_trip_list(std::string_view text) {
    std::vector<std::string> names;
    std::string piece;
    // Runs of separators produce no empty names: "a,, b" gives "a" and "b". The clear() puts the
    // moved-from string back into a known empty state.
    const auto flush = [&] {
        if (!piece.empty()) names.push_back(std::move(piece));
        piece.clear();
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step s = utf8_next(text, pos);
        if (s.ok && (s.cp == U',' || s.cp == U'\uFF0C' || is_white_space(s.cp))) {
            flush();
        } else {
            piece.append(text, pos, s.len);
        }
        pos += s.len;
    }
    flush();
    return names;
}

}  // namespace kestrix::exe_funcs
