// A small ZIP archive writer for the workbook package.
//
// Entries are stored deflated (raw deflate from zlib). An entry's data can be given whole or as
// pieces compressed one by one, even on other threads (deflate_piece): every piece but the last
// ends on a byte boundary with an empty stored block (a sync flush), so the pieces written one
// after the other form one deflate stream, and their checksums combine into the entry's CRC-32.
// Each local header is written with zero sizes first and patched once the entry is complete.
//
// No ZIP64: an entry, or the archive's central directory offset, may not pass `limit` bytes
// (4 GiB - 1 at most); past it the writer stops with too_large() set and writes nothing more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantorel {

// One independently compressed piece of an entry.
struct DeflatedPiece {
    std::string data;          // raw deflate bytes
    std::uint32_t crc = 0;     // CRC-32 of the plain bytes
    std::uint64_t plain = 0;   // number of plain bytes
};

// Compresses `plain` at `level` (0-9) into `out`; `last` closes the deflate stream.
// False only when zlib cannot start (out of memory).
bool deflate_piece(std::string_view plain, int level, bool last, DeflatedPiece& out);

class ZipWriter {
public:
    static constexpr std::uint64_t kMaxSize = 0xFFFFFFFFu;

    // Writes to `file` from its start; the file must be seekable. Does not own it.
    explicit ZipWriter(std::FILE* file, std::uint64_t limit = kMaxSize);

    // A whole entry.
    bool add(std::string_view name, std::string_view data, int level);

    // A streamed entry: begin, pieces in order (the last made with last = true), end.
    bool begin(std::string_view name);
    bool put(const DeflatedPiece& piece);
    bool end();

    // Writes the central directory. The archive is complete when this returns true.
    bool finish();

    // Why the last call failed: a system error from writing, or the size limit.
    std::error_code error() const { return error_; }
    bool too_large() const { return too_large_; }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t packed = 0, plain = 0, offset = 0;
    };
    bool write(const void* p, std::size_t n);
    bool seek(std::uint64_t pos);
    bool fail_io();
    bool fail_size();

    std::FILE* file_;
    std::uint64_t limit_;
    std::uint64_t pos_ = 0;
    std::vector<Entry> entries_;
    bool open_ = false;
    bool failed_ = false;
    bool too_large_ = false;
    std::error_code error_;
};

}  // namespace vantorel
