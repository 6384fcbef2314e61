/*
 * Turns an error code into the text a user sees. system_error_text asks access_denied first, then
 * looks for a sentence, and falls back to the system's own message. Both lookups test portable
 * std::errc conditions and, through windows_code, raw Windows numbers.
 */
#include "table/system_error.h"

#include <initializer_list>

namespace vantorel {

namespace {

// Windows error codes of the same faults (winerror.h), for codes the library does not map.
enum WinError : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kWriteProtect = 19,
    kSharingViolation = 32,
    kLockViolation = 33,
    kHandleDiskFull = 39,
    kDiskFull = 112,
    kCantResolveFilename = 1921,
};

// The category is checked because a bare number means different faults in different categories: 5
// is access denied here but EIO as a POSIX errno. Outside Windows the answer is false for every
// code.
bool windows_code(const std::error_code& ec, std::initializer_list<int> codes) {
#ifdef _WIN32
    if (ec.category() == std::system_category())
        for (int c : codes)
            if (ec.value() == c) return true;
#else
    (void)ec;
    (void)codes;
#endif
    return false;
}

const char* sentence(const std::error_code& ec) {
    if (ec == std::errc::no_space_on_device || windows_code(ec, {kDiskFull, kHandleDiskFull}))
        return "磁盘空间不足";
    if (ec == std::errc::no_such_file_or_directory || windows_code(ec, {kFileNotFound, kPathNotFound}))
        return "文件或文件夹不存在";
    if (ec == std::errc::read_only_file_system || windows_code(ec, {kWriteProtect}))
        return "所在的磁盘或文件系统是只读的";
    if (ec == std::errc::too_many_symbolic_link_levels || windows_code(ec, {kCantResolveFilename}))
        return "路径中的符号链接层数过多，可能有链接指向了自己";
    return nullptr;
}

}  // namespace

bool access_denied(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
           windows_code(ec, {kAccessDenied, kSharingViolation, kLockViolation});
}

std::string system_error_text(const std::error_code& ec) {
    // Comes first because these texts carry a fixed English suffix in place of ec.message(), which
    // varies with the system's language.
    if (access_denied(ec)) {
        if (windows_code(ec, {kSharingViolation, kLockViolation}))
            return "文件正被其他程序使用（Permission denied）";
        return "没有访问权限（Permission denied）";
    }
    const std::string own = ec.message();
    // An empty system message gives the sentence alone, without empty brackets.
    if (const char* ours = sentence(ec)) return own.empty() ? ours : std::string(ours) + "（" + own + "）";
    return own;
}

}  // namespace vantorel
