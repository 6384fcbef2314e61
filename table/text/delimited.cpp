// The delimited-text reader: decoding, lines to skip, header row, and rows into the table.
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "table/text/decode.h"
#include "table/headers.h"
#include "table/heartbeat.h"
#include "table/readers.h"
#include "table/source_file.h"
#include "table/text/tokenizer.h"

namespace vantorel {

namespace {

// Number of LF bytes: a cheap upper-bound hint for the row count.
std::size_t count_lines(std::string_view buf, std::size_t start) {
    std::size_t n = 0;
    const char* p = buf.data() + start;
    const char* end = buf.data() + buf.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n + 1;
}

// The records of a read-only source, tokenized in a private window of it: the tokenizer may
// unescape quoted fields in place, which the source must never see. A record that reaches the
// end of a window (it may go on past it, or end in a CR whose LF comes next) is tokenized again
// at the start of the next window, and a window grows while one record does not fit in it. It
// gives what one Tokenizer over the whole source gives; field offsets count from data(), and
// record_start() from the source.
class WindowTokenizer {
public:
    WindowTokenizer(std::string_view src, std::size_t begin, char sep, bool flexible, std::size_t max_fields,
                    std::size_t window)
        : src_(src), sep_(sep), flexible_(flexible), max_fields_(max_fields),
          window_(std::max<std::size_t>(window, 1)) {
        fill(begin, 1);
    }

    TokStatus next(std::vector<Field>& fields) {
        for (;;) {
            const TokStatus s = tok_->next(fields);
            const bool last = base_ + buf_.size() == src_.size();
            if (last || s == TokStatus::End || tok_->remaining() != 0) return s;
            // The record (or the error) reached the end of the window: read it again from a
            // window that starts with it, twice as large when it already started this one.
            const std::size_t at = base_ + tok_->record_start();
            if (at == base_) window_ = window_ > src_.size() / 2 ? src_.size() : window_ * 2;
            fill(at, tok_->record_line());
        }
    }
    std::size_t record_line() const { return tok_->record_line(); }
    std::size_t record_start() const { return base_ + tok_->record_start(); }
    bool rewritten() const { return tok_->rewritten(); }
    bool too_wide() const { return tok_->too_wide(); }
    const std::string& message() const { return tok_->message(); }
    const char* data() const { return buf_.data(); }

private:
    void fill(std::size_t from, std::size_t line) {
        base_ = from;
        buf_.assign(src_.data() + from, std::min(window_, src_.size() - from));
        tok_.emplace(buf_.data(), 0, buf_.size(), sep_, flexible_, max_fields_, line);
    }

