#include "export/output_name.h"

#include <array>

#include "kit/core/utf8.h"
#include "table/write/write.h"

namespace vantorel {

namespace {

bool forbidden(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;  // C0 controls and DEL
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: return false;
    }
}

// The device name Windows reserves that the file name stands for, or empty. Windows looks at
// the part before the first dot, blanks at its end ignored ("nul .txt" is NUL too).
std::string_view reserved_device(std::string_view file_name) {
    std::string_view base = file_name.substr(0, file_name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (kestrix::ascii_iequals(base, device)) return base;
    if (base.size() >= 4) {
        const std::string_view stem = base.substr(0, 3);
        if (kestrix::ascii_iequals(stem, "COM") || kestrix::ascii_iequals(stem, "LPT")) {
            const std::string_view rest = base.substr(3);
            // A digit, or the superscript digits ¹ ² ³ that Windows treats alike.
            static constexpr std::array<std::string_view, 3> kSuperscripts{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
            if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return base;
            for (std::string_view sup : kSuperscripts)
                if (rest == sup) return base;
        }
    }
    return {};
}

}  // namespace

std::string output_name_problem(std::string_view name, std::string_view format, NameUnits units) {
    if (name.empty()) return "【文件名】不能为空！";
    if (name.find_first_not_of('.') == std::string_view::npos) return "【文件名】不能只由点（.）组成！";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80;
        if (forbidden(c) || c1) return "【文件名】不能包含 \\ / : * ? \" < > | 或控制字符！";
    }
    if (name.back() == '.' || name.back() == ' ') return "【文件名】不能以点（.）或空格结尾！";
    const std::string file_name = std::string(name) + "." + std::string(format);
    if (const std::string_view device = reserved_device(file_name); !device.empty())
        return "【文件名】“" + std::string(device) + "”是 Windows 保留的设备名，不能用作文件名！";
    const bool bytes = units == NameUnits::Utf8Bytes;
    const std::size_t length = bytes ? file_name.size() : utf16_length(file_name);
    if (length > kFileNameMax) {
        if (bytes)
            return "【文件名】连同扩展名共 " + std::to_string(length) + " 字节，超过了文件名最长 " +
                   std::to_string(kFileNameMax) + " 字节（UTF-8 编码）的限制，请缩短！";
        return "【文件名】连同扩展名共 " + std::to_string(length) + " 个字符（UTF-16 编码单元），超过了文件名最长 " +
               std::to_string(kFileNameMax) + " 个字符的限制，请缩短！";
    }
    return {};
}

}  // namespace vantorel
