// Fuzzes the delimited-text reader: the first byte picks separator, parser, decoding,
// header mode and lines to skip; the rest is the file. The same bytes also go through the
// tokenizer alone: every record it leaves unwritten must split again into the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "table/readers.h"
#include "table/text/tokenizer.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        const char sep = mode & 1 ? '\t' : ',';
        std::string work = bytes;
        Tokenizer tok(work.data(), 0, work.size(), sep, (mode & 2) != 0, 1000);
        const RecordSplitter split(sep);
        std::vector<Field> fields, again;
        while (tok.next(fields) == TokStatus::Record) {
            if (tok.rewritten()) continue;
            split.split(bytes.data(), tok.record_start(), bytes.size(), again);
            if (again.size() != fields.size()) std::abort();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (again[i].offset != fields[i].offset || again[i].length != fields[i].length ||
                    again[i].quoted != fields[i].quoted)
                    std::abort();
        }
    }
    ReadResult r = read_delimited_bytes(std::move(bytes), mode & 1 ? Separator::Tab : Separator::Comma,
                                        mode & 2 ? Parser::Flexible : Parser::Fast,
                                        mode & 4 ? Decoding::Utf16 : Decoding::Default, (mode >> 4) & 3,
                                        mode & 8 ? HeaderMode::None : HeaderMode::Infer);
    if (!r.table) {
        if (r.reason.empty()) std::abort();  // a failure always says why
        return 0;
    }
    const Table& t = *r.table;
    if (t.cols() == 0) std::abort();
    // Every cell through the row cursor (each record split again), and the same cell read
    // alone must agree with it.
    std::size_t sum = 0;
    RowCursor cur(t);
    for (std::size_t row = 0; row < t.rows(); ++row) {
        cur.seek(row);
        for (std::size_t c = 0; c < t.cols(); ++c) {
            const CellView v = cur.cell(c);
            const CellView one = t.cell(row, c);
            if (v.kind != one.kind || v.text != one.text) std::abort();
            if (v.kind == CellKind::Source) {
                if (v.text.empty()) std::abort();  // empty fields are missing
                sum += static_cast<unsigned char>(v.text.front()) + static_cast<unsigned char>(v.text.back());
            }
        }
    }
    return sum == 1 ? 0 : 0;
}
