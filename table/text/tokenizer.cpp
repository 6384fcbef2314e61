/*
 * Cuts one record per call off the front of the buffer. next() runs record(), then turns a record
 * that overflowed the field limit into an error. record() loops over states that share the read
 * position pos_, while start and w bound the current field's text until push() stores it as a
 * slice. Lines are counted by end_line() between records and by the Quoted state inside them, and
 * both must count CRLF once for the line numbers in messages to hold.
 */
#include "table/text/tokenizer.h"

#include <cstring>

namespace vantorel {

// Expects pos_ on a CR or LF, since the last branch takes whatever byte is there. The bound test
// matters when a CR ends the data.
void Tokenizer::end_line() {
    if (d_[pos_] == '\r') {
        ++pos_;
        if (pos_ < end_ && d_[pos_] == '\n') ++pos_;
    } else {
        ++pos_;
    }
    ++line_;
}

namespace {

// True when text[begin, end) holds a line break with more text after it: a quote left open
// there has taken whole lines into its field.
bool spans_lines(const char* text, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && text[i] != '\n' && text[i] != '\r') ++i;
    // Only a byte that is not a break counts as more text: a quote left open before "a\n" gives
    // false, before "a\n\nb" true.
    for (; i < end; ++i)
        if (text[i] != '\n' && text[i] != '\r') return true;
    return false;
}

}  // namespace

TokStatus Tokenizer::next(std::vector<Field>& fields) {
    const TokStatus s = record(fields);
    // Once too_wide_ is set, later calls pass on the Error that record() returns for the kept
    // message.
    if (extra_fields_ == 0 || too_wide_) [[likely]] return s;
    too_wide_ = true;
    message_ = "第 " + std::to_string(record_line_) + " 行有 " + std::to_string(fields.size() + extra_fields_) +
               " 个字段，超过了一行最多 " + std::to_string(max_fields_) + " 个字段的上限，无法读取";
    fields.clear();
    return TokStatus::Error;
}

TokStatus Tokenizer::record(std::vector<Field>& fields) {
    fields.clear();
    if (!message_.empty()) return TokStatus::Error;
    if (pos_ >= end_) return TokStatus::End;
    record_line_ = line_;
    record_start_ = pos_;
    rewritten_ = false;

    State st = State::FieldStart;
    std::size_t start = pos_;  // first byte of the field's text
    std::size_t w = pos_;      // write cursor of a quoted field's unescaped text
    const char sep = sep_;

    while (pos_ < end_) {
        switch (st) {
            case State::FieldStart: {
                if (d_[pos_] == '"') {
                    quote_line_ = line_;
                    ++pos_;
                    start = w = pos_;
                    st = State::Quoted;
                } else {
                    // The byte is not consumed, as it may itself be a separator or line break; the
                    // Unquoted state then pushes an empty field.
                    start = pos_;
                    st = State::Unquoted;
                }
                break;
            }
            case State::Unquoted: {
                pos_ = special_.find(d_, pos_, end_);
                if (pos_ >= end_) break;
                const char c = d_[pos_];
                push(fields, start, pos_ - start, false);
                if (c == sep) {
                    ++pos_;
                    st = State::FieldStart;
                    break;
                }
                end_line();
                return TokStatus::Record;
            }
            case State::Quoted: {
                // Up to the next quote in one step; line breaks inside are counted.
                const void* q = std::memchr(d_ + pos_, '"', end_ - pos_);
                const std::size_t stop = q ? static_cast<std::size_t>(static_cast<const char*>(q) - d_) : end_;
                // Runs before the memmove, which can overwrite these bytes. CRLF adds one line,
                // through its LF.
                for (std::size_t i = pos_; i < stop; ++i) {
                    const char c = d_[i];
                    if (c == '\n' || (c == '\r' && (i + 1 >= end_ || d_[i + 1] != '\n'))) ++line_;
                }
                // w falls behind pos_ once a doubled quote is folded. With "a""b" at offset 0, the
                // kept quote lands at 2, b moves from 4 to 3, and the field is offset 1, length 3.
                if (w != pos_) std::memmove(d_ + w, d_ + pos_, stop - pos_);
                w += stop - pos_;
                pos_ = stop;
                if (pos_ >= end_) break;
                ++pos_;
                st = State::QuoteInQuoted;
                break;
            }
            case State::QuoteInQuoted: {
                const char c = d_[pos_];
                if (c == '"') {
                    rewritten_ = true;
                    d_[w++] = '"';
                    ++pos_;
                    st = State::Quoted;
                } else if (c == sep || c == '\n' || c == '\r') {
                    push(fields, start, w - start, true);
                    if (c == sep) {
                        ++pos_;
                        st = State::FieldStart;
                    } else {
                        end_line();
                        return TokStatus::Record;
                    }
                } else {
                    // pos_ stays put so that QuotedTail copies this byte itself: in "ab"c, c moves
                    // from 4 to 3, over the closing quote.
                    rewritten_ = true;
                    st = State::QuotedTail;
                }
                break;
            }
            case State::QuotedTail: {  // text after a closing quote, kept as it stands; quotes ordinary
                const char c = d_[pos_];
                if (c == sep || c == '\n' || c == '\r') {
                    push(fields, start, w - start, true);
                    if (c == sep) {
                        ++pos_;
                        st = State::FieldStart;
                    } else {
                        end_line();
                        return TokStatus::Record;
                    }
                } else {
                    d_[w++] = c;
                    ++pos_;
                }
                break;
            }
        }
    }

    // The data ended inside the record.
    switch (st) {
        case State::FieldStart: push(fields, pos_, 0, false); break;  // after a trailing separator
        case State::Unquoted: push(fields, start, pos_ - start, false); break;
        case State::Quoted:
            // With flexible_, a final "abc without its closing quote gives abc.
            if (!flexible_ || spans_lines(d_, start, w)) {
                message_ = "第 " + std::to_string(quote_line_) + " 行的引号没有闭合";
                fields.clear();
                return TokStatus::Error;
            }
            push(fields, start, w - start, true);
            break;
        case State::QuoteInQuoted:
        case State::QuotedTail: push(fields, start, w - start, true); break;
    }
    // A last record needs no line break; the next call finds pos_ at end_ and returns End.
    return TokStatus::Record;
}

}  // namespace vantorel