    std::string_view src_;
    char sep_;
    bool flexible_;
    std::size_t max_fields_;
    std::size_t window_;
    std::size_t base_ = 0;  // offset in src_ of buf_[0]
    std::string buf_;
    std::optional<Tokenizer> tok_;
};

// The record reader of tables over read-only sources (Table::push_reread_record).
void reread_record(const char* src, std::size_t begin, std::size_t end, char sep, std::string& scratch,
                   std::vector<Field>& fields) {
    scratch.assign(src + begin, end - begin);
    Tokenizer tok(scratch.data(), 0, scratch.size(), sep, /*flexible=*/true, std::numeric_limits<std::size_t>::max());
    if (tok.next(fields) != TokStatus::Record) fields.clear();
}

template <class Tok>
ReadResult read_records(Table& t, Tok& tok, std::size_t start, Separator sep, Parser parser, std::size_t skiprows,
                        HeaderMode header) {
    const std::string_view buf = t.source();
    const bool flexible = parser == Parser::Flexible;
    const bool has_header = header == HeaderMode::Infer;
    const bool in_place = !t.source_read_only();
    const char tok_sep = sep == Separator::Comma ? ',' : '\t';
    std::vector<Field> fields;
    fields.reserve(64);
    // A line wider than any table may be fails every attempt alike.
    auto failed = [&] { return tok.too_wide() ? ReadResult::fail_final(tok.message()) : ReadResult::fail(tok.message()); };

    // Lines to skip: every record counts, blank lines included.
    for (std::size_t i = 0; i < skiprows; ++i) {
        TokStatus s = tok.next(fields);
        if (s == TokStatus::Error) return failed();
        if (s == TokStatus::End)
            return ReadResult::fail("文件不足 " + std::to_string(skiprows + 1) + " 行：跳过 " +
                                    std::to_string(skiprows) + " 行后没有剩下的行");
    }

    // The first non-blank record fixes the columns.
    TokStatus s;
    do s = tok.next(fields);
    while (s == TokStatus::Record && Tokenizer::blank(fields));
    if (s == TokStatus::Error) return failed();
    if (s == TokStatus::End)
        return ReadResult::fail(skiprows ? "跳过 " + std::to_string(skiprows) + " 行后没有含文字的行"
                                         : "文件中没有含文字的行");

    const std::size_t budget = ReadLimits::cell_budget(buf.size());
    bool first_is_data = !has_header;
    {
        std::vector<std::string> names;
        names.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            names.push_back(has_header ? std::string(tok.data() + fields[i].offset, fields[i].length)
                                       : std::to_string(i));
        if (has_header) names = header_names(std::move(names));
        for (auto& n : names) t.add_column(std::move(n));
    }
    // A row keeps where its record starts, not its cells (table/table.h).
    t.keep_records(tok_sep);
    t.set_record_fields(t.cols());
    t.reserve_records(std::min(count_lines(buf, start), budget / std::max<std::size_t>(t.cols(), 1)));

    std::size_t width = t.cols();
    for (;;) {
        heartbeat();
        if (first_is_data) {
            first_is_data = false;
        } else {
            s = tok.next(fields);
            if (s == TokStatus::End) break;
            if (s == TokStatus::Error) return failed();
            if (Tokenizer::blank(fields)) continue;
        }
        if (fields.size() > width) {
            if (!flexible)
                return ReadResult::fail("第 " + std::to_string(tok.record_line()) + " 行应有 " +
                                        std::to_string(width) + " 个字段，实有 " + std::to_string(fields.size()) + " 个");
            while (t.cols() < fields.size()) t.add_column(extra_column_name(t.cols(), has_header));
            t.set_record_fields(t.cols());
            width = t.cols();
        }
        if ((t.rows() + 1) * width > budget)
            return ReadResult::fail("表格所需内存远超文件大小（" + std::to_string(t.rows() + 1) + " 行 × " +
                                    std::to_string(width) + " 列），请检查分隔符和换行符");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].length > Table::max_text_bytes)
                return ReadResult::fail("第 " + std::to_string(tok.record_line()) + " 行第 " + std::to_string(i + 1) +
                                        " 个字段长 " + std::to_string(fields[i].length) + " 字节，超过一个单元格的上限 " +
                                        std::to_string(Table::max_text_bytes) + " 字节");
        if (!tok.rewritten())
            t.push_record(tok.record_start());
        else if (in_place)
            t.push_rewritten_record(tok.record_start(), fields);
        else
            t.push_reread_record(tok.record_start(), reread_record);
    }
    return ReadResult{std::move(t), {}};
}

// The tokenizer over a table's source: in place, or through a window of a read-only source.
ReadResult read_decoded(Table& t, std::size_t start, Separator sep, Parser parser, std::size_t skiprows,
                        HeaderMode header, std::size_t window = ReadMemory{}.window) {
    const std::string_view buf = t.source();
    if (buf.size() >= std::numeric_limits<std::uint32_t>::max())
        return ReadResult::fail("解码后的文本超过 4 GiB，无法读取");
    const bool flexible = parser == Parser::Flexible;
    const char tok_sep = sep == Separator::Comma ? ',' : '\t';
    if (t.source_read_only()) {
        WindowTokenizer tok(buf, start, tok_sep, flexible, ReadLimits::max_columns, window);
        return read_records(t, tok, start, sep, parser, skiprows, header);
    }
    Tokenizer tok(t.source_data(), start, buf.size(), tok_sep, flexible, ReadLimits::max_columns);
    return read_records(t, tok, start, sep, parser, skiprows, header);
}

