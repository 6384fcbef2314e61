// The output file of a write: a temporary file beside the target (table/write/temp_file.h)
// that replaces the target on commit and is removed otherwise, and the failure texts that name
// the target. Shared by the delimited and the xlsx writer.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "table/system_error.h"
#include "table/write/temp_file.h"
#include "table/write/write.h"

namespace vantorel::write_detail {

namespace fs = std::filesystem;

inline constexpr const char* kPermissionDenied = "Permission denied";

inline std::string u8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

inline WriteResult failure(std::string text, bool permission = false) {
    WriteResult r;
    r.error = std::move(text);
    r.permission_denied = permission;
    return r;
}

// A failure of the system while working on `what`: our text, then the system's own. A denied
// access always carries the fixed English words that callers look for, whatever the system's
// language.
inline WriteResult os_failure(const std::string& what, const std::error_code& ec) {
    return failure(what + "：" + system_error_text(ec), access_denied(ec));
}

// A failure of the system on the output folder itself. A denied access here concerns no file of
// the target's name, so it says so in words of its own, without the words that mean a file held
// open or read-only.
inline WriteResult folder_failure(const std::string& what, const std::error_code& ec) {
    if (access_denied(ec)) return failure(what + "：没有访问权限，请另选导出文件夹");
    return failure(what + "：" + system_error_text(ec));
}

inline bool read_only(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    return (st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
           fs::perms::none;
}

inline WriteResult read_only_failure(const fs::path& target) {
    return failure("无法替换只读文件 " + u8(target) + "：" + kPermissionDenied, true);
}

// The output: a temporary file beside the target that replaces it on commit and is removed
// otherwise. Every message names the target, never the temporary file.
class Output {
public:
    explicit Output(fs::path target) : target_(std::move(target)) {}

    WriteResult open() {
        std::error_code ec;
        fs::path folder = target_.parent_path();
        if (folder.empty()) folder = ".";
        const fs::file_status st = fs::status(folder, ec);
        switch (st.type()) {
            case fs::file_type::directory: break;
            case fs::file_type::not_found: return failure("导出文件夹 " + u8(folder) + " 不存在");
            case fs::file_type::none:
            case fs::file_type::unknown: return folder_failure("无法访问导出文件夹 " + u8(folder), ec);
            default: return failure("导出路径 " + u8(folder) + " 是一个文件，不是文件夹，请另选导出文件夹");
        }
        if (fs::is_directory(target_, ec)) return failure(u8(target_) + " 是一个文件夹，不是文件");
        if (read_only(target_)) return read_only_failure(target_);
        remove_stale_temps(folder);  // what killed runs left behind
        if (const auto e = tmp_.create(folder)) {
            // A folder that cannot be written: the same-name message is for a file of the
            // target's name that exists and cannot be replaced, not for one that does not exist.
            std::error_code exists_ec;
            if (access_denied(e) && !fs::exists(fs::symlink_status(target_, exists_ec)))
                return failure("无法在导出文件夹 " + u8(folder) + " 中新建文件：没有写入权限，请另选导出文件夹");
            return os_failure("无法写入 " + u8(target_), e);
        }
        return {};
    }

    std::FILE* file() const { return tmp_.file(); }

    // A failed write of the stream.
    WriteResult write_failure(const std::error_code& ec) const { return os_failure("无法写入 " + u8(target_), ec); }

    // Everything buffered is written out.
    WriteResult finish() {
        if (const auto ec = tmp_.flush()) return write_failure(ec);
        return {};
    }

    WriteResult commit() {
        if (read_only(target_)) return read_only_failure(target_);
        if (const auto ec = tmp_.commit(target_)) return os_failure("无法替换 " + u8(target_), ec);
        return {};
    }

private:
    fs::path target_;
    TempFile tmp_;
};

}  // namespace vantorel::write_detail
