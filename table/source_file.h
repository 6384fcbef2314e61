// Reading a whole source file into memory with one read.
#pragma once

#include <algorithm>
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
    bool file_view = false;  // a view of a file (SourceBytes::map_file, SourceBytes::temporary)
    bool writable = false;   // a view of a temporary file
    void* file = nullptr;    // Windows: the temporary file's handle, closed after the view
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

    // A read-only view of the whole file at `path`, its pages the system's to drop and read
    // again (they are not the program's own memory). Nothing, with `reason` set, when the file
    // cannot be opened or mapped. The bytes must never be written. On POSIX another program that
    // shortens the file while it is mapped ends this one at the next access to the lost pages;
    // on Windows the file cannot be shortened while the view exists.
    static SourceBytes map_file(const std::filesystem::path& path, std::string& reason);
    // True for bytes from map_file: they cannot be written, and they are not counted as the
    // program's memory.
    bool read_only() const { return data_.get_deleter().file_view && !data_.get_deleter().writable; }
    // True for bytes of a mapped file (map_file, temporary): the system writes their pages out
    // and drops them as it needs, so they are not the program's own memory.
    bool file_view() const { return data_.get_deleter().file_view; }
    // Keeps only the first `n` bytes (at most size()): the part of a temporary file that was filled.
    void shrink(std::size_t n) { size_ = std::min(size_, n); }

    // `size` bytes to fill, held in a temporary file of their own that is mapped: the system
    // writes the pages out and drops them as it needs, so they are not the program's memory.
    // The file has no name left in any folder (POSIX: removed at once; Windows: deleted when
    // the view is closed, also when the program is killed). Its room is taken on the disk
    // first; nothing, with `reason` set, when there is not enough.
    static SourceBytes temporary(std::size_t size, std::string& reason);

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
// Files up to the run's memory budget are read, not mapped: reading into fresh memory is faster,
// and a mapped file that another program shortens meanwhile ends the program on the next
// access (SIGBUS on POSIX). Larger files are mapped (map_file_bytes), so that what the program
// holds stays within the budget.
FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);
// As read_file_bytes, but a file larger than `map_from` bytes is mapped (SourceBytes::map_file).
FileBytes read_or_map_file_bytes(const std::filesystem::path& path, std::size_t max_bytes, std::size_t map_from);

}  // namespace vantorel
