#include "table/source_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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
#if defined(_WIN32)
    if (file_view) {
        UnmapViewOfFile(p);
        if (file) CloseHandle(static_cast<HANDLE>(file));  // a temporary file goes with its last handle
        return;
    }
#else
    if (file_view) {
        munmap(p, mapped);
        return;
    }
#endif
#if defined(MAP_POPULATE)
    if (mapped) {
        munmap(p, mapped);
        return;
    }
#endif
    delete[] p;
}

SourceBytes SourceBytes::map_file(const std::filesystem::path& path, std::string& reason) {
    SourceBytes b;
#if defined(_WIN32)
    const auto system_text = [](DWORD code) {
        char* text = nullptr;
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        std::string out = text ? text : std::to_string(code);
        if (text) LocalFree(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    };
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = "无法打开文件：" + system_text(GetLastError());
        return b;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        reason = "无法读取文件大小：" + system_text(GetLastError());
        CloseHandle(file);
        return b;
    }
    if (size.QuadPart == 0) {  // an empty file cannot be mapped
        CloseHandle(file);
        return allocate(0);
    }
    if (static_cast<unsigned long long>(size.QuadPart) > static_cast<std::size_t>(-1)) {
        reason = "文件过大，无法映射到内存";
        CloseHandle(file);
        return b;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const DWORD map_error = GetLastError();
    CloseHandle(file);
    if (!mapping) {
        reason = "无法映射文件：" + system_text(map_error);
        return b;
    }
    void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const DWORD view_error = GetLastError();
    CloseHandle(mapping);  // the view keeps the mapping
    if (!p) {
        reason = "无法映射文件：" + system_text(view_error);
        return b;
    }
    const std::size_t n = static_cast<std::size_t>(size.QuadPart);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("无法打开文件：") + std::strerror(errno);
        return b;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        reason = std::string("无法读取文件大小：") + std::strerror(errno);
        ::close(fd);
        return b;
    }
    if (st.st_size <= 0) {  // an empty file cannot be mapped
        ::close(fd);
        return allocate(0);
    }
    const std::size_t n = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    const int map_errno = errno;
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) {
        reason = std::string("无法映射文件：") + std::strerror(map_errno);
        return b;
    }
#endif
    b.data_ = std::unique_ptr<char[], SourceBlockRelease>(static_cast<char*>(p), SourceBlockRelease{n, true});
    b.size_ = n;
    return b;
}

SourceBytes SourceBytes::temporary(std::size_t size, std::string& reason) {
    SourceBytes b;
    if (size == 0) return allocate(0);
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        reason = "找不到临时文件夹：" + ec.message();
        return b;
    }
    static std::atomic<unsigned> counter{0};
    const std::string name = "vantorel-part-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                             "-" + std::to_string(counter++) + ".tmp";
    const std::filesystem::path path = dir / name;
#if defined(_WIN32)
    // Deleted when the last handle goes: the view below holds it, and a killed program's
    // handles are closed by the system.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = "无法创建临时文件：" + std::to_string(GetLastError());
        return b;
    }
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        reason = "临时文件所在磁盘空间不足（需要 " + std::to_string(size) + " 字节）";
        CloseHandle(file);
        return b;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping) {
        reason = "无法映射临时文件：" + std::to_string(GetLastError());
        CloseHandle(file);
        return b;
    }
    void* p = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    CloseHandle(mapping);
    if (!p) {
        reason = "无法映射临时文件：" + std::to_string(GetLastError());
        CloseHandle(file);
        return b;
    }
    // The handle stays open with the view (closed after it, and the file deleted then).
    b.data_ = std::unique_ptr<char[], SourceBlockRelease>(static_cast<char*>(p), SourceBlockRelease{size, true, true, file});
    b.size_ = size;
    return b;
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::string("无法创建临时文件：") + std::strerror(errno);
        return b;
    }
    ::unlink(path.c_str());  // no name left behind, whatever happens next
#if defined(__linux__)
    // The room is taken now: a full disk is a reason here, not a fault when a page is written.
    const int room = posix_fallocate(fd, 0, static_cast<off_t>(size));
#else
    const int room = ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
#endif
    if (room != 0) {
        reason = "临时文件所在磁盘空间不足（需要 " + std::to_string(size) + " 字节）：" + std::strerror(room);
        ::close(fd);
        return b;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int map_errno = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        reason = std::string("无法映射临时文件：") + std::strerror(map_errno);
        return b;
    }
    b.data_ = std::unique_ptr<char[], SourceBlockRelease>(static_cast<char*>(p), SourceBlockRelease{size, true, true});
    b.size_ = size;
    return b;
#endif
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

FileBytes read_or_map_file_bytes(const std::filesystem::path& path, std::size_t max_bytes, std::size_t map_from) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    if (ec || n <= map_from || n > max_bytes || std::filesystem::is_directory(path, ec))
        return read_file_bytes(path, max_bytes);  // which says why when it fails
    FileBytes r;
    r.bytes = SourceBytes::map_file(path, r.reason);
    r.ok = r.reason.empty();
    return r;
}

}  // namespace vantorel
