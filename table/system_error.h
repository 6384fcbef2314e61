// A failure of the operating system in words a user reads: a Chinese sentence for the errors
// people meet (disk full, access denied, missing file, read-only file system, a loop of links),
// then the system's own text in brackets.
#pragma once

#include <string>
#include <system_error>

namespace vantorel {

// "磁盘空间不足（No space left on device）"; an error without a sentence of ours gives the
// system's text alone. A denied access always ends with the fixed English words
// "（Permission denied）", whatever the system's language, so that callers can tell it.
std::string system_error_text(const std::error_code& ec);

// True for a denied access: permissions, and on Windows a file held open by another program.
bool access_denied(const std::error_code& ec);

}  // namespace vantorel
