#include "table/text/tokenizer.h"

#include <cstring>

namespace vantorel {

void Tokenizer::end_line() {
    if (d_[pos_] == '\r') {
        ++pos_;
        if (pos_ < end_ && d_[pos_] == '\n') ++pos_;
    } else {
        ++pos_;
    }
    ++line_;
}

bool Tokenizer::too_many_fields() {
    message_ = "第 " + std::to_string(record_line_) + " 行的字段超过 " + std::to_string(max_fields_) + " 个，请检查分隔符";
    return false;
}

inline bool Tokenizer::push(std::vector<Field>& fields, std::size_t offset, std::size_t length, bool quoted) {
    if (fields.size() >= max_fields_) return too_many_fields();
    fields.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), quoted});
    return true;
}

TokStatus Tokenizer::next(std::vector<Field>& fields) {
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
                    ++pos_;
                    start = w = pos_;
                    st = State::Quoted;
                } else {
                    start = pos_;
                    st = State::Unquoted;
                }
                break;
            }
            case State::Unquoted: {
                pos_ = special_.find(d_, pos_, end_);
                if (pos_ >= end_) break;
                const char c = d_[pos_];
                if (!push(fields, start, pos_ - start, false)) return TokStatus::Error;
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
                for (std::size_t i = pos_; i < stop; ++i) {
                    const char c = d_[i];
                    if (c == '\n' || (c == '\r' && (i + 1 >= end_ || d_[i + 1] != '\n'))) ++line_;
                }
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
                    if (!push(fields, start, w - start, true)) return TokStatus::Error;
                    if (c == sep) {
                        ++pos_;
                        st = State::FieldStart;
                    } else {
                        end_line();
                        return TokStatus::Record;
                    }
                } else {
                    rewritten_ = true;
                    st = State::QuotedTail;
                }
                break;
            }
            case State::QuotedTail: {  // text after a closing quote, kept as it stands; quotes ordinary
                const char c = d_[pos_];
                if (c == sep || c == '\n' || c == '\r') {
                    if (!push(fields, start, w - start, true)) return TokStatus::Error;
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
        case State::FieldStart: if (!push(fields, pos_, 0, false)) return TokStatus::Error; break;  // after a trailing separator
        case State::Unquoted: if (!push(fields, start, pos_ - start, false)) return TokStatus::Error; break;
        case State::Quoted:
            if (!flexible_) {
                message_ = "引号字段没有闭合：它从第 " + std::to_string(record_line_) + " 行或其后开始，一直到文件末尾";
                return TokStatus::Error;
            }
            if (!push(fields, start, w - start, true)) return TokStatus::Error;
            break;
        case State::QuoteInQuoted:
        case State::QuotedTail: if (!push(fields, start, w - start, true)) return TokStatus::Error; break;
    }
    return TokStatus::Record;
}

}  // namespace vantorel
