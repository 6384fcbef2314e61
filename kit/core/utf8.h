// Small UTF-8 helpers shared by the kestrix text functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix {

// One step of UTF-8 decoding. On success `cp` is the code point and `len` its byte count.
// A byte that does not start a well-formed sequence gives ok == false and len == 1, so a
// caller can pass it on unchanged and go on with the next byte.
struct Utf8Step {
    char32_t cp = 0;
    std::size_t len = 1;
    bool ok = false;
};
Utf8Step utf8_next(std::string_view text, std::size_t pos);

void utf8_append(std::string& out, char32_t cp);

// Equal when letters A-Z and a-z are taken as the same (file endings, device names).
bool ascii_iequals(std::string_view a, std::string_view b);

// Unicode White_Space: ASCII blanks and controls \t \n \v \f \r, U+0085, no-break space,
// ogham space, U+2000..U+200A, line and paragraph separators, narrow no-break space,
// medium mathematical space and the ideographic space U+3000.
bool is_white_space(char32_t cp);

// `text` without the white space at its start (the rest unchanged).
std::string_view trim_white_left(std::string_view text);

}  // namespace kestrix
