// The delimited-text reader: decoding, lines to skip, header row, and rows into the table.
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "table/decode.h"
#include "table/headers.h"
#include "table/readers.h"
#include "table/source_file.h"
#include "table/tokenizer.h"

namespace vantorel {

namespace {

// Number of LF bytes: a cheap upper-bound hint for the row count.
std::size_t count_lines(std::string_view buf, std::size_t start) {
    // The final 1 counts a last line without a line end: "a\nb" gives 2. A text that ends in a
    // line end is counted one too high, which is harmless for a reservation.
    std::size_t n = 0;
    const char* p = buf.data() + start;
    const char* end = buf.data() + buf.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n + 1;
}

// The table must already hold its text, because the fields are offsets into t.source(). On success
// the table is moved into the result, so the caller's object must not be used afterwards.
ReadResult read_decoded(Table& t, std::size_t start, Separator sep, Parser parser, std::size_t skiprows,
                        HeaderMode header) {
    const std::string_view buf = t.source();
    // Past this check, each offset and length within the text fits in 32 bits.
    if (buf.size() >= std::numeric_limits<std::uint32_t>::max())
        return ReadResult::fail("the decoded text is larger than 4 GiB and cannot be read");
    const bool flexible = parser == Parser::Flexible;
    const bool has_header = header == HeaderMode::Infer;
    Tokenizer tok(t.source_data(), start, buf.size(), sep == Separator::Comma ? ',' : '\t', flexible,
                  ReadLimits::max_columns);
    std::vector<Field> fields;
    fields.reserve(64);
    auto failed = [&] { return ReadResult::fail(tok.message()); };

    // Lines to skip: every record counts, blank lines included.
    for (std::size_t i = 0; i < skiprows; ++i) {
        // Skipped lines go through the tokenizer too, so an error in one of them fails the read.
        // With skiprows 3 and two records, the third call meets the end and the message says fewer
        // than 4 lines; with exactly three, the loop passes and the search below reports that no
        // text is left.
        TokStatus s = tok.next(fields);
        if (s == TokStatus::Error) return failed();
        if (s == TokStatus::End)
            return ReadResult::fail("the file has fewer than " + std::to_string(skiprows + 1) +
                                    " lines, so no line is left after the " + std::to_string(skiprows) +
                                    " to skip");
    }

    // The first non-blank record fixes the columns.
    TokStatus s;
    // When the loop ends on a record, fields still holds it; it serves as the header or, without
    // one, is used again as the first data row.
    do s = tok.next(fields);
    while (s == TokStatus::Record && Tokenizer::blank(fields));
    if (s == TokStatus::Error) return failed();
    if (s == TokStatus::End)
        return ReadResult::fail(skiprows ? "no line with text is left after the " + std::to_string(skiprows) +
                                               " lines to skip"
                                         : "the file holds no line with text");

    // The budget limits rows times columns, and is taken from the size of the text so that a small
    // file cannot demand a huge table.
    const std::size_t budget = ReadLimits::cell_budget(buf.size());
    bool first_is_data = !has_header;
    {
        std::vector<std::string> names;
        names.reserve(fields.size());
        // Without a header the columns are named by position: "0", "1", "2".
        for (std::size_t i = 0; i < fields.size(); ++i)
            names.push_back(has_header ? std::string(buf, fields[i].offset, fields[i].length) : std::to_string(i));
        if (has_header) names = header_names(std::move(names));
        for (auto& n : names) t.add_column(std::move(n));
    }
    // Must follow the adding of columns, since the cap divides by their number. With a budget of
    // 1000 cells, 10 columns and 400 counted lines, 100 rows are reserved. The max keeps the
    // divisor above zero.
    t.reserve_rows(std::min(count_lines(buf, start), budget / std::max<std::size_t>(t.cols(), 1)));

    std::size_t width = t.cols();
    for (;;) {
        // On the first pass without a header the record is already in fields; calling next() here
        // would lose it.
        if (first_is_data) {
            first_is_data = false;
        } else {
            s = tok.next(fields);
            if (s == TokStatus::End) break;
            if (s == TokStatus::Error) return failed();
            if (Tokenizer::blank(fields)) continue;
        }
        // Only rows that are too wide matter here; a shorter row is accepted by both parsers. The
        // flexible parser adds the columns it lacks, and width must follow, as the budget check
        // uses it.
        if (fields.size() > width) {
            if (!flexible)
                return ReadResult::fail("Expected " + std::to_string(width) + " fields in line " +
                                        std::to_string(tok.record_line()) + ", saw " + std::to_string(fields.size()));
            while (t.cols() < fields.size()) t.add_column(extra_column_name(t.cols(), has_header));
            width = t.cols();
        }
        // Checked before the row is stored, and with the widened column count, because one wide
        // row enlarges all the earlier ones. With a budget of 100 and 10 columns, the tenth row
        // passes and the eleventh fails.
        if ((t.rows() + 1) * width > budget)
            return ReadResult::fail("the table would need more memory than the file justifies (" +
                                    std::to_string(t.rows() + 1) + " rows of " + std::to_string(width) +
                                    " columns); check the separator and line ends");
        // Empty fields are not pushed, nor are those missing from a short row, so finish_row has
        // to close the row whatever number of cells it received.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].length) t.push_source(i, fields[i].offset, fields[i].length);
        t.finish_row();
    }
    return ReadResult{std::move(t), {}};
}

// Runs a read; running out of memory or a library failure becomes a failed read.
template <class F>
ReadResult guarded(F&& read) {
    // bad_alloc derives from std::exception, so its handler has to come first to give its own
    // message.
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return ReadResult::fail("not enough memory to read the file");
    } catch (const std::exception& e) {
        return ReadResult::fail(std::string("the file cannot be read: ") + e.what());
    }
}

}  // namespace

