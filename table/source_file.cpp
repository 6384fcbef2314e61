#include "table/source_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "table/readers.h"
#include "table/system_error.h"

namespace vantorel {

std::filesystem::path utf8_path(std::string_view utf8) {
    std::u8string s(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
    return std::filesystem::path(s);
}

std::string path_utf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Blocks from this size on are mapped from the system with their pages at once.
constexpr std::size_t kMapFrom = std::size_t{1} << 20;

SourceBytes SourceBytes::allocate(std::size_t size) {
    SourceBytes b;
#if defined(MAP_POPULATE)
    if (size >= kMapFrom) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
        // Large pages where the system offers them: one mapping per 2 MiB instead of 512, which
        // is most of what a first touch of fresh memory costs (in a virtual machine above all).
        // The pages are then mapped at once; a system without MADV_POPULATE_WRITE maps them as
        // the read fills them.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, size, MADV_HUGEPAGE);
        if (madvise(p, size, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
            munmap(p, size);
            throw std::bad_alloc();
        }
#else
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#endif
        b.data_ = std::unique_ptr<char[], SourceBlockRelease>(static_cast<char*>(p), SourceBlockRelease{size});
        b.size_ = size;
        return b;
    }
#endif
    b.data_ = std::unique_ptr<char[], SourceBlockRelease>(new char[size == 0 ? 1 : size], SourceBlockRelease{});  // bytes left as they are
    b.size_ = size;
    return b;
}

void SourceBlockRelease::operator()(char* p) const {
#if defined(MAP_POPULATE)
    if (mapped) {
        munmap(p, mapped);
        return;
    }
#endif
    delete[] p;
}

namespace {

// Opens the file and checks its size; on success `in` is open and `size` holds the size.
bool open_checked(const std::filesystem::path& path, std::size_t max_bytes, std::ifstream& in, std::size_t& size,
                  std::string& reason) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        reason = "这是文件夹，不是文件";
        return false;
    }
    const auto n = std::filesystem::file_size(path, ec);
    if (ec) {
        reason = "无法打开文件：" + system_error_text(ec);
        return false;
    }
    if (n > max_bytes) {
        reason = "文件过大（" + std::to_string(n) + " 字节，最多可读取 " + std::to_string(max_bytes) + " 字节）";
        return false;
    }
    in.open(path, std::ios::binary);
    if (!in) {
        reason = "无法打开文件：" + system_error_text(std::error_code(errno, std::generic_category()));
        return false;
    }
    size = static_cast<std::size_t>(n);
    return true;
}

// Reads exactly `size` bytes into `dest`; a file that became shorter fails.
bool read_exactly(std::ifstream& in, char* dest, std::size_t size, std::string& reason) {
    in.read(dest, static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) {
        reason = "无法读取整个文件（读取时文件被改动或读取出错）";
        return false;
    }
    return true;
}

const char* const kNoMemory = "内存不足，无法读取文件";

}  // namespace

FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    FileBytes r;
    std::ifstream in;
    std::size_t size = 0;
    if (!open_checked(path, max_bytes, in, size, r.reason)) return r;
    try {
        r.bytes = SourceBytes::allocate(size);
    } catch (const std::bad_alloc&) {
        r.reason = kNoMemory;
        return r;
    }
    if (!read_exactly(in, r.bytes.data(), size, r.reason)) {
        r.bytes = SourceBytes();
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace vantorel
