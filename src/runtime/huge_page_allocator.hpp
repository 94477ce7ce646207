// HugePageAllocator: a std::allocator replacement that asks the kernel to back
// large arrays with transparent huge pages (2 MiB instead of 4 KiB).
//
// Queries read the bit-vector blocks of an index at random: with 4 KiB pages
// nearly every such read also misses the TLB, adding a page walk to the
// cache miss.
// Allocations of at least one huge page are aligned to a huge-page boundary
// and marked with madvise(MADV_HUGEPAGE), which takes effect where the
// system's policy is "madvise" as well as "always"; the kernel may still
// fall back to small pages. Smaller allocations, and systems without the
// advice, get ordinary memory.
//
// Space: at most one huge page of unused address space per large array
// (never touched, so not resident). Time: one madvise call per large array.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace textrove {

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t count) {
        if (count < huge_page_size / sizeof(T)) return std::allocator<T>().allocate(count);
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        void* memory = nullptr;
        if (posix_memalign(&memory, huge_page_size, bytes) != 0) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        // Advice only: failure leaves ordinary pages, which is still correct.
        madvise(memory, bytes / huge_page_size * huge_page_size, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t count) {
        if (count < huge_page_size / sizeof(T)) {
            std::allocator<T>().deallocate(memory, count);
        } else {
            std::free(memory);
        }
    }

    template <class U>
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) {
        return true;
    }
};

}  // namespace textrove
