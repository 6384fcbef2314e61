// table/text/: everything that turns a delimited file (csv, tsv, txt) into a table. Open
// delimited.cpp first: read_delimited and DelimitedFile (declared in table/readers.h) read a
// file once for all its attempts, decode it (decode.h: UTF-8, UTF-16, legacy Chinese text,
// with han_detect.h telling GB18030 from Big5 and charset.h the one seam to the platform's
// code pages, ICU or Windows), split it into records (tokenizer.h) and name the header
// (table/headers.h). Nothing here knows workbooks or writers.
//
// Decoding a whole source file into UTF-8: in one buffer, or piece by piece from a mapped file.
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
// Where text converted piece by piece goes, when it is not kept in a std::string: a file the
// system may write out (a mapped temporary file), or memory when there is no room on the disk.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Drops what was written; about `expected` bytes will follow (an estimate, not a limit).
    virtual void start(std::size_t expected) = 0;
    // Appends the UTF-8 of one piece. Throws std::bad_alloc when there is no room at all.
    virtual void append(std::string_view utf8) = 0;
};

// decode_default for bytes that must stay where they are (a mapped file larger than the memory
// budget): the same decision and the same reasons, byte numbers counting from the file's start,
// but the text is converted in pieces of about `piece` bytes, straight from `bytes` into
// `out`, each cut where no character can be split. The UTF-8 text in `out` starts at the
// result's `start`. 7-bit text with escape sequences or shifts (ISO-2022, HZ), rare and
// stateful, is converted whole in memory, as decode_default does.
Decoded decode_default_into(std::string_view bytes, TextSink& out, std::size_t piece);
// decode_utf16 for bytes that stay where they are, converted in pieces into `out` as above.
Decoded decode_utf16_into(std::string_view bytes, TextSink& out, std::size_t piece);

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