// Text converted from a mapped file: written into a temporary file that is mapped, so that it is
// no more the program's own memory than the file it came from; into memory when the disk has no
// room for it (a read that then holds more memory, never one that fails for want of disk).
class ConvertedText final : public TextSink {
public:
    void start(std::size_t expected) override {
        used_ = 0;
        quotes_ = false;
        std::string().swap(memory_);
        file_ = SourceBytes();
        std::string why;
        file_ = SourceBytes::temporary(expected, why);
        in_file_ = expected > 0 && file_.size() == expected;
        if (!in_file_) {
            file_ = SourceBytes();
            memory_.reserve(expected);
        }
    }
    void append(std::string_view utf8) override {
        quotes_ = quotes_ || std::memchr(utf8.data(), '"', utf8.size()) != nullptr;
        if (in_file_ && file_.size() - used_ < utf8.size()) grow(used_ + utf8.size());
        if (!in_file_) {
            memory_.append(utf8);
            return;
        }
        std::memcpy(file_.data() + used_, utf8.data(), utf8.size());
        used_ += utf8.size();
    }

    bool in_file() const { return in_file_; }
    bool quotes() const { return quotes_; }
    SourceBytes take_file() {
        file_.shrink(used_);
        return std::move(file_);
    }
    std::string take_memory() { return std::move(memory_); }

private:
    // More room than the estimate: a larger temporary file, or memory.
    void grow(std::size_t need) {
        std::string why;
        SourceBytes larger = SourceBytes::temporary(std::max(need, file_.size() * 2), why);
        if (larger.size() >= need) {
            std::memcpy(larger.data(), file_.data(), used_);
            file_ = std::move(larger);
            return;
        }
        memory_.reserve(need);
        memory_.assign(file_.data(), used_);
        file_ = SourceBytes();
        in_file_ = false;
    }

    SourceBytes file_;
    std::size_t used_ = 0;
    bool in_file_ = false;
    std::string memory_;
    bool quotes_ = false;
};

// What a sink holds once the whole text is in it.
template <class Text>
void keep(ConvertedText& sink, Text& text) {
    text.in_file = sink.in_file();
    if (text.in_file) text.file = sink.take_file();
    else text.memory = sink.take_memory();
}

constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// The binary-content reason decided by the first kHeadBytes of a larger file, or "".
std::string binary_head_reason(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};  // the whole read says why
    // Text has no NUL near its start: a glance at the first 4 KiB settles ordinary files.
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.size() < 4096 || std::memchr(head.data(), 0, head.size()) == nullptr) return {};
    head.resize(kHeadBytes + 1);
    in.read(head.data() + 4096, static_cast<std::streamsize>(head.size() - 4096));
    if (4096 + static_cast<std::size_t>(in.gcount()) <= kHeadBytes) return {};  // small: read whole as usual
    head.resize(kHeadBytes);
    return binary_content_reason(head);
}

// Runs a read; running out of memory or a library failure becomes a failed read.
template <class F>
ReadResult guarded(F&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return ReadResult::fail("内存不足，无法读取文件");
    } catch (const std::exception& e) {
        return ReadResult::fail(std::string("无法读取文件：") + e.what());
    }
}

}  // namespace

namespace {
// A table of names alone keeps no bytes: the names are copies, and a header line may be the
// whole file.
ReadResult without_bytes_when_empty(ReadResult r) {
    if (r.table && r.table->rows() == 0) r.table->drop_cells();
    return r;
}
}  // namespace

