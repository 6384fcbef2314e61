#include "table/write/temp_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantorel {

namespace fs = std::filesystem;

namespace {

// ---- slots the interruption handler reads --------------------------------------------
//
// The handler may run at any moment on any thread, so what it reads is prepared beforehand:
// a fixed table of slots, each an atomic state and, once armed, the temporary file's path
// (POSIX) or open handle (Windows). Nothing is allocated or locked inside the handler.

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

constexpr int kSlots = 16;
#ifndef _WIN32
constexpr std::size_t kPathBytes = 4096;
#endif

struct Slot {
    std::atomic<int> state{kFree};
#ifdef _WIN32
    std::atomic<std::intptr_t> handle{0};
#else
    char path[kPathBytes];
#endif
};

Slot g_slots[kSlots];

#ifdef _WIN32

// The file goes when the last handle on it closes (at the latest when the process ends).
void delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            for (Slot& s : g_slots)
                if (s.state.load(std::memory_order_acquire) == kArmed)
                    delete_on_close(reinterpret_cast<HANDLE>(s.handle.load()));
            break;
        default: break;
    }
    return FALSE;  // the next handler (by default: end the process) runs
}

void install_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

#else

extern "C" void on_interrupt(int sig) {
    const int saved = errno;
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == kArmed) ::unlink(s.path);
    errno = saved;
    // The handler was installed with SA_RESETHAND: the signal now has its default action,
    // which takes the process down as soon as this handler returns.
    ::raise(sig);
}

void install_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal the program ignores or handles itself is left to it.
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        sigaddset(&sa.sa_mask, SIGINT);
        sigaddset(&sa.sa_mask, SIGTERM);
        sigaddset(&sa.sa_mask, SIGHUP);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

#endif

std::once_flag g_install_once;

// Arms a slot for the file; -1 when every slot is taken (the file is then only removed by
// the writer or by a later run).
#ifdef _WIN32
int arm(HANDLE handle) {
#else
int arm(const fs::path& path) {
    const std::string& native = path.native();
    if (native.size() >= kPathBytes) return -1;
#endif
    std::call_once(g_install_once, install_handlers);
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
#ifdef _WIN32
        g_slots[i].handle.store(reinterpret_cast<std::intptr_t>(handle));
#else
        native.copy(g_slots[i].path, native.size());
        g_slots[i].path[native.size()] = '\0';
#endif
        g_slots[i].state.store(kArmed, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarm(int slot) {
    if (slot >= 0) g_slots[slot].state.store(kFree, std::memory_order_release);
}

std::string fresh_name(std::uint32_t tag) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kTempPrefix);
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(tag >> shift) & 15];
    name += kTempSuffix;
    return name;
}

std::uint32_t random_tag() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t tag = 0;
    try {
        std::random_device rd;
        tag = rd();
    } catch (...) {
        tag = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return tag ^ (counter.fetch_add(1) * 0x9E3779B9u);
}

#ifndef _WIN32
std::error_code last_error() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

// The open file is still the one the path names (no one removed or replaced it).
bool names_same_file(int fd, const fs::path& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

}  // namespace

bool is_temp_name(std::string_view name) {
    if (name.size() != kTempNameLength || name.substr(0, kTempPrefix.size()) != kTempPrefix ||
        name.substr(kTempNameLength - kTempSuffix.size()) != kTempSuffix)
        return false;
    for (char c : name.substr(kTempPrefix.size(), 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TempFile::~TempFile() {
    // Removed while still held, so no other run sees it unlocked.
    if (file_ && !committed_) {
#ifdef _WIN32
        // Our own handle denies delete access to any other opening, so it is deleted through
        // that handle, as it closes.
        delete_on_close(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))));
#else
        std::error_code ec;
        fs::remove(path_, ec);
#endif
    }
    close();
}

void TempFile::close() {
    disarm(slot_);
    slot_ = -1;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::error_code TempFile::flush() {
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return std::error_code(errno ? errno : EIO, std::generic_category());
    return {};
}

std::error_code TempFile::commit(const fs::path& target) {
    std::error_code ec;
#ifdef _WIN32
    // The file cannot be renamed while our handle denies others delete access: close it
    // first. It is then unlocked for the moment until the rename.
    disarm(slot_);
    slot_ = -1;
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        ec = std::error_code(errno ? errno : EIO, std::generic_category());
        std::error_code ignored;
        fs::remove(path_, ignored);
        return ec;
    }
    fs::rename(path_, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        return ec;
    }
    committed_ = true;
    return {};
#else
    // The stream is closed first, as closing may report what could not be written (a network
    // file system); a second descriptor keeps the lock meanwhile. Renamed while still locked.
    const int keep = ::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0);
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) ec = std::error_code(errno ? errno : EIO, std::generic_category());
    if (!ec) fs::rename(path_, target, ec);
    if (ec) ::unlink(path_.c_str());
    committed_ = !ec;
    disarm(slot_);
    slot_ = -1;
    if (keep >= 0) ::close(keep);
    return ec;
#endif
}

std::error_code TempFile::create(const fs::path& folder) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const fs::path candidate = folder / fresh_name(random_tag());
#ifdef _WIN32
        // Others may read it but neither write, rename nor delete it while we hold it.
        HANDLE h = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return std::error_code(static_cast<int>(e), std::system_category());
        }
        const int slot = arm(h);
        errno = 0;
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), 0);
        std::FILE* f = nullptr;
        if (fd >= 0) {
            _setmode(fd, _O_BINARY);
            f = _fdopen(fd, "wb");
        }
        if (!f) {
            const auto ec = std::error_code(errno ? errno : EIO, std::generic_category());
            disarm(slot);
            delete_on_close(h);
            if (fd >= 0)
                _close(fd);  // closes the handle too
            else
                CloseHandle(h);
            return ec;
        }
        path_ = candidate;
        file_ = f;
        slot_ = slot;
        return {};
#else
        // Armed in the same breath as it is created: an interruption in between would leave
        // it behind.
        std::call_once(g_install_once, install_handlers);
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        errno = 0;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const std::error_code open_error = fd < 0 ? last_error() : std::error_code();
        const int slot = fd < 0 ? -1 : arm(candidate);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (fd < 0) {
            if (open_error == std::errc::file_exists) continue;
            return open_error;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // Another run's clean-up took it in the meantime and removes it.
            disarm(slot);
            ::close(fd);
            continue;
        }
        // (Another failure of flock means a file system without locks: the file is written
        // unlocked; no run's clean-up can lock it either, so none removes it.)
        if (!names_same_file(fd, candidate)) {
            disarm(slot);
            ::close(fd);
            continue;
        }
        std::FILE* f = ::fdopen(fd, "wb");
        if (!f) {
            const auto ec = last_error();
            ::unlink(candidate.c_str());
            disarm(slot);
            ::close(fd);
            return ec;
        }
        path_ = candidate;
        file_ = f;
        slot_ = slot;
        return {};
#endif
    }
    return std::make_error_code(std::errc::file_exists);
}

std::size_t remove_stale_temps(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const auto name = p.filename().u8string();
        if (!is_temp_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) continue;
        std::error_code st;
        if (!fs::is_regular_file(fs::symlink_status(p, st))) continue;
#ifdef _WIN32
        // Fails with a sharing violation while a running writer holds the file open.
        if (DeleteFileW(p.c_str())) ++removed;
#else
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat s {};
        if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            names_same_file(fd, p) && ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
#endif
    }
    return removed;
}

}  // namespace vantorel
