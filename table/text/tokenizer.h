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
// split again later, without writing, by RecordSplitter (table/record.h), which gives the very
// same fields.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/record.h"

namespace vantorel {

enum class TokStatus { Record, End, Error };

class Tokenizer {
public:
    // Tokenizes data[begin, end), end below 4 GiB. A quote inside an unquoted field and text
    // after a closing quote are kept as they stand ("ab"c gives abc). An unclosed quote is an
    // error that names the line where it opened; `flexible` lets one that opened on the last
    // line run to the end of the data as text (one that would take the lines after it into a
    // single field stays an error). A record of more than `max_fields` fields is an error that
    // names how many it has (too_wide()). `first_line` is the line number of data[begin].
    Tokenizer(char* data, std::size_t begin, std::size_t end, char separator, bool flexible, std::size_t max_fields,
              std::size_t first_line = 1)
        : d_(data), pos_(begin), end_(end), sep_(separator), flexible_(flexible), max_fields_(max_fields),
          special_(separator, '\n', '\r', '\n'), line_(first_line) {}

    // The buffer that fields' offsets count from.
    const char* data() const { return d_; }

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
    // True when the error is a record of more than `max_fields` fields.
    bool too_wide() const { return too_wide_; }
    // Bytes still to tokenize.
    std::size_t remaining() const { return end_ - pos_; }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, QuotedTail };
    TokStatus record(std::vector<Field>& fields);
    void end_line();  // consumes LF, CRLF or CR at pos_
    // Fields past `max_fields` are counted, not kept, so that the error can say how many there are.
    void push(std::vector<Field>& fields, std::size_t offset, std::size_t length, bool quoted) {
        if (fields.size() >= max_fields_) [[unlikely]] {
            ++extra_fields_;
            return;
        }
        fields.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), quoted});
    }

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
    std::size_t quote_line_ = 0;    // line on which the last quoted field opened
    std::size_t extra_fields_ = 0;  // fields of the record past max_fields_
    bool rewritten_ = false;
    bool too_wide_ = false;
    std::string message_;
};

}  // namespace vantorel
