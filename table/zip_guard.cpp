/*
 * Walks a ZIP directory without inflating anything and returns the first reason to refuse the
 * file, or an empty string. The end record is searched for from the back, it leads to the central
 * directory, and from there each entry leads to its local header. Declared sizes are summed along
 * the way, so the walk stops at the first entry that breaks a limit.
 */
#include "table/zip_guard.h"

#include <cstdint>

#include "table/readers.h"

namespace vantorel {

namespace {
// Neither reader checks bounds, so the caller must first know that the bytes lie inside the view.
// Going through unsigned char keeps bytes above 0x7F from sign-extending.
std::uint32_t u16(std::string_view s, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 8;
}
std::uint32_t u32(std::string_view s, std::size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }
}  // namespace

std::string check_zip(std::string_view z) {
    const std::string broken = "the xlsx file is damaged (its ZIP directory cannot be read)";
    if (z.size() < 22) return broken;
    // End of central directory: within the last 22 + 65535 bytes.
    std::size_t eocd = std::string_view::npos;
    const std::size_t lowest = z.size() > 22 + 65535 ? z.size() - 22 - 65535 : 0;
    // The condition decrements before the body runs: the first offset tried is size - 22, the last
    // place a whole end record fits, and the final one is `lowest`.
    for (std::size_t i = z.size() - 22 + 1; i-- > lowest;)
        if (u32(z, i) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == std::string_view::npos) return broken;
    const std::size_t entries = u16(z, eocd + 10);
    const std::size_t cd_size = u32(z, eocd + 12);
    const std::size_t cd_offset = u32(z, eocd + 16);
    // The offset is tested first, so the subtraction cannot wrap below zero.
    if (cd_offset > z.size() || cd_size > z.size() - cd_offset) return broken;
    std::size_t at = cd_offset, total = 0;
    for (std::size_t e = 0; e < entries; ++e) {
        if (at + 46 > cd_offset + cd_size || u32(z, at) != 0x02014b50) return broken;
        const std::size_t method = u16(z, at + 10);
        const std::size_t compressed = u32(z, at + 20);
        const std::size_t central_size = u32(z, at + 24);
        const std::size_t name_len = u16(z, at + 28), extra = u16(z, at + 30), comment = u16(z, at + 32);
        const std::size_t local = u32(z, at + 42);
        if (central_size == 0xFFFFFFFFu) return "the xlsx file uses a ZIP64 container, which cannot be read";
        std::size_t size = central_size;
        // The two headers may declare different sizes; the larger one counts against the limits
        // below.
        if (local + 30 <= z.size() && u32(z, local) == 0x04034b50) {
            const std::size_t local_size = u32(z, local + 22);
            if (local_size > size) size = local_size;
        } else {
            return broken;
        }
        // Deflate cannot expand more than 1032 to 1, and a stored entry not at all: a larger
        // declared size is a lie that would only make the reader allocate for nothing.
        if (compressed > z.size() || size > compressed * (method == 0 ? 1 : 1032) + 64)
            return "the xlsx file is damaged (an entry declares more data than it can hold)";
        if (size > ReadLimits::max_zip_entry_bytes || (total += size) > ReadLimits::max_zip_total_bytes)
            return "the xlsx file would inflate beyond " + std::to_string(ReadLimits::max_zip_total_bytes >> 20) +
                   " MiB; it is damaged or not a real workbook";
        at += 46 + name_len + extra + comment;
    }
    return {};
}

}  // namespace vantorel