ReadResult read_delimited_bytes(std::string bytes, Separator sep, Parser parser, Decoding decoding,
                                std::size_t skiprows, HeaderMode header) {
    return without_bytes_when_empty(guarded([&] {
        if (std::string why = settled_reason(bytes); !why.empty()) return ReadResult::fail(why);
        if (decoding == Decoding::Utf16) {
            Decoded d = decode_utf16(bytes);
            if (d.ok) {
                Table t;
                t.buffer() = std::move(bytes);
                return read_decoded(t, d.start, sep, parser, skiprows, header);
            }
            if (!d.not_utf16) return ReadResult::fail(d.reason);
            // Not UTF-16 at all: say what the default decoding finds instead, so the reason of
            // the last attempt names the true fault.
            Decoded dd = decode_default(bytes);
            if (!dd.ok) return ReadResult::fail(dd.reason + "；也不是 UTF-16 文本");
            Table t;
            t.buffer() = std::move(bytes);
            ReadResult r = read_decoded(t, dd.start, sep, parser, skiprows, header);
            return ReadResult::fail(r.table ? d.reason : "文件不是 UTF-16 文本；按默认编码读取时：" + r.reason);
        }
        Decoded d = decode_default(bytes);
        if (!d.ok) return ReadResult::fail(d.reason);
        Table t;
        t.buffer() = std::move(bytes);
        return read_decoded(t, d.start, sep, parser, skiprows, header);
    }));
}

// ---- one file, many attempts ----------------------------------------------------------

DelimitedFile::DelimitedFile(std::filesystem::path path, std::size_t skiprows, HeaderMode header, ReadMemory memory)
    : path_(std::move(path)), skiprows_(skiprows), header_(header), memory_(memory) {}

bool DelimitedFile::load() {
    if (binary_) return false;
    if (held_) return true;
    // Binary content shows in the first 1 MiB: a large file of it is refused without being read whole.
    if (std::string why = binary_head_reason(path_); !why.empty()) {
        binary_ = true;
        failure_ = std::move(why);
        return false;
    }
    FileBytes f = read_or_map_file_bytes(path_, ReadLimits::max_file_bytes, memory_.map_from);
    if (!f.ok) {
        failure_ = std::move(f.reason);  // said by this attempt; the next one tries again
        return false;
    }
    bytes_ = std::move(f.bytes);
    held_ = true;
    checked_ = false;
    return true;
}

void DelimitedFile::lend(Text& text, Table& table) {
    if (text.in_file) table.hold_source(std::move(text.file));
    else table.buffer() = std::move(text.memory);
    text.held = false;
    text.lent = true;
    text.lent_at = table.source().data();
}

void DelimitedFile::take_back(Table& table) {
    // Bytes with a quote may have been unescaped in place: the next attempt reads the file (or
    // converts its text) again. A mapped file is never written.
    const char* at = table.source().data();
    for (Text* text : {&text_, &utf16_}) {
        if (!text->lent || text->held || at != text->lent_at) continue;
        text->lent = false;
        if (text->quotes) return;
        if (text->in_file) text->file = table.release_source();
        else text->memory = std::move(table.buffer());
        text->held = true;
        return;
    }
    if (quotes_ && !table.source_read_only()) return;
    if (table.holds_source()) {
        if (held_) return;
        SourceBytes b = table.release_source();
        if (b.file_view() && !b.read_only()) return;  // text an earlier attempt converted, not the file's bytes
        bytes_ = std::move(b);
        held_ = true;
    }
}

void DelimitedFile::give_back(Table&& table) {
    if (last_decoding_ == Decoding::Default && table.rows() == 0 && checked_ && !quotes_) {
        names_any_sep_ = table.cols() == 1 && !holds_separator(table.names()[0]);
        names_sep_ = last_sep_;
        names_alone_.emplace(std::move(table));
        return;
    }
    take_back(table);
}

