// Deflated pieces of one ZIP entry: compressed one by one (libdeflate where the build has it,
// zlib otherwise), written one after the other they must inflate as one stream to the
// pieces' bytes in order, whatever the data, the level and the number of pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "table/write/zip_writer.h"

using vantorel::DeflatedPiece;

namespace {

// Inflates a raw deflate stream; fails the test unless it ends exactly at the stream's end.
std::string inflate_all(const std::string& stream, std::size_t expect) {
    std::string out(expect + 64, '\0');
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// Data of several shapes: random bytes (stored blocks), sheet XML (long matches), a small
// alphabet (literal-heavy Huffman blocks), and nothing at all.
std::string data(int shape, std::size_t n, std::mt19937& rng) {
    std::string s;
    s.reserve(n);
    static const std::string row = "<row r=\"12\"><c r=\"A12\" t=\"inlineStr\"><is><t>张三</t></is></c><c r=\"B12\"><v>3.5</v></c></row>";
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case 0: s += static_cast<char>(rng()); break;
            case 1: s += row[i % row.size()] ^ (rng() % 97 == 0 ? 1 : 0); break;
            default: s += static_cast<char>('a' + rng() % 5); break;
        }
    }
    return s;
}

}  // namespace

TEST(DeflatePieces, PiecesInflateAsOneStream) {
    std::mt19937 rng(20261216);
    const std::size_t sizes[] = {0, 1, 7, 300, 70000, 1500000};
    for (int level : {1, 6}) {
        for (int shape = 0; shape < 3; ++shape) {
            for (int pieces : {1, 2, 5}) {
                SCOPED_TRACE("level " + std::to_string(level) + " shape " + std::to_string(shape) + " pieces " +
                             std::to_string(pieces));
                std::string plain, stream;
                std::uint32_t crc = 0;
                for (int i = 0; i < pieces; ++i) {
                    const std::string p = data(shape, sizes[rng() % std::size(sizes)], rng);
                    DeflatedPiece d;
                    ASSERT_TRUE(vantorel::deflate_piece(p, level, i == pieces - 1, d));
                    EXPECT_EQ(d.plain, p.size());
                    EXPECT_EQ(d.crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p.data()),
                                                                      static_cast<uInt>(p.size()))));
                    crc = i == 0 ? d.crc : static_cast<std::uint32_t>(crc32_combine(crc, d.crc, static_cast<z_off_t>(p.size())));
                    plain += p;
                    stream += d.data;
                }
                EXPECT_TRUE(inflate_all(stream, plain.size()) == plain) << "the stream does not inflate to the pieces";
                EXPECT_EQ(crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(plain.data()),
                                                                static_cast<uInt>(plain.size()))));
            }
        }
    }
}
