#include "table/block_pool.h"

#include <mutex>

namespace vantorel {
namespace block_pool {

namespace {

// Blocks below this go to the ordinary allocator, which reuses small memory well itself.
constexpr std::size_t kMinBlock = std::size_t{1} << 20;
// What is kept: at most kKeep blocks, none above kMaxKept, kKeptTotal in all (address space:
// only the pages a read touched are resident).
constexpr std::size_t kMaxKept = std::size_t{64} << 20;
constexpr std::size_t kKeptTotal = std::size_t{128} << 20;
constexpr int kKeep = 6;

// Sizes that may be kept are rounded up to a power of two, so files of about the same size
// meet the same blocks; larger ones are taken as asked (never more memory than needed).
std::size_t block_size(std::size_t bytes) {
    if (bytes > kMaxKept) return bytes;
    std::size_t s = kMinBlock;
    while (s < bytes) s *= 2;
    return s;
}

struct Kept {
    void* p = nullptr;
    std::size_t size = 0;
};

struct Pool {
    std::mutex m;
    Kept kept[kKeep];
    std::size_t total = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: blocks may come back while statics end
    return *p;
}

}  // namespace

void* take(std::size_t bytes) {
    if (bytes < kMinBlock) return ::operator new(bytes == 0 ? 1 : bytes);
    const std::size_t size = block_size(bytes);
    {
        Pool& pl = pool();
        std::lock_guard<std::mutex> lock(pl.m);
        for (Kept& k : pl.kept) {
            if (k.p && k.size == size) {
                void* p = k.p;
                k = Kept{};
                pl.total -= size;
                return p;
            }
        }
    }
    return ::operator new(size);
}

void give(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kMinBlock) {
        ::operator delete(p);
        return;
    }
    const std::size_t size = block_size(bytes);
    if (size <= kMaxKept) {
        Pool& pl = pool();
        std::lock_guard<std::mutex> lock(pl.m);
        if (pl.total + size <= kKeptTotal) {
            for (Kept& k : pl.kept) {
                if (!k.p) {
                    k = Kept{p, size};
                    pl.total += size;
                    return;
                }
            }
        }
    }
    ::operator delete(p);
}

void release() noexcept {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    for (Kept& k : pl.kept) {
        if (k.p) ::operator delete(k.p);
        k = Kept{};
    }
    pl.total = 0;
}

}  // namespace block_pool
}  // namespace vantorel
