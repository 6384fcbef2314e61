// The check on a source path before anything is read: only a regular file (or a link to one)
// can be read. A folder, a named pipe (reading it would wait for a writer without end), a
// device (/dev/zero never ends) or a socket is refused by name instead.
#pragma once

#include <string>

namespace vantorel {

// The Chinese reason why `path` (UTF-8) is not a file that can be read, or the empty text when
// it is a regular file or cannot be examined (a missing file: the size step or the read then
// says why). Looks at the file system only; opens nothing.
std::string not_regular_file_reason(const std::string& path);

}  // namespace vantorel
