// Advice to the system for the large buffers of a loaded subtitle file (its
// text, the line pointers): large pages where the system offers them on
// request, so that a file of megabytes takes a few page faults and a lookup
// at any place in it seldom misses the address cache; and, where asked, the
// pages made present in one call instead of one fault each. Advice only:
// where the system knows none of it, nothing changes.
#ifndef KORVEL_SUBTITLE_MEMORY_ADVICE_H
#define KORVEL_SUBTITLE_MEMORY_ADVICE_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace memadvice {

inline void adviseLarge(void* at, size_t size, bool populate)
{
    const uintptr_t large = uintptr_t(1) << 21;
    if (size < large)
        return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(at);
    const uintptr_t last = first + size;
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer, so that nothing outside it
    // becomes resident.
    const uintptr_t begin = (first + large - 1) & ~(large - 1);
    const uintptr_t end = last & ~(large - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    if (populate) {
        const uintptr_t page = 4096;
        const uintptr_t pBegin = (first + page - 1) & ~(page - 1);
        const uintptr_t pEnd = last & ~(page - 1);
        if (pEnd > pBegin)
            (void)madvise(reinterpret_cast<void*>(pBegin), pEnd - pBegin, MADV_POPULATE_WRITE);
    }
#else
    (void)populate;
#endif
}

} // namespace memadvice

#endif