bool DelimitedFile::bytes_as_text(std::string& text) {
    try {
        text.assign(bytes_.view());
    } catch (const std::bad_alloc&) {
        return false;
    }
    bytes_ = SourceBytes();  // a later attempt reads the file again
    held_ = false;
    return true;
}

ReadResult DelimitedFile::read(Separator sep, Parser parser, Decoding decoding) {
    // What is already known needs no bytes: text the default decoding refused is refused by
    // every separator and parser, and bytes that are not UTF-16 fail each UTF-16 attempt with
    // the reason of the default attempt of the same separator and parser.
    if (decoding == Decoding::Default) {
        for (const auto& [key, o] : outcomes_)
            if (o.kind == Outcome::DecodeFailed) return ReadResult::fail(o.reason);
    } else if (!utf16_reason_.empty()) {
        if (auto known = outcomes_.find({sep, parser}); known != outcomes_.end()) return not_utf16(known->second);
    }
    last_sep_ = sep;
    last_decoding_ = decoding;
    text_.lent = utf16_.lent = false;  // a table of an earlier attempt that was not given back keeps its text
    if (decoding == Decoding::Default && names_alone_ && (sep == names_sep_ || names_any_sep_)) {
        ReadResult r{std::move(*names_alone_), {}};
        names_alone_.reset();
        outcomes_.insert_or_assign({sep, parser}, Outcome{Outcome::Table, {}});
        return r;
    }
    if (decoding == Decoding::Default && text_.held) return read_default(sep, parser);  // needs no bytes
    if (decoding == Decoding::Utf16 && utf16_.held) return read_utf16(sep, parser);
    if (!load()) return ReadResult::fail(decoding == Decoding::Utf16 && binary_ ? failure_ + "；也不是 UTF-16 文本" : failure_);
    if (!settled_checked_) {  // an empty file, or a few bytes that cannot be judged: so says every attempt
        settled_ = settled_reason(bytes_);
        settled_checked_ = true;
    }
    if (!settled_.empty()) return ReadResult::fail(settled_);
    return decoding == Decoding::Utf16 ? read_utf16(sep, parser) : read_default(sep, parser);
}

ReadResult DelimitedFile::read_default(Separator sep, Parser parser) {
    if (!checked_) {
        utf8_start_ = utf8_text_start(bytes_);
        quotes_ = std::memchr(bytes_.data(), '"', bytes_.size()) != nullptr;
        checked_ = true;
    }
    Outcome outcome{Outcome::Table, {}};
    ReadResult r;
    if (utf8_start_ != std::string_view::npos) {
        // Plain UTF-8 is read where it lies: the table holds the file's bytes and its cells are
        // slices of them.
        r = guarded([&] {
            Table t;
            t.hold_source(std::move(bytes_));
            held_ = false;
            ReadResult rr = read_decoded(t, utf8_start_, sep, parser, skiprows_, header_, memory_.window);
            if (!rr.table) take_back(t);
            else if (rr.table->rows() == 0) {  // names alone: the bytes stay here, not in the table
                take_back(*rr.table);
                rr.table->drop_cells();
            }
            return rr;
        });
        if (!r.table) outcome = Outcome{Outcome::ReadFailed, r.reason};
    } else {
        // Text to convert is converted once: the attempts borrow the converted text as they
        // borrow plain bytes. A mapped file is converted in pieces, straight from its pages into
        // a temporary file; a file read into memory is copied into the decoder's buffer.
        if (!text_.held) {
            Decoded d;
            if (bytes_.read_only()) {
                ConvertedText sink;
                try {
                    d = decode_default_into(bytes_, sink, memory_.piece);
                } catch (const std::bad_alloc&) {
                    return ReadResult::fail("内存不足，无法读取文件");
                }
                if (d.ok) keep(sink, text_);
            } else {
                std::string text;
                if (!bytes_as_text(text)) return ReadResult::fail("内存不足，无法读取文件");
                d = decode_default(text);
                if (d.ok) {
                    text_.memory = std::move(text);
                    text_.in_file = false;
                }
            }
            if (!d.ok) {
                outcome = Outcome{Outcome::DecodeFailed, d.reason};
                outcomes_.insert_or_assign({sep, parser}, outcome);
                return ReadResult::fail(d.reason);
            }
            text_.start = d.start;
            text_.held = true;
            text_.quotes = quotes_;
        }
        r = read_text(text_, sep, parser);
        if (!r.table) outcome = Outcome{Outcome::ReadFailed, r.reason};
    }
    outcomes_.insert_or_assign({sep, parser}, std::move(outcome));
    return r;
}

