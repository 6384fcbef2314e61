// Paths arrive as UTF-8 text. std::filesystem reads a plain std::string in the local code
// page on Windows, so convert through char8_t to keep Chinese names intact everywhere.
#pragma once

#include <filesystem>
#include <string>

namespace kestrix {

inline std::filesystem::path utf8_path(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string path_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// The last part of a path ("/" or, on Windows, "\" between parts).
inline std::string utf8_file_name(const std::string& s) {
    return path_utf8(utf8_path(s).filename());
}

}  // namespace kestrix
