// Large blocks of memory handed on from one workbook's read to the next.
//
// Reading a workbook takes blocks of several megabytes for a moment (its inflated parts, its
// cells). Memory fresh from the system costs a page fault on the first touch of every page,
// about as much as the work done on the bytes, and every file would pay it again. Blocks given
// back are kept instead, a few and bounded in size, for the next read, whose pages are then in
// place. Blocks are never zero-filled. Safe from any thread.
#pragma once

#include <cstddef>
#include <new>

namespace vantorel {
namespace block_pool {

// Room for `bytes`, aligned for any type. Small requests go to the ordinary allocator.
void* take(std::size_t bytes);
// Gives back a block from take() of the same `bytes`.
void give(void* p, std::size_t bytes) noexcept;
// Returns every kept block to the system: a run calls it when it ends, so a program that stays
// open holds no memory for reads that may never come.
void release() noexcept;

}  // namespace block_pool

// A standard allocator over the pool, for containers of large transient arrays.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(block_pool::take(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { block_pool::give(p, n * sizeof(T)); }
    friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
    friend bool operator!=(const PoolAllocator&, const PoolAllocator&) { return false; }
};

}  // namespace vantorel