ReadResult DelimitedFile::read_text(Text& text, Separator sep, Parser parser) {
    return guarded([&] {
        Table t;
        lend(text, t);
        ReadResult rr = read_decoded(t, text.start, sep, parser, skiprows_, header_);
        if (!rr.table) take_back(t);
        else if (rr.table->rows() == 0) {  // names alone: the text stays here, not in the table
            take_back(*rr.table);
            rr.table->drop_cells();
        }
        return rr;
    });
}

ReadResult DelimitedFile::read_utf16(Separator sep, Parser parser) {
    if (!utf16_failure_.empty()) return ReadResult::fail(utf16_failure_);
    if (utf16_.held) return read_text(utf16_, sep, parser);
    if (utf16_reason_.empty()) {
        const Decoded signs = utf16_signs(bytes_);
        if (signs.ok && !bytes_.read_only()) {  // may be UTF-16: decoded as always, from a copy of the bytes
            std::string text;
            if (!bytes_as_text(text)) return ReadResult::fail("内存不足，无法读取文件");
            return read_delimited_bytes(std::move(text), sep, parser, Decoding::Utf16, skiprows_, header_);
        }
        if (signs.ok) {  // a mapped file: converted once, in pieces, for every UTF-16 attempt
            ConvertedText sink;
            Decoded d;
            try {
                d = decode_utf16_into(bytes_, sink, memory_.piece);
            } catch (const std::bad_alloc&) {
                return ReadResult::fail("内存不足，无法读取文件");
            }
            if (!d.ok) {
                utf16_failure_ = d.reason;
                return ReadResult::fail(utf16_failure_);
            }
            keep(sink, utf16_);
            utf16_.start = d.start;
            utf16_.held = true;
            utf16_.quotes = sink.quotes();
            return read_text(utf16_, sep, parser);
        }
        utf16_reason_ = signs.reason;
    }
    // Not UTF-16 at all: the reason says what the default decoding finds, as learnt by the
    // attempt of the same separator and parser, or found now.
    auto known = outcomes_.find({sep, parser});
    if (known == outcomes_.end()) {
        ReadResult r = read_default(sep, parser);
        if (r.table) give_back(std::move(*r.table));
        known = outcomes_.find({sep, parser});
        if (known == outcomes_.end()) return ReadResult::fail(r.reason);  // the file could not be read
    }
    return not_utf16(known->second);
}

ReadResult DelimitedFile::not_utf16(const Outcome& o) const {
    switch (o.kind) {
        case Outcome::Table: return ReadResult::fail(utf16_reason_);
        case Outcome::DecodeFailed: return ReadResult::fail(o.reason + "；也不是 UTF-16 文本");
        case Outcome::ReadFailed: break;
    }
    return ReadResult::fail("文件不是 UTF-16 文本；按默认编码读取时：" + o.reason);
}

ReadResult read_delimited(const std::filesystem::path& path, Separator sep, Parser parser, Decoding decoding,
                          std::size_t skiprows, HeaderMode header, ReadMemory memory) {
    DelimitedFile file(path, skiprows, header, memory);
    return file.read(sep, parser, decoding);
}

}  // namespace vantorel
