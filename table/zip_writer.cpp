/*
 * Builds a ZIP archive from raw deflate data. Text is compressed by deflate_piece() apart from any
 * file, and ZipWriter then strings the pieces together: begin() writes a local header with zero
 * CRC and sizes, put() appends pieces, end() goes back to patch the header, and finish() writes
 * the central directory from the remembered entries. One entry is open at a time, and a failure is
 * sticky: once failed_ is set, later calls return false without touching the file.
 */
#include "table/zip_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace vantorel {

namespace {

void le16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// Every entry carries the same DOS time stamp, 1980-01-01 00:00, so equal tables give equal files.
constexpr unsigned kDosTime = 0;
// DOS dates pack the years since 1980 from bit 9, the month from bit 5 and the day from bit 0, so
// 1 January 1980 is 0 | 32 | 1 = 33.
constexpr unsigned kDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr unsigned kVersion = 20;      // 2.0: deflate
constexpr unsigned kMethodDeflate = 8;

}  // namespace

bool deflate_piece(std::string_view plain, int level, bool last, DeflatedPiece& out) {
    // zlib takes uInt lengths: a large text goes in slices.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    z_stream zs{};
    // Negative window bits ask zlib for raw deflate without its own header and trailer, which is
    // the form a ZIP entry holds.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.data.clear();
    out.plain = plain.size();
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    std::size_t done = 0;
    std::size_t used = 0;
    // Empty text still makes one pass with take = 0, so the flush below runs and a valid piece
    // comes out. A text of 2.5 GiB makes three passes of 1, 1 and 0.5 GiB.
    for (;;) {
        const std::size_t take = std::min(plain.size() - done, kSlice);
        const bool final_slice = done + take == plain.size();
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(plain.data() + done), static_cast<uInt>(take)));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + done));
        zs.avail_in = static_cast<uInt>(take);
        // Z_SYNC_FLUSH ends a piece on a byte boundary without closing the stream, so the next
        // piece can simply follow it in the file. Z_FINISH marks the end of the stream and belongs
        // to the last piece of an entry.
        const int flush = !final_slice ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        for (;;) {
            const std::size_t room = deflateBound(&zs, zs.avail_in) + 64;
            if (out.data.size() - used < room) out.data.resize(used + room);
            zs.next_out = reinterpret_cast<Bytef*>(out.data.data() + used);
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.data.size() - used, kSlice));
            const uInt before = zs.avail_out;
            const int rc = deflate(&zs, flush);
            used += before - zs.avail_out;
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR means that zlib could make no progress, for instance when the previous
            // call filled the output exactly and nothing was left to flush. It is not fatal: the
            // loop goes on with fresh room.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                deflateEnd(&zs);
                return false;
            }
            // Done with this slice once zlib had output room left over.
            if (zs.avail_in == 0 && zs.avail_out != 0 && flush != Z_FINISH) break;
        }
        done += take;
        if (final_slice) break;
    }
    deflateEnd(&zs);
    out.data.resize(used);
    out.crc = crc;
    return true;
}

// A caller can lower the size limit but cannot raise it above kMaxSize.
ZipWriter::ZipWriter(std::FILE* file, std::uint64_t limit) : file_(file), limit_(std::min(limit, kMaxSize)) {}

// Keeps the first error. Callers clear errno before their I/O, so a stale value is not reported;
// if the failing call left it at zero, EIO stands in.
bool ZipWriter::fail_io() {
    failed_ = true;
    if (!error_) error_ = std::error_code(errno ? errno : EIO, std::generic_category());
    return false;
}

bool ZipWriter::fail_size() {
    failed_ = true;
    too_large_ = true;
    error_ = std::make_error_code(std::errc::file_too_large);
    return false;
}

// pos_ counts the archive bytes written in sequence and gives the offsets stored in the headers,
// so it moves on only after a complete write.
bool ZipWriter::write(const void* p, std::size_t n) {
    if (failed_) return false;
    errno = 0;
    if (n && std::fwrite(p, 1, n, file_) != n) return fail_io();
    pos_ += n;
    return true;
}

bool ZipWriter::seek(std::uint64_t pos) {
    if (failed_) return false;
    errno = 0;
#ifdef _WIN32
    const int rc = _fseeki64(file_, static_cast<__int64>(pos), SEEK_SET);
#else
    const int rc = fseeko(file_, static_cast<off_t>(pos), SEEK_SET);
#endif
    if (rc != 0) return fail_io();
    return true;
}

