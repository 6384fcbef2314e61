#include "table/record.h"

#include <cstring>

namespace vantorel {

void RecordSplitter::split(const char* d, std::size_t pos, std::size_t end, std::vector<Field>& fields) const {
    // The record holds no doubled quote and no text after a closing quote: a quoted field is
    // the text up to the next quote (or, as the flexible parser reads an unclosed quote, up to
    // the end), and the byte after a closing quote is a separator or a line end.
    fields.clear();
    const char sep = sep_;
    for (;;) {
        std::size_t start, stop, next;
        bool quoted = false, plain = false;
        if (pos < end && d[pos] == '"') {
            quoted = true;
            start = pos + 1;
            const void* q = std::memchr(d + start, '"', end - start);
            stop = q ? static_cast<std::size_t>(static_cast<const char*>(q) - d) : end;
            next = q ? stop + 1 : end;
        } else {
            start = next = pos;
            plain = true;
            for (;;) {
                next = special_.find(d, next, end);
                if (next >= end || d[next] != '"') break;
                plain = false;  // a quote inside an unquoted field is kept as it stands
                ++next;
            }
            stop = next;
        }
        fields.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop - start), quoted, plain});
        if (next >= end || d[next] != sep) return;  // a line end or the end of the data
        pos = next + 1;
    }
}

}  // namespace vantorel
