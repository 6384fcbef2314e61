// Fuzzes the delimited-text reader: the first byte picks separator, parser, decoding,
// header mode and lines to skip; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "table/readers.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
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
    std::size_t sum = 0;
    for (std::size_t row = 0; row < t.rows(); ++row)
        for (std::size_t c = 0; c < t.cols(); ++c) {
            CellView v = t.cell(row, c);
            if (v.kind == CellKind::Source) {
                if (v.text.empty()) std::abort();  // empty fields are missing
                sum += static_cast<unsigned char>(v.text.front()) + static_cast<unsigned char>(v.text.back());
            }
        }
    return sum == 1 ? 0 : 0;
}
