#include "table/write/zip_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <zlib.h>

#include "table/block_pool.h"
#ifdef VANTOREL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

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
constexpr unsigned kDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr unsigned kVersion = 20;      // 2.0: deflate
constexpr unsigned kMethodDeflate = 8;

bool deflate_piece_zlib(std::string_view plain, int level, bool last, DeflatedPiece& out) {
    // zlib takes uInt lengths: a large text goes in slices.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.data.clear();
    out.plain = plain.size();
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    std::size_t done = 0;
    std::size_t used = 0;
    for (;;) {
        const std::size_t take = std::min(plain.size() - done, kSlice);
        const bool final_slice = done + take == plain.size();
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(plain.data() + done), static_cast<uInt>(take)));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + done));
        zs.avail_in = static_cast<uInt>(take);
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


#ifdef VANTOREL_HAVE_LIBDEFLATE

// A raw deflate stream from libdeflate always ends with a final block, so it cannot be
// followed by another piece as it stands. open_stream() walks the stream's blocks (decoding
// symbols only to find where each block ends, writing nothing out), clears the final flag of
// the last block and appends an empty stored block, as zlib's sync flush ends a piece. Any
// surprise gives false, and the caller compresses the piece with zlib instead.
class BlockWalker {
public:
    explicit BlockWalker(std::string_view s)
        : p_(reinterpret_cast<const unsigned char*>(s.data())), n_(s.size()) {}

    // On success: the bit offset of the final block's header and of the stream's end.
    bool walk(std::uint64_t& final_header, std::uint64_t& end) {
        for (;;) {
            const std::uint64_t header = position();
            const std::uint32_t final_block = get(1);
            const std::uint32_t type = get(2);
            if (bad_) return false;
            bool ok = false;
            if (type == 0) ok = stored();
            else if (type == 1) ok = fixed();
            else if (type == 2) ok = dynamic();
            if (!ok || bad_ || overrun()) return false;
            if (final_block) {
                final_header = header;
                end = position();
                return true;
            }
        }
    }

private:
    // A canonical Huffman code as a table indexed by the next `bits` bits of the stream:
    // entry = symbol << 4 | code length, 0 where no code starts.
    struct Code {
        std::vector<std::uint16_t> table;
        unsigned bits = 0;
    };

    static bool build(const std::uint8_t* lengths, unsigned count, Code& code) {
        unsigned bl_count[16] = {};
        unsigned max_len = 0;
        for (unsigned i = 0; i < count; ++i) {
            ++bl_count[lengths[i]];
            max_len = std::max<unsigned>(max_len, lengths[i]);
        }
        if (max_len == 0) return false;
        // Over-subscribed codes are invalid; incomplete ones are allowed (a lone distance code).
        int left = 1;
        for (unsigned len = 1; len <= 15; ++len) {
            left = left * 2 - static_cast<int>(bl_count[len]);
            if (left < 0) return false;
        }
        bl_count[0] = 0;
        unsigned next[16] = {};
        for (unsigned len = 1, c = 0; len <= 15; ++len) {
            c = (c + bl_count[len - 1]) << 1;
            next[len] = c;
        }
        code.bits = max_len;
        code.table.assign(std::size_t{1} << max_len, 0);
        for (unsigned sym = 0; sym < count; ++sym) {
            const unsigned len = lengths[sym];
            if (len == 0) continue;
            unsigned c = next[len]++, rev = 0;
            for (unsigned i = 0; i < len; ++i, c >>= 1) rev = (rev << 1) | (c & 1);
            for (std::size_t i = rev; i < code.table.size(); i += std::size_t{1} << len)
                code.table[i] = static_cast<std::uint16_t>(sym << 4 | len);
        }
        return true;
    }