bool ZipWriter::begin(std::string_view name) {
    if (failed_ || open_) return false;
    if (pos_ > limit_) return fail_size();
    Entry e;
    e.name = std::string(name);
    e.offset = pos_;
    std::string h;
    le32(h, 0x04034b50);
    le16(h, kVersion);
    le16(h, 0);  // flags
    le16(h, kMethodDeflate);
    le16(h, kDosTime);
    le16(h, kDosDate);
    le32(h, 0);  // crc, sizes: patched by end()
    le32(h, 0);
    le32(h, 0);
    le16(h, static_cast<unsigned>(name.size()));
    le16(h, 0);
    h += name;
    entries_.push_back(std::move(e));
    open_ = true;
    return write(h.data(), h.size());
}

bool ZipWriter::put(const DeflatedPiece& piece) {
    if (failed_ || !open_) return false;
    Entry& e = entries_.back();
    // crc32_combine() derives the CRC of the joined text from the two CRCs and the length of the
    // second part, so pieces can be compressed independently but must be put in text order. With
    // nothing before it, a piece's own CRC is the result.
    e.crc = e.plain == 0 ? piece.crc
                         : static_cast<std::uint32_t>(crc32_combine(e.crc, piece.crc, static_cast<z_off_t>(piece.plain)));
    e.plain += piece.plain;
    e.packed += piece.data.size();
    // Tested before writing, so the sizes and offsets stay within limit_ when they are narrowed to
    // 32 bits later.
    if (e.plain > limit_ || e.packed > limit_ || pos_ + piece.data.size() > limit_) return fail_size();
    return write(piece.data.data(), piece.data.size());
}

bool ZipWriter::end() {
    if (failed_ || !open_) return false;
    open_ = false;
    const Entry& e = entries_.back();
    std::string f;
    le32(f, e.crc);
    le32(f, static_cast<std::uint32_t>(e.packed));
    le32(f, static_cast<std::uint32_t>(e.plain));
    const std::uint64_t here = pos_;
    // The CRC field lies 14 bytes into the local header: signature 4, then version, flags, method,
    // time and date at 2 each. The patch calls fwrite directly because write() would advance pos_,
    // which must keep marking the end of the archive.
    if (!seek(e.offset + 14)) return false;
    errno = 0;
    if (std::fwrite(f.data(), 1, f.size(), file_) != f.size()) return fail_io();
    return seek(here);
}

// Compresses before begin(), so a zlib failure leaves no half-written entry in the file, though
// the writer still counts as failed.
bool ZipWriter::add(std::string_view name, std::string_view data, int level) {
    DeflatedPiece piece;
    if (!deflate_piece(data, level, true, piece)) {
        failed_ = true;
        error_ = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    return begin(name) && put(piece) && end();
}

bool ZipWriter::finish() {
    if (failed_ || open_) return false;
    const std::uint64_t start = pos_;
    std::string cd;
    for (const Entry& e : entries_) {
        le32(cd, 0x02014b50);
        le16(cd, kVersion);  // made by: MS-DOS attributes, 2.0
        le16(cd, kVersion);
        le16(cd, 0);
        le16(cd, kMethodDeflate);
        le16(cd, kDosTime);
        le16(cd, kDosDate);
        le32(cd, e.crc);
        le32(cd, static_cast<std::uint32_t>(e.packed));
        le32(cd, static_cast<std::uint32_t>(e.plain));
        le16(cd, static_cast<unsigned>(e.name.size()));
        le16(cd, 0);  // extra
        le16(cd, 0);  // comment
        le16(cd, 0);  // disk
        le16(cd, 0);  // internal attributes
        le32(cd, 0);  // external attributes
        le32(cd, static_cast<std::uint32_t>(e.offset));
        cd += e.name;
    }
    // The entry count has a 16-bit field in the end record, hence 0xFFFF as its ceiling. Nothing
    // of the directory has reached the file yet.
    if (start > limit_ || start + cd.size() > limit_ || entries_.size() > 0xFFFF) return fail_size();
    le32(cd, 0x06054b50);
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, static_cast<unsigned>(entries_.size()));
    le16(cd, static_cast<unsigned>(entries_.size()));
    le32(cd, static_cast<std::uint32_t>(cd.size() - 0));  // patched below
    le32(cd, static_cast<std::uint32_t>(start));
    le16(cd, 0);
    // The directory size excludes the 22-byte end record.
    const std::uint32_t dir = static_cast<std::uint32_t>(cd.size() - 22);
    // The size field is 12 bytes into the 22-byte end record, so 10 bytes from the end. One entry
    // with a 5-letter name gives a directory of 46 + 5 = 51 bytes, a cd of 73, and at = 63 = 51 +
    // 12.
    const std::size_t at = cd.size() - 10;
    cd[at] = static_cast<char>(dir & 0xFF);
    cd[at + 1] = static_cast<char>((dir >> 8) & 0xFF);
    cd[at + 2] = static_cast<char>((dir >> 16) & 0xFF);
    cd[at + 3] = static_cast<char>((dir >> 24) & 0xFF);
    return write(cd.data(), cd.size());
}

}  // namespace vantorel
