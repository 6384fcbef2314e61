// Legacy code pages to UTF-8: the one seam between the readers and the platform's converters.
//
// Code pages are named by their Windows numbers: 54936 (GB18030), 936 (GBK), 950 (Big5),
// 932 (Shift-JIS), 20932 (EUC-JP), 949 (Korean: EUC-KR and its Unified Hangul extension),
// 1252 (Western) ... On Linux ICU serves them; on Windows the system's own converters do.
// Big5-HKSCS has no Windows code page: it goes by 951, the number its Hong Kong supplement
// took, and only ICU converts it. Readers call only what is declared here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::charset {

constexpr unsigned kGb18030 = 54936;
constexpr unsigned kGbk = 936;
constexpr unsigned kBig5 = 950;
constexpr unsigned kBig5Hkscs = 951;
constexpr unsigned kShiftJis = 932;
constexpr unsigned kEucJp = 20932;
constexpr unsigned kKorean = 949;

struct Converted {
    bool ok = false;
    // When !ok: offset of the first byte that is not valid in the code page; in.size() when
    // the text ends inside an incomplete sequence.
    std::size_t bad_at = 0;
    bool unavailable = false;  // when !ok: this platform has no converter for the code page (or,
                               // for GB18030 served through GBK, for the sequence at bad_at)
};

// Converts all of `in` from code page `codepage` and appends the UTF-8 text to `out`.
// Strict: a byte sequence that is not valid in the code page fails the whole conversion
// (nothing is replaced by U+FFFD); `out` then holds an unspecified prefix.
Converted to_utf8(unsigned codepage, std::string_view in, std::string& out);

// True when this platform can convert `codepage`.
bool available(unsigned codepage);

// The system's ANSI code page (GetACP on Windows); 0 where the system has none (Linux, where
// text is UTF-8).
unsigned system_codepage();

}  // namespace vantorel::charset