ReadResult read_delimited_bytes(std::string bytes, Separator sep, Parser parser, Decoding decoding,
                                std::size_t skiprows, HeaderMode header) {
    return guarded([&] {
        // The decoder may replace bytes, so the move into the table comes after it, and d.start
        // refers to the decoded text. The table needs its buffer before read_decoded asks for the
        // source.
        Decoded d = decoding == Decoding::Utf16 ? decode_utf16(bytes) : decode_default(bytes);
        if (!d.ok) return ReadResult::fail(d.reason);
        Table t;
        t.buffer() = std::move(bytes);
        return read_decoded(t, d.start, sep, parser, skiprows, header);
    });
}

ReadResult read_delimited(const std::filesystem::path& path, Separator sep, Parser parser, Decoding decoding,
                          std::size_t skiprows, HeaderMode header) {
    FileBytes f = read_file_bytes(path, ReadLimits::max_file_bytes);
    if (!f.ok) return ReadResult::fail(f.reason);
    // Plain UTF-8 is read where it lies: the table keeps the file's bytes and its cells are
    // slices of them. Text to convert is copied once, into the decoder's buffer.
    if (decoding == Decoding::Default) {
        // The start is an offset, not a pointer, so it stays valid when the bytes move into the
        // table.
        if (const std::size_t start = utf8_text_start(f.bytes); start != std::string_view::npos)
            return guarded([&] {
                Table t;
                t.hold_source(std::move(f.bytes));
                return read_decoded(t, start, sep, parser, skiprows, header);
            });
    }
    std::string bytes;
    // This copy lies outside guarded(), so it needs its own handler for running out of memory.
    try {
        bytes.assign(f.bytes.view());
    } catch (const std::bad_alloc&) {
        return ReadResult::fail("not enough memory to read the file");
    }
    // Lets go of the file's bytes before the conversion, so that they are not held alongside the
    // copy and the decoder's output.
    f.bytes = SourceBytes();
    // Under the default decoding, the UTF-8 test runs again on the copy and fails again, which
    // leads on to the NUL check and GB18030.
    return read_delimited_bytes(std::move(bytes), sep, parser, decoding, skiprows, header);
}

}  // namespace vantorel
