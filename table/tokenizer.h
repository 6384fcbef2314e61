// The byte tokenizer of delimited text: an explicit state machine over one buffer.
//
// It knows bytes only: a separator byte, the double quote and the line ends LF, CRLF and CR.
// Decoding, header names and the table are a layer above it. Quoted fields are unescaped in
// place (a doubled quote becomes one), so every field is a slice of the same buffer; the
// buffer must outlive the fields. No allocation happens per field: the caller's field list
// is cleared and reused for every record.
//
// Most records are left as they were: only a doubled quote or text after a closing quote
// makes the tokenizer write into the buffer (rewritten()). A record it left as it was can be
// split again later, without writing, by split_record, which gives the very same fields.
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

enum class TokStatus { Record, End, Error };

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

class Tokenizer {
public:
    // Tokenizes data[begin, end), end below 4 GiB. A quote inside an unquoted field and text
    // after a closing quote are kept as they stand ("ab"c gives abc). `flexible` lets an
    // unclosed quote run to the end of the data as text; otherwise it is an error. A record of
    // more than `max_fields` fields is an error.
    Tokenizer(char* data, std::size_t begin, std::size_t end, char separator, bool flexible, std::size_t max_fields)
        : d_(data), pos_(begin), end_(end), sep_(separator), flexible_(flexible), max_fields_(max_fields),
          special_(separator, '\n', '\r', '\n') {}

    // Reads the next record into `fields`. Record: `fields` holds its fields (at least one).
    // End: no data left. Error: message() says what and where; the tokenizer stays there.
    TokStatus next(std::vector<Field>& fields);

    // 1-based line on which the last record started.
    std::size_t record_line() const { return record_line_; }
    // Offset of the first byte of the last record.
    std::size_t record_start() const { return record_start_; }
    // True when the last record was written into (a quoted field unescaped), so that its bytes
    // no longer split into its fields.
    bool rewritten() const { return rewritten_; }
    // True when the last record was an empty line (one unquoted empty field).
    static bool blank(const std::vector<Field>& fields) {
        return fields.size() == 1 && !fields[0].quoted && fields[0].length == 0;
    }
    const std::string& message() const { return message_; }
    // Bytes still to tokenize.
    std::size_t remaining() const { return end_ - pos_; }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, QuotedTail };
    void end_line();  // consumes LF, CRLF or CR at pos_
    bool push(std::vector<Field>& fields, std::size_t offset, std::size_t length, bool quoted);
    bool too_many_fields();  // sets the message; false

    char* d_;
    std::size_t pos_;
    std::size_t end_;
    char sep_;
    bool flexible_;
    std::size_t max_fields_;
    ByteScan special_;  // bytes that end an unquoted run: separator, CR, LF
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
    std::size_t record_start_ = 0;
    bool rewritten_ = false;
    std::string message_;
};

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
