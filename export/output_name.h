// The output file name as the user typed it (without its ending), checked before the merge so
// that a name Windows cannot hold, a hidden or nameless file, or a name too long for the file
// system is refused at once instead of failing after a long merge. The rules are the same on
// every platform, so a run behaves alike wherever it runs; only the length is counted in the
// units of the platform's file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

// How a file system counts the length of a name: UTF-8 bytes (Linux, macOS) or UTF-16 code
// units (Windows).
enum class NameUnits { Utf8Bytes, Utf16Units };

inline constexpr std::size_t kFileNameMax = 255;

#ifdef _WIN32
inline constexpr NameUnits kNativeNameUnits = NameUnits::Utf16Units;
#else
inline constexpr NameUnits kNativeNameUnits = NameUnits::Utf8Bytes;
#endif

// The validation line for the file name `name` + "." + `format`, or the empty text when it
// may be written: the name must not be empty or only dots, hold a character Windows forbids
// (\ / : * ? " < > | or a control character: C0, DEL or C1), end with a dot or a blank, or be a device name
// Windows reserves (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with an ending, in any case);
// the whole file name must fit in kFileNameMax units.
std::string output_name_problem(std::string_view name, std::string_view format,
                                NameUnits units = kNativeNameUnits);

}  // namespace vantorel
