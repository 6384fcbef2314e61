// Reading one key of the settings file "config" (INI text: "key = value" lines, optional
// [section] headers, comments starting with ";" or "#", UTF-8 with or without a byte-order
// mark, LF or CRLF line ends).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrix {

// The value of the first line whose key is `key`, in any section, with the blanks around
// it removed and one pair of surrounding double quotes taken off. Nothing when the file
// cannot be read or holds no such key.
std::optional<std::string> read_ini_value(const std::filesystem::path& file, const std::string& key);

}  // namespace kestrix
