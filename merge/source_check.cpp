/*
 * Asks the file system about paths without opening the files: one check names why a source is not
 * a regular file, the other finds the source that is the same file as a target. In both, a path
 * that cannot be converted raises no objection and throws nothing.
 */
#include "merge/source_check.h"

#include <filesystem>
#include <system_error>

#include "table/readers.h"

namespace vantorel {

std::string not_regular_file_reason(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st;
    try {
        // status() follows symbolic links, so a link to a folder is refused as a folder.
        st = fs::status(utf8_path(path), ec);
    } catch (const std::exception&) {
        return {};  // a path the system cannot represent: the read says why
    }
    if (ec) return {};
    switch (st.type()) {
        case fs::file_type::regular: return {};
        case fs::file_type::not_found:
        case fs::file_type::none: return {};
        case fs::file_type::directory: return "这是一个文件夹，不是文件，不能读取";
        case fs::file_type::fifo: return "这是一个命名管道，不是普通文件，不能读取";
        case fs::file_type::block:
        case fs::file_type::character: return "这是一个设备，不是普通文件，不能读取";
        case fs::file_type::socket: return "这是一个套接字，不是普通文件，不能读取";
        default: return "这不是普通文件，不能读取";
    }
}

const std::string* same_file_source(const std::vector<std::string>& sources, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A target that does not exist yet cannot be one of the sources.
    if (target.empty() || !fs::exists(target, ec) || ec) return nullptr;
    for (const auto& source : sources) {
        try {
            // An error on one source, such as a missing file, skips only that source.
            if (fs::equivalent(utf8_path(source), target, ec) && !ec) return &source;
        } catch (const std::exception&) {
            // a path the system cannot represent is no file of ours
        }
    }
    return nullptr;
}

}  // namespace vantorel
