// A record's fields: where each field of a delimited record lies in its buffer, and the
// splitter that finds them again in a record that the tokenizer (table/text/tokenizer.h) left
// as it was. The row cursor of a delimited table splits its rows with it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VANTOREL_SCAN_SSE2 1
#endif

namespace vantorel {

// A field's text: buffer[offset, offset + length). Buffers are below 4 GiB.
struct Field {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool quoted = false;
    // Set by RecordSplitter only: an unquoted field without a quote, so its bytes hold none of
    // the separator, CR, LF and the double quote.
    bool plain = false;
};

// Finds the first of up to four bytes in a run of text, sixteen bytes at a time where the
// processor allows. Repeat a byte to look for fewer.
class ByteScan {
public:
    ByteScan(char a, char b, char c, char d) {
        for (char x : {a, b, c, d}) at_[static_cast<unsigned char>(x)] = true;
#ifdef VANTOREL_SCAN_SSE2
        a_ = _mm_set1_epi8(a);
        b_ = _mm_set1_epi8(b);
        c_ = _mm_set1_epi8(c);
        d_ = _mm_set1_epi8(d);
#endif
    }
    // Index of the first byte of data[pos, end) that is one of the four, or `end`.
    std::size_t find(const char* data, std::size_t pos, std::size_t end) const {
#ifdef VANTOREL_SCAN_SSE2
        while (end - pos >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a_), _mm_cmpeq_epi8(v, b_)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, c_), _mm_cmpeq_epi8(v, d_)));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
            if (bits) return pos + static_cast<std::size_t>(std::countr_zero(bits));
            pos += 16;
        }
#endif
        while (pos < end && !at_[static_cast<unsigned char>(data[pos])]) ++pos;
        return pos;
    }

private:
    bool at_[256] = {};
#ifdef VANTOREL_SCAN_SSE2
    __m128i a_, b_, c_, d_;
#endif
};

// True when `text` holds a comma or a tab, the two separators the readers try.
inline bool holds_separator(std::string_view text) {
    static const ByteScan scan(',', '\t', ',', '\t');
    return scan.find(text.data(), 0, text.size()) != text.size();
}

// Splits again, without writing, records that the tokenizer read with the same separator
// and left as they were (not rewritten()): it gives the very fields the tokenizer gave.
class RecordSplitter {
public:
    explicit RecordSplitter(char separator) : sep_(separator), special_(separator, '\n', '\r', '"') {}
    // The fields of the record that starts at data[begin] (data ends at `end`); `fields` is
    // cleared first.
    void split(const char* data, std::size_t begin, std::size_t end, std::vector<Field>& fields) const;

    char separator() const { return sep_; }

private:
    char sep_;
    ByteScan special_;  // bytes that end an unquoted run, and the quote that makes it not plain
};

}  // namespace vantorel
