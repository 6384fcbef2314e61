// Whole-entry inflation and CRC-32: libdeflate when the build found it (much faster for a
// whole entry of known size), zlib otherwise.
#include "table/xlsx/zip_reader.h"

#include <algorithm>
#include <climits>
#include <new>
#include <memory>

#if defined(VANTOREL_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace vantorel {

#if defined(VANTOREL_HAVE_LIBDEFLATE)

std::uint32_t zip_crc32(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

bool inflate_exact(std::string_view in, char* out, std::size_t size) {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    std::size_t used_in = 0;
    // No actual_out pointer: anything but exactly `size` bytes is an error.
    return libdeflate_deflate_decompress_ex(d.get(), in.data(), in.size(), out, size, &used_in, nullptr) ==
               LIBDEFLATE_SUCCESS &&
           used_in <= in.size();
}

#else

std::uint32_t zip_crc32(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t take = std::min<std::size_t>(data.size() - done, UINT_MAX / 2);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(take));
        done += take;
    }
    return static_cast<std::uint32_t>(crc);
}

bool inflate_exact(std::string_view in, char* out, std::size_t size) {
    if (in.size() > UINT_MAX || size > UINT_MAX) return false;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) throw std::bad_alloc();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(size);
    int rc = inflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END && zs.avail_out == 0) {
        // All the room is used: the stream must end here without another byte.
        unsigned char spare;
        zs.next_out = &spare;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
        if (zs.avail_out == 0) rc = Z_DATA_ERROR;
    }
    const bool ok = rc == Z_STREAM_END && zs.total_out == size;
    inflateEnd(&zs);
    return ok;
}

#endif

}  // namespace vantorel
