// Decoding a whole source file into UTF-8, in one buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

struct Decoded {
    bool ok = false;
    std::size_t start = 0;  // first byte of the text in the buffer (after a byte-order mark)
    std::string reason;     // when !ok
};

// True when `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
// Pure ASCII runs are checked eight bytes at a time.
bool valid_utf8(std::string_view bytes);
// Offset of the first byte that breaks UTF-8, or bytes.size() when there is none.
std::size_t utf8_error_offset(std::string_view bytes);

// Appends code point `cp` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Where the text starts when `bytes` can be read in place as UTF-8 (after a byte-order
// mark), or npos when it cannot (not valid UTF-8, or holding a NUL byte).
std::size_t utf8_text_start(std::string_view bytes);

// The default decoding: valid UTF-8 stays in place (a leading byte-order mark is skipped
// through `start`); anything else is converted from GB18030, replacing `buf`. Text with a
// NUL byte fails: it is UTF-16 (or binary), and reading it as bytes would give garbage.
Decoded decode_default(std::string& buf);
// UTF-16 with a byte-order mark, or little-endian without one; `buf` is replaced by UTF-8.
// An odd byte count or an unpaired surrogate fails.
Decoded decode_utf16(std::string& buf);
// GB18030 to UTF-8 (through ICU). Fails on a byte sequence that is not GB18030.
Decoded decode_gb18030(std::string& buf);

}  // namespace vantorel
