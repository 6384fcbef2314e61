// Reading a whole source file into memory with one read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

// The bytes of one file, in a block of memory of their own that is never zero-filled first:
// the read writes every byte. Move-only; the block's address stays the same when moved, so
// slices into it stay valid for the owner's life.
//
// Large blocks come straight from the system with their pages mapped at once where it can
// (POSIX MAP_POPULATE): one call instead of a page fault per page on first touch, which is
// most of the cost of holding a file in memory.
// Gives a SourceBytes block back to where it came from.
struct SourceBlockRelease {
    std::size_t mapped = 0;  // bytes mapped from the system, or 0 for new[]
    void operator()(char* p) const;
};

class SourceBytes {
public:
    SourceBytes() = default;
    SourceBytes(SourceBytes&&) noexcept = default;
    SourceBytes& operator=(SourceBytes&&) noexcept = default;

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_.get(), size_}; }
    operator std::string_view() const { return view(); }  // readers of bytes take a view

    // A block of `size` bytes left uninitialised for the caller to fill; throws
    // std::bad_alloc when there is not enough memory.
    static SourceBytes allocate(std::size_t size);

private:
    std::unique_ptr<char[], SourceBlockRelease> data_;
    std::size_t size_ = 0;
};

struct FileBytes {
    bool ok = false;
    SourceBytes bytes;
    std::string reason;
};

// Reads the file whole into fresh memory without zero-filling it; fails with a reason when
// it cannot be opened or read, or when it is larger than `max_bytes`.
//
// The file is read, not memory-mapped: the table keeps a delimited file's bytes for the
// whole run, and a mapped file that another program shortens meanwhile would end the
// program on the next access (SIGBUS on POSIX); on Windows a mapping would also keep the
// user's file from being saved until the run ends.
FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace vantorel
