// exe_funcs, plain part: the settings file "config" and the splitting of name lists.
// The window helpers of exe_funcs live in kit/ui/exe_funcs.h.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::exe_funcs {

// The settings record. `closewarn` is the one key the main window reads; every other
// "key = value" line of the file is kept in `values` (keys in lower case), so later
// settings such as feedback_receiver or onlinedoc_url can be read with `get`.
struct Configs {
    bool closewarn = true;
    std::map<std::string, std::string> values;

    // The value stored under `key` (any case), or `fallback` when the file has none.
    std::string get(std::string_view key, std::string_view fallback = {}) const;
};

// Reads the INI text file `config_filename`:
//
//     [config]
//     closewarn = true
//
// Keys may be in any section; "#" and ";" start comment lines; a UTF-8 byte-order mark is
// skipped. Booleans read as true/false, yes/no, on/off or 1/0 in any case.
// - A missing file is created holding `closewarn` as passed.
// - A file that cannot be read (or created), a line without "=", or a closewarn value that
//   is not a boolean never stops the program: the value passed is used and nothing is said.
//   Such a file is left as the user wrote it; it is not rewritten at start-up.
Configs create_open_config(const std::filesystem::path& config_filename, bool closewarn);

// Sets `key` to `value` in the settings file and keeps every other line as it is (comments
// and other keys included); a key not yet in the file is appended. The file is replaced in
// one rename, so a failed write leaves the old file whole. A file that exists but cannot be
// read is not overwritten. Returns false when nothing could be stored.
bool store_config_value(const std::filesystem::path& config_filename, std::string_view key,
                        std::string_view value);

// The names in `text`, in order, without empty pieces: split at ASCII commas, full-width
// commas "，", white space of any kind (ideographic and no-break spaces included) and line
// breaks.
std::vector<std::string> str_trip_list(std::string_view text);

}  // namespace kestrix::exe_funcs
