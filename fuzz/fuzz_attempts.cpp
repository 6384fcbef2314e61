// Fuzzes the reading of one delimited file by every attempt in turn (separators, parsers,
// decodings): the file is read once and its bytes lent from attempt to attempt, and every
// attempt must give exactly what a fresh read of the bytes gives, table or reason. The first
// byte says which attempts' tables are given back (as the separator check does), the lines
// to skip and whether the file is mapped (tokenized in windows of a few bytes and its text
// converted in pieces of a few bytes, as a file over the memory budget is); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "merge/read.h"
#include "table/readers.h"

using namespace vantorel;

namespace {

std::string outcome(const ReadResult& r) {
    if (!r.table) {
        if (r.reason.empty()) std::abort();
        return "FAIL:" + r.reason;
    }
    const Table& t = *r.table;
    std::string out;
    for (const auto& n : t.names()) out += n + '\x1f';
    out += '\n';
    RowCursor cur(t);
    for (std::size_t row = 0; row < t.rows(); ++row) {
        cur.seek(row);
        for (std::size_t c = 0; c < t.cols(); ++c) {
            const CellView v = cur.cell(c);
            out += static_cast<char>('0' + static_cast<int>(v.kind));
            out += v.text;
            out += '\x1f';
        }
        out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vantorel-fuzz-attempts-" + std::to_string(std::rand()) + ".csv");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::size_t skip = (mode >> 6) & 1;
    const bool mapped = (mode >> 7) & 1;
    DelimitedFile file(path, skip, HeaderMode::Infer,
                       mapped ? ReadMemory{0, 1 + bytes.size() % 29, 1 + bytes.size() % 23} : ReadMemory{});
    const auto& attempts = delimited_attempts();
    for (std::size_t k = 0; k < attempts.size(); ++k) {
        const Attempt& a = attempts[k];
        ReadResult got = file.read(a.sep, a.parser, a.decoding);
        const ReadResult fresh = read_delimited_bytes(bytes, a.sep, a.parser, a.decoding, skip, HeaderMode::Infer);
        if (outcome(got) != outcome(fresh)) std::abort();
        if (got.table && ((mode >> (k % 6)) & 1)) file.give_back(std::move(*got.table));
    }
    return 0;
}
