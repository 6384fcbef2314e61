#include "table/source_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "table/readers.h"

namespace vantorel {

std::filesystem::path utf8_path(std::string_view utf8) {
    std::u8string s(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
    return std::filesystem::path(s);
}

std::string path_utf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    FileBytes r;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        r.reason = "it is a folder, not a file";
        return r;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        r.reason = "cannot open the file: " + ec.message();
        return r;
    }
    if (size > max_bytes) {
        r.reason = "the file is too large (" + std::to_string(size) + " bytes; at most " +
                   std::to_string(max_bytes) + " can be read)";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.reason = std::string("cannot open the file: ") + std::strerror(errno);
        return r;
    }
    try {
        r.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        r.reason = "not enough memory to read the file";
        return r;
    }
    in.read(r.bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        r.bytes.clear();
        r.reason = "cannot read the whole file (it changed or could not be read)";
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace vantorel
