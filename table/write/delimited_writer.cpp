// The delimited writer: csv and txt.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "table/heartbeat.h"
#include "table/write/blocks.h"
#include "table/write/writers.h"

namespace vantorel::write_detail {

namespace {

class FieldWriter {
public:
    FieldWriter(TextBlock& out, char sep) : out_(out), sep_(sep) {
        special_[static_cast<unsigned char>(sep)] = true;
        special_[static_cast<unsigned char>('"')] = true;
        special_[static_cast<unsigned char>('\r')] = true;
        special_[static_cast<unsigned char>('\n')] = true;
    }

    // The field is copied (and quoted when needed, doubling its quotes) straight into the block.
    void field(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        std::size_t room = 2 * n + 2;
        if (n > (std::size_t{1} << 16)) {  // a long text: room for exactly what it needs
            room = n + 2;
            for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '"', n - (q - p)))); ++q) ++room;
        }
        out_.ensure(room);
        char* o = out_.tail();
        std::size_t i = 0;
        while (i < n && !special_[static_cast<unsigned char>(p[i])]) o[i] = p[i], ++i;
        if (i == n) {
            out_.commit(n);
            return;
        }
        char* w = o;
        *w++ = '"';
        for (std::size_t k = 0; k < n; ++k) {
            *w++ = p[k];
            if (p[k] == '"') *w++ = '"';
        }
        *w++ = '"';
        out_.commit(static_cast<std::size_t>(w - o));
    }
    // A text known to need no quotes, copied as it is.
    void plain(std::string_view s) { out_.put(s.data(), s.size()); }
    void sep() { out_.put(sep_); }
    void end_line() { out_.put("\r\n", 2); }
    bool needs_quotes(std::string_view s) const {
        for (const char ch : s)
            if (special_[static_cast<unsigned char>(ch)]) return true;
        return false;
    }

private:
    TextBlock& out_;
    char sep_;
    bool special_[256] = {};
};

// The rows of `spans` as delimited text.
TextBlock format_rows(const std::vector<RowSpan>& spans, const std::vector<OutColumn>& columns, char sep,
                      TextBlock block) {
    const std::size_t ncols = columns.size();
    block.clear();
    FieldWriter w(block, sep);
    char scratch[kTextFormMax];
    for (const RowSpan& span : spans) {
        const OutPart& part = *span.part;
        RowCursor row(*span.table);
        // Fields that the source held unquoted with this very separator need no quotes here.
        const bool same_sep = span.table->has_records() && span.table->record_separator() == sep;
        for (std::size_t r = span.begin; r < span.end; ++r) {
            heartbeat();
            row.seek(r - span.offset);
            for (std::size_t c = 0; c < ncols; ++c) {
                if (c) w.sep();
                const std::int32_t pc = part.cols[c];
                if (pc < 0) continue;
                const CellView v = row.cell(static_cast<std::size_t>(pc));
                if (same_sep && row.plain(static_cast<std::size_t>(pc)))
                    w.plain(v.text);
                else if (columns[c].form == CellForm::AsText)
                    w.field(typed_text_form(v, scratch));
                else
                    w.field(text_form(v, scratch));
            }
            w.end_line();
        }
    }
    return block;
}

}  // namespace

WriteResult write_delimited(const WritePlan& plan, char sep, bool bom, Output& out_file) {
    int err = 0;
    auto emit = [&](const TextBlock& b) {
        if (!err && b.size() && std::fwrite(b.data(), 1, b.size(), out_file.file()) != b.size()) err = errno ? errno : EIO;
    };
    const std::size_t ncols = plan.columns.size();
    {
        TextBlock head;
        FieldWriter w(head, sep);
        if (bom) head.put("\xEF\xBB\xBF", 3);
        // A long name (a header line can be the whole file) is written where it lies, in
        // pieces, never copied whole into the block.
        constexpr std::size_t kLongName = std::size_t{1} << 20;
        auto emit_raw = [&](const char* p, std::size_t n) {
            if (!err && n && std::fwrite(p, 1, n, out_file.file()) != n) err = errno ? errno : EIO;
        };
        for (std::size_t c = 0; c < ncols; ++c) {
            if (c) w.sep();
            const std::string_view name = plan.columns[c].name;
            if (name.size() < kLongName) {
                w.field(name);
                if (head.size() >= kLongName) {  // many names: the line goes out in pieces
                    emit(head);
                    head.clear();
                }
                continue;
            }
            emit(head);
            head.clear();
            if (!w.needs_quotes(name)) {
                emit_raw(name.data(), name.size());
                continue;
            }
            emit_raw("\"", 1);
            for (std::size_t pos = 0; pos < name.size();) {  // each quote doubled
                const std::size_t q = name.find('"', pos);
                const std::size_t end = q == std::string_view::npos ? name.size() : q + 1;
                emit_raw(name.data() + pos, end - pos);
                if (q != std::string_view::npos) emit_raw("\"", 1);
                pos = end;
            }
            emit_raw("\"", 1);
        }
        w.end_line();
        emit(head);
    }

    // Rows are formatted in blocks on worker threads, a block of about kBlockRows rows.
    constexpr std::size_t kBlockRows = 8192;
    std::vector<std::vector<RowSpan>> spans = cut_blocks(plan, kBlockRows);
    PartTables tables;
    const BlocksEnd end = err ? BlocksEnd::Stopped : ordered_blocks<TextBlock>(
        spans, tables,
        [&plan, sep](const std::vector<RowSpan>& block_spans, TextBlock reuse) {
            return format_rows(block_spans, plan.columns, sep, std::move(reuse));
        },
        [&](const TextBlock& block) {
            emit(block);
            return !err;
        });
    if (end == BlocksEnd::RereadFailed) return failure(tables.error());
    if (err) return out_file.write_failure(std::error_code(err, std::generic_category()));
    return out_file.finish();
}

}  // namespace vantorel::write_detail
