// Memory that starts on a cache line: pixel buffers read and written in
// 64-byte vectors, whose loads and stores would otherwise each straddle two
// lines. CacheAlignedAllocator for std::vector; kCacheLine for other uses.
#ifndef PROJECT_CACHE_ALIGNED_H
#define PROJECT_CACHE_ALIGNED_H

#include <cstddef>
#include <new>
#include <vector>

namespace project {

constexpr size_t kCacheLine = 64;

template <class T>
struct CacheAlignedAllocator {
    using value_type = T;
    CacheAlignedAllocator() = default;
    template <class U>
    CacheAlignedAllocator(const CacheAlignedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kCacheLine)));
    }
    void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::align_val_t(kCacheLine)); }
    template <class U>
    bool operator==(const CacheAlignedAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CacheAlignedAllocator<U>&) const noexcept
    {
        return false;
    }
};

template <class T>
using CacheAlignedVector = std::vector<T, CacheAlignedAllocator<T>>;

} // namespace project

#endif
