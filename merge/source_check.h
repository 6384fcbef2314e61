// The check on a source path before anything is read: only a regular file (or a link to one)
// can be read. A folder, a named pipe (reading it would wait for a writer without end), a
// device (/dev/zero never ends) or a socket is refused by name instead.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel {

// The Chinese reason why `path` (UTF-8) is not a file that can be read, or the empty text when
// it is a regular file or cannot be examined (a missing file: the size step or the read then
// says why). Looks at the file system only; opens nothing.
std::string not_regular_file_reason(const std::string& path);

// The first of `sources` (UTF-8 paths) that is the very file `target` names, or nullptr: the
// same file however it is reached (a symbolic link, a linked folder, a hard link, and on
// Windows another letter case where the file system ignores case), as the file system tells
// by the file's identity. Only existing files are compared; nothing is opened for reading.
const std::string* same_file_source(const std::vector<std::string>& sources, const std::filesystem::path& target);

}  // namespace vantorel
