// The writers' temporary files (the rule is written down in docs/temporary-files.md).
//
// A temporary file lives in the target's folder under a short name of fixed length,
// ".~vt" + 8 lowercase hexadecimal digits + ".tmp", whatever the target is called, so every
// target name the file system accepts can be written. While it is being written the file is
// held under an operating-system lock (POSIX: flock on the open file; Windows: opened without
// sharing write or delete access). It is removed
//  - when the write fails (the destructor of an uncommitted TempFile),
//  - when the process is stopped by SIGINT, SIGTERM or SIGHUP (Windows: console Ctrl-C,
//    Ctrl-Break or closing the console): the handler removes every armed temporary file, then
//    the signal takes its default action,
//  - by the next write into the same folder, when a killed run (SIGKILL, power cut) left it:
//    a file is removed only when its name has exactly our pattern, it is a regular file, and
//    its lock can be taken (no running process holds it). Nothing else is ever removed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantorel {

inline constexpr std::string_view kTempPrefix = ".~vt";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::size_t kTempNameLength = 16;  // prefix + 8 hex digits + suffix

// True for exactly ".~vt" + 8 lowercase hexadecimal digits + ".tmp".
bool is_temp_name(std::string_view name);

// A new temporary file, created, locked and armed for removal on interruption.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();  // closes the file and removes it unless it was committed
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file in `folder` under a fresh name. The error is the system's.
    std::error_code create(const std::filesystem::path& folder);

    std::FILE* file() const { return file_; }
    const std::filesystem::path& path() const { return path_; }

    // Writes out what the stream still buffers; the error of a failed write otherwise.
    std::error_code flush();

    // Puts the written file in place of `target` (replacing an existing file in one rename),
    // then closes it. On failure the temporary file stays for the destructor to remove.
    std::error_code commit(const std::filesystem::path& target);

private:
    void close();

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    int slot_ = -1;  // interruption slot, or -1
    bool committed_ = false;
};

// Removes the temporary files of ours in `folder` that no running process holds (a killed
// run's leftovers). Returns how many were removed. Errors leave a file where it is.
std::size_t remove_stale_temps(const std::filesystem::path& folder);

}  // namespace vantorel