    // Bits are taken from a 64-bit buffer, refilled eight bytes at a time; past the end of
    // the stream it reads zeros. A refill well past the end sets bad_ (so zeros cannot
    // decode forever), and overrun() tells exactly whether the end was passed.
    void refill() {
        if (next_ + 8 <= n_) {
            const unsigned char* q = p_ + next_;
            const std::uint64_t v = std::uint64_t{q[0]} | std::uint64_t{q[1]} << 8 | std::uint64_t{q[2]} << 16 |
                                    std::uint64_t{q[3]} << 24 | std::uint64_t{q[4]} << 32 |
                                    std::uint64_t{q[5]} << 40 | std::uint64_t{q[6]} << 48 |
                                    std::uint64_t{q[7]} << 56;
            buf_ |= v << have_;
            next_ += (63 - have_) >> 3;
            have_ |= 56;
            return;
        }
        if (next_ >= n_ + 16) bad_ = true;
        while (have_ <= 56) {
            buf_ |= std::uint64_t{next_ < n_ ? p_[next_] : 0u} << have_;
            ++next_;
            have_ += 8;
        }
    }
    std::uint64_t position() const { return std::uint64_t{next_} * 8 - have_; }
    bool overrun() const { return position() > std::uint64_t{n_} * 8; }
    void seek(std::uint64_t bit) {
        buf_ = 0;
        have_ = 0;
        next_ = static_cast<std::size_t>(bit >> 3);
        refill();
        buf_ >>= bit & 7;
        have_ -= static_cast<unsigned>(bit & 7);
    }
    std::uint32_t get(unsigned k) {
        if (have_ < k) refill();
        const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << k) - 1));
        buf_ >>= k;
        have_ -= k;
        return v;
    }
    unsigned decode(const Code& code) {
        if (have_ < 15) refill();
        const std::uint16_t e = code.table[buf_ & ((std::uint64_t{1} << code.bits) - 1)];
        const unsigned len = e & 15u;
        if (len == 0) {
            bad_ = true;
            return 0;
        }
        buf_ >>= len;
        have_ -= len;
        return e >> 4;
    }

    bool stored() {
        seek((position() + 7) & ~std::uint64_t{7});
        const std::uint32_t len = get(16), nlen = get(16);
        if (bad_ || overrun() || (len ^ 0xFFFF) != nlen) return false;
        seek(position() + std::uint64_t{len} * 8);
        return !overrun();
    }

    bool fixed() {
        static const std::pair<Code, Code> codes = [] {
            std::uint8_t l[288];
            for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            std::uint8_t d[30];
            std::fill(d, d + 30, std::uint8_t{5});
            std::pair<Code, Code> c;
            build(l, 288, c.first);
            build(d, 30, c.second);
            return c;
        }();
        return symbols(codes.first, codes.second);
    }

    bool dynamic() {
        const unsigned hlit = get(5) + 257, hdist = get(5) + 1, hclen = get(4) + 4;
        if (bad_ || hlit > 286 || hdist > 30) return false;
        static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint8_t cl[19] = {};
        for (unsigned i = 0; i < hclen; ++i) cl[order[i]] = static_cast<std::uint8_t>(get(3));
        Code lens;
        if (bad_ || !build(cl, 19, lens)) return false;
        std::uint8_t l[286 + 30] = {};
        for (unsigned i = 0; i < hlit + hdist;) {
            const unsigned sym = decode(lens);
            if (bad_) return false;
            unsigned repeat = 0;
            std::uint8_t value = 0;
            if (sym < 16) {
                l[i++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            if (sym == 16) {
                if (i == 0) return false;
                value = l[i - 1];
                repeat = 3 + get(2);
            } else if (sym == 17) {
                repeat = 3 + get(3);
            } else {
                repeat = 11 + get(7);
            }
            if (bad_ || i + repeat > hlit + hdist) return false;
            while (repeat--) l[i++] = value;
        }
        if (l[256] == 0) return false;  // a block needs its end code
        Code lit, dist;
        if (!build(l, hlit, lit)) return false;
        // Only literals and no distance code at all is valid: one unused code of length 0.
        bool any_dist = false;
        for (unsigned i = 0; i < hdist; ++i) any_dist = any_dist || l[hlit + i] != 0;
        if (any_dist && !build(l + hlit, hdist, dist)) return false;
        return symbols(lit, dist);
    }

    bool symbols(const Code& lit, const Code& dist) {
        for (;;) {
            const unsigned sym = decode(lit);
            if (bad_) return false;
            if (sym < 256) continue;
            if (sym == 256) return true;
            if (sym > 285) return false;
            get(sym < 265 || sym == 285 ? 0 : (sym - 261) / 4);
            if (dist.bits == 0) return false;
            const unsigned d = decode(dist);
            if (bad_ || d >= 30) return false;
            get(d < 4 ? 0 : (d - 2) / 2);
        }
    }

    const unsigned char* p_;
    std::size_t n_;
    std::size_t next_ = 0;   // next byte to load into buf_
    std::uint64_t buf_ = 0;  // bits not yet taken, lowest first
    unsigned have_ = 0;      // bits in buf_
    bool bad_ = false;
};

bool open_stream(std::string& s) {
    std::uint64_t final_header = 0, end = 0;
    BlockWalker w(s);
    if (!w.walk(final_header, end)) return false;
    // The stream must end in its last byte, padded with zero bits.
    if ((end + 7) / 8 != s.size()) return false;
    if (end % 8 && (static_cast<unsigned char>(s.back()) >> (end % 8)) != 0) return false;
    s[final_header >> 3] = static_cast<char>(static_cast<unsigned char>(s[final_header >> 3]) & ~(1u << (final_header & 7)));
    // An empty stored block: three zero header bits (in the padding when they fit), then
    // to the byte boundary, then LEN 0 and NLEN 0xFFFF.
    if (end % 8 == 0 || end % 8 > 5) s += '\0';
    s.append("\x00\x00\xFF\xFF", 4);
    return true;
}

// Compressors are large (their tables are touched on every use) and the pieces are compressed
// on short-lived worker threads: finished compressors wait here for the next piece.
class CompressorPool {
public:
    ~CompressorPool() {
        for (auto& [level, c] : free_) libdeflate_free_compressor(c);
    }
    libdeflate_compressor* take(int level) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if (it->first == level) {
                    libdeflate_compressor* c = it->second;
                    free_.erase(it);
                    return c;
                }
        }
        return libdeflate_alloc_compressor(level);
    }
    void give(int level, libdeflate_compressor* c) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.emplace_back(level, c);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, libdeflate_compressor*>> free_;
};

