/*
 * Finds the machine's physical memory, derives the default budget from it, and parses a budget
 * typed as text. A failed system query yields 0, which default_memory_budget() takes as unknown.
 * The parser reads digits, then an optional unit, and gives nothing rather than a value that
 * overflows 64 bits.
 */
#include "merge/budget.h"

#include <cctype>
#include <limits>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vantorel {

std::uint64_t physical_memory_bytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless dwLength is set beforehand.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
}

std::uint64_t default_memory_budget() {
    const std::uint64_t physical = physical_memory_bytes();
    return physical ? physical / 4 : std::uint64_t{1} << 30;
}

std::optional<std::uint64_t> parse_memory_budget(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        // Tested before multiplying, so value * 10 + d cannot wrap.
        if (value > (kMax - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    if (i == 0) return std::nullopt;
    std::string unit;
    for (; i < text.size(); ++i) unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int shift = 0;
    if (!unit.empty() && unit != "B") {
        const std::string_view letters = "KMGT";
        const auto at = letters.find(unit[0]);
        const std::string_view rest = std::string_view(unit).substr(1);
        if (at == std::string_view::npos || !(rest.empty() || rest == "B" || rest == "IB")) return std::nullopt;
        // The letter's place gives the shift: M is at 1, so "256M" becomes 256 << 20 = 268435456.
        shift = 10 * static_cast<int>(at + 1);
    }
    // With T the shift is 40, so 16777215 is the largest number accepted.
    if (value == 0 || value > (kMax >> shift)) return std::nullopt;
    return value << shift;
}

}  // namespace vantorel
