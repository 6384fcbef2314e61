// The pure steps of the export run: header-row number, size text, output path, format check.
#include <climits>
#include <cstdint>
#include <filesystem>

#include "export/run.h"
#include "kit/core/utf8.h"

namespace vantorel {

namespace {

int digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);  // full-width digits
    return -1;
}

}  // namespace

std::optional<long long> column_num(std::string_view entry3) {
    std::u32string cps;
    for (std::size_t i = 0; i < entry3.size();) {
        const kestrix::Utf8Step step = kestrix::utf8_next(entry3, i);
        i += step.len;
        const char32_t c = step.ok ? step.cp : 0xFFFD;
        if (c != U' ') cps.push_back(c);
    }
    std::size_t b = 0, e = cps.size();
    while (b < e && kestrix::is_white_space(cps[b])) ++b;
    while (e > b && kestrix::is_white_space(cps[e - 1])) --e;
    bool negative = false;
    if (b < e && (cps[b] == U'+' || cps[b] == U'-')) negative = cps[b++] == U'-';
    if (b == e) return std::nullopt;
    long long value = 0;
    for (std::size_t i = b; i < e; ++i) {
        int d = digit_value(cps[i]);
        if (d < 0) return std::nullopt;
        // A header row beyond any file simply skips everything; saturate instead of overflowing.
        value = value > (LLONG_MAX - d) / 10 ? LLONG_MAX : value * 10 + d;
    }
    if (negative) value = -value;
    if (value < 0) return std::nullopt;  // below -1 after the subtraction
    return value - 1;
}

std::string total_size_text(std::uint64_t bytes) {
    if (bytes > 104857) {
        // Tenths of a mebibyte, rounded half to even on the exact quotient.
        const std::uint64_t whole = bytes / 1048576, rest = bytes % 1048576;
        std::uint64_t q = whole * 10 + rest * 10 / 1048576;
        const std::uint64_t r = rest * 10 % 1048576;
        if (2 * r > 1048576 || (2 * r == 1048576 && (q & 1))) ++q;
        return std::to_string(q / 10) + "." + std::to_string(q % 10) + " MB";
    }
    return std::to_string(bytes / 1024) + " KB";
}

std::string output_path(const std::string& folder, const std::string& name, const std::string& format) {
    std::string base = folder;
    const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
    if (!base.empty() && base.back() != '/' && base.back() != sep) base += sep;
    base += name;
    return base + "." + format;
}

bool is_output_format(std::string_view format) {
    return format == "xlsx" || format == "xls" || format == "csv" || format == "txt";
}

int progress_green_width(std::size_t total, std::size_t done) {
    return static_cast<int>(140.0 / static_cast<double>(total) * static_cast<double>(done));
}

}  // namespace vantorel