CompressorPool& compressors() {
    static CompressorPool pool;
    return pool;
}

// libdeflate compresses a piece whole, several times faster than zlib at the same level.
bool deflate_piece_libdeflate(std::string_view plain, int level, bool last, DeflatedPiece& out) {
    if (level < 1 || level > 12) return false;
    libdeflate_compressor* c = compressors().take(level);
    if (!c) return false;
    // Into room that is neither zero-filled nor fresh from the system, then only the
    // compressed bytes are copied out.
    struct Scratch {
        std::size_t size;
        char* p = static_cast<char*>(block_pool::take(size));
        ~Scratch() { block_pool::give(p, size); }
    } scratch{libdeflate_deflate_compress_bound(c, plain.size()) + 8};
    const std::size_t n = libdeflate_deflate_compress(c, plain.data(), plain.size(), scratch.p, scratch.size);
    compressors().give(level, c);
    if (n == 0) return false;
    out.data.assign(scratch.p, n);
    if (!last && !open_stream(out.data)) return false;
    out.plain = plain.size();
    out.crc = libdeflate_crc32(0, plain.data(), plain.size());
    return true;
}

#endif

}  // namespace

bool deflate_piece(std::string_view plain, int level, bool last, DeflatedPiece& out) {
#ifdef VANTOREL_HAVE_LIBDEFLATE
    if (deflate_piece_libdeflate(plain, level, last, out)) return true;
#endif
    return deflate_piece_zlib(plain, level, last, out);
}

ZipWriter::ZipWriter(std::FILE* file, std::uint64_t limit) : file_(file), limit_(std::min(limit, kMaxSize)) {}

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
    e.crc = e.plain == 0 ? piece.crc
                         : static_cast<std::uint32_t>(crc32_combine(e.crc, piece.crc, static_cast<z_off_t>(piece.plain)));
    e.plain += piece.plain;
    e.packed += piece.data.size();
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
    if (!seek(e.offset + 14)) return false;
    errno = 0;
    if (std::fwrite(f.data(), 1, f.size(), file_) != f.size()) return fail_io();
    return seek(here);
}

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
    const std::size_t at = cd.size() - 10;
    cd[at] = static_cast<char>(dir & 0xFF);
    cd[at + 1] = static_cast<char>((dir >> 8) & 0xFF);
    cd[at + 2] = static_cast<char>((dir >> 16) & 0xFF);
    cd[at + 3] = static_cast<char>((dir >> 24) & 0xFF);
    return write(cd.data(), cd.size());
}

}  // namespace vantorel
