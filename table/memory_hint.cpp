/*
 * Asks Linux to use huge pages for the whole 2 MiB blocks inside a buffer.
 */
#include "table/memory_hint.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantorel {

void prefer_large_pages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    // With 4 MiB or more, one aligned 2 MiB block fits wherever the buffer starts.
    if (!p || n < 2 * kLarge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t to = (begin + n) & ~(kLarge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // failure is harmless
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace vantorel
