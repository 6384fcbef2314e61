// table/text/: everything that turns a delimited file (csv, tsv, txt) into a table. Open
// delimited.cpp first: read_delimited and DelimitedFile (declared in table/readers.h) read a
// file once for all its attempts, decode it (decode.h: UTF-8, UTF-16, legacy Chinese text,
// with han_detect.h telling GB18030 from Big5 and charset.h the one seam to the platform's
// code pages, ICU or Windows), split it into records (tokenizer.h) and name the header
// (table/headers.h). Nothing here knows workbooks or writers.
//
// Decoding a whole source file into UTF-8, in one buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

struct Decoded {
    bool ok = false;
    std::size_t start = 0;   // first byte of the text in the buffer (after a byte-order mark)
    std::string reason;      // when !ok
    bool not_utf16 = false;  // when !ok from decode_utf16: no mark and no sign of UTF-16 at all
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

// The default decoding. Valid UTF-8 stays in place (a leading byte-order mark is skipped
// through `start`). Text after a GB18030 byte-order mark is GB18030. Anything else is legacy
// Chinese text: the system's code page where that is a Chinese, Japanese or Korean one, else
// GB18030, and Big5 where the bytes show it clearly; `buf` is then replaced by UTF-8. Fails,
// saying what is wrong and at which byte, on NUL bytes (UTF-16 or binary content), on bytes
// valid in no candidate, and on Western one-byte text that is valid GB18030 only by accident.
Decoded decode_default(std::string& buf);
// The reason to refuse `bytes` as binary content: NUL bytes without a UTF-16 byte-order mark
// and without the signs of UTF-16 that decode_utf16 looks for (in the first 1 MiB). Empty when
// that is not so. The first 1 MiB of a file decides it as the whole file would.
std::string binary_content_reason(std::string_view bytes);
// UTF-16: a byte-order mark sets the byte order; without one the bytes must show it (ASCII
// units, line breaks and tabs of one order only, units that read as text). `buf` is replaced by
// UTF-8. Fails on an odd byte count, an unpaired surrogate, a NUL or a noncharacter.
Decoded decode_utf16(std::string& buf);
// The reason that every decoding gives for `bytes`, or "" when each must look for itself: a
// file without text (no bytes, only a byte-order mark, only line ends) is empty; a few bytes
// without a byte-order mark that no decoding reads cannot be judged. Looks at the bytes up to
// the first one that is no line end, and converts nothing but files of a few bytes.
std::string settled_reason(std::string_view bytes);
// What decode_utf16 says of bytes without a byte-order mark or any sign of UTF-16 (not_utf16
// set), without converting them; ok when the bytes may be UTF-16 and need decode_utf16.
Decoded utf16_signs(std::string_view bytes);

}  // namespace vantorel
