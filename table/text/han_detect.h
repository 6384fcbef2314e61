// Telling GB18030 from Big5, and Chinese from Japanese and Korean, in text that is not UTF-8.
//
// Big5 text is valid GB18030 byte for byte (and the reverse is often true), so validity alone
// cannot tell them apart. The guess decodes a bounded sample both ways through the code-page
// seam and counts how many characters fall among the most common ones of each script, against
// private-use and rare characters that a wrong reading produces. It needs nothing but the seam,
// so it behaves the same on every platform, and it says Big5 only when the evidence is strong:
// text of the mainland must never be read as Big5.
//
// Japanese (Shift-JIS, EUC-JP) and Korean (EUC-KR, Unified Hangul) text is mostly valid GB18030
// too. Unless the Chinese reading is plainly right, the sample is also read in those code pages
// and weighed the same way: kana and frequent kanji for Japanese, frequent Hangul syllables for
// Korean. A reading of another language is taken only when it is far better than the Chinese
// one; when it is only better, the text is said to look like that language and is not read.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel {

enum class HanGuess {
    Unsure,         // too little Chinese text to tell, or no clear winner
    Gb18030,        // simplified-script text in GBK/GB18030 (or not valid Big5 at all)
    Big5,           // traditional-script text in Big5, with strong evidence
    NotChinese,     // valid GB18030 by accident: Western text in a one-byte code page (Latin-1 ...)
    Big5Hkscs,      // Big5 with the Hong Kong supplement's characters (code page 951)
    Japanese,       // Japanese text in `codepage` (Shift-JIS or EUC-JP), with strong evidence
    Korean,         // Korean text (code page 949), with strong evidence
    LooksJapanese,  // reads better as Japanese than as Chinese, but not clearly enough
    LooksKorean,    // reads better as Korean than as Chinese, but not clearly enough
};

struct HanEvidence {
    HanGuess guess = HanGuess::Unsure;
    std::size_t sample_bytes = 0;  // bytes looked at, from the first non-ASCII byte on
    std::size_t chars = 0;         // multi-byte characters of the sample read as GB18030
    std::size_t gb_common = 0;     // of them among the most common simplified-script characters
    std::size_t gb_odd = 0;        // private-use or rare ones
    std::size_t two_byte = 0;      // two-byte characters as GB18030
    std::size_t ascii_trail = 0;   // of them with an ASCII second byte (the rare extension area)
    std::size_t western = 0;       // of them with an ASCII letter as second byte, touching another letter
    bool big5_valid = false;       // the sample is valid Big5 (code page 950)
    std::size_t big5_chars = 0;
    std::size_t big5_common = 0;   // among the most common traditional-script characters
    std::size_t big5_odd = 0;
    std::size_t hkscs_area = 0;    // two-byte characters that only Big5-HKSCS assigns (Big5 structure)
    // The other languages' readings, made only when the Chinese one is not plainly right.
    bool others_read = false;
    unsigned jp_codepage = 0;      // the better Japanese reading (932 or 20932); 0: none valid
    std::size_t jp_chars = 0, jp_good = 0, jp_odd = 0;  // good: kana and frequent kanji
    bool kr_valid = false;         // valid in code page 949
    std::size_t kr_chars = 0, kr_good = 0, kr_odd = 0;  // good: frequent Hangul syllables
    unsigned codepage = 0;         // the code page of the guess, 0 for Unsure and the refusals
};

// The sample is at most `window` bytes from the first byte above 0x7F, so the cost is bounded
// whatever the size of `bytes`. Text with no byte above 0x7F is Unsure. Text whose Chinese
// reading is plainly right (common characters, nothing odd) costs two readings of the sample,
// others up to six.
HanEvidence guess_han_codepage(std::string_view bytes, std::size_t window = 64 * 1024);

// True for one of the most common Chinese characters of either script (the guess's own lists).
bool common_chinese(char32_t cp);

}  // namespace vantorel
