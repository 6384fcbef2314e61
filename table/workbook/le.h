// Little-endian numbers inside the bytes of a file (ZIP and OLE2 containers). The caller has
// checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

inline std::uint64_t rd_le(std::string_view s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
inline std::uint16_t rd16(std::string_view s, std::size_t at) { return static_cast<std::uint16_t>(rd_le(s, at, 2)); }
inline std::uint32_t rd32(std::string_view s, std::size_t at) { return static_cast<std::uint32_t>(rd_le(s, at, 4)); }
inline std::uint64_t rd64(std::string_view s, std::size_t at) { return rd_le(s, at, 8); }

}  // namespace vantorel
