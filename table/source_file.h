// Reading a whole file into memory with one read.
#pragma once

#include <filesystem>
#include <string>

namespace vantorel {

struct FileBytes {
    bool ok = false;
    std::string bytes;
    std::string reason;
};

// Reads the file whole; fails with a reason when it cannot be opened or read, or when it is
// larger than `max_bytes`.
FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace vantorel
