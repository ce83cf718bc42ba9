// Advice to the system for the large buffers of a loaded subtitle file (its
// text, the line pointers): large pages where the system offers them on
// request, so that a file of megabytes takes a few page faults and a lookup
// at any place in it seldom misses the address cache; and, where asked, the
// pages made present in one call instead of one fault each. Large pages are
// asked for only while the system has them free. Advice only:
// where the system knows none of it, nothing changes.
#ifndef KORVEL_SUBTITLE_MEMORY_ADVICE_H
#define KORVEL_SUBTITLE_MEMORY_ADVICE_H

#include <sys/mman.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>

namespace memadvice {

// The free blocks of 2 MiB (or larger, each counted as the 2 MiB blocks it
// holds) that a /proc/buddyinfo text lists over every zone: each line is
// "Node N, zone NAME" and the free blocks of each order from 0 (4 KiB) up.
// -1 when the text lists none (not that file, or empty).
inline long long freeLargeBlocks(const char* text, size_t size)
{
    long long blocks = 0;
    bool listed = false;
    size_t i = 0;
    while (i < size) {
        size_t end = i;
        while (end < size && text[end] != '\n')
            ++end;
        // The counts follow the zone's name: skip "Node", the node, "zone"
        // and the name, then read the numbers in order.
        int words = 0;
        size_t at = i;
        while (at < end && words < 4) {
            while (at < end && text[at] == ' ')
                ++at;
            if (at == end)
                break;
            while (at < end && text[at] != ' ')
                ++at;
            ++words;
        }
        int order = 0;
        while (words == 4 && at < end) {
            while (at < end && text[at] == ' ')
                ++at;
            if (at == end)
                break;
            long long count = 0;
            bool digits = false;
            while (at < end && text[at] >= '0' && text[at] <= '9') {
                if (count < (1LL << 40))
                    count = count * 10 + (text[at] - '0');
                digits = true;
                ++at;
            }
            if (!digits)
                break; // not a count: the rest of the line is ignored
            if (order >= 9 && order < 40)
                blocks += count << (order - 9);
            listed = true;
            ++order;
        }
        i = end + 1;
    }
    return listed ? blocks : -1;
}

// Whether the system has free large pages enough for `size` bytes now, with
// room to spare for the other processes: where it has not, a fault on memory
// advised for large pages waits while the system compacts memory (tens to
// hundreds of milliseconds), and small pages are much cheaper. True when it
// cannot be told.
inline bool largePagesAtHand(size_t size)
{
    const int fd = ::open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char text[16384];
    size_t got = 0;
    while (got < sizeof text) {
        const ssize_t n = ::read(fd, text + got, sizeof text - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    const long long free = freeLargeBlocks(text, got);
    if (free < 0)
        return true;
    const long long needed = static_cast<long long>(size >> 21) + 1;
    return free >= 2 * needed + 16;
}

#ifdef MADV_POPULATE_WRITE
// The pages of [begin, end) (whole pages) made present, by several threads
// at once for a range of tens of megabytes. A fault on a fresh large page
// costs the system far more than filling it: it clears 2 MiB, and on a
// virtual machine whose memory has lain unused for a few seconds the host
// may have to back it again first, up to a few milliseconds a page; such
// faults finish about three times sooner four at a time (more threads were
// slower on the machines measured). Each part is at least 16 MiB and starts
// on a large page; a thread that cannot be started leaves its part to the
// calling thread.
inline void populateInParts(uintptr_t begin, uintptr_t end)
{
    constexpr uintptr_t kLarge = uintptr_t(1) << 21;
    constexpr uintptr_t kLeastPart = uintptr_t(16) << 20;
    constexpr unsigned kMostThreads = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const uintptr_t size = end - begin;
    const unsigned parts = static_cast<unsigned>(
        std::min<uintptr_t>(std::min(kMostThreads, cores), std::max<uintptr_t>(1, size / kLeastPart)));
    auto populateRange = [](uintptr_t from, uintptr_t to) {
        if (to > from)
            (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    };
    if (parts <= 1) {
        populateRange(begin, end);
        return;
    }
    const uintptr_t part = ((size / parts) + kLarge - 1) & ~(kLarge - 1);
    std::thread helpers[kMostThreads];
    for (unsigned i = 1; i < parts; ++i) {
        const uintptr_t from = std::min(end, begin + part * i);
        const uintptr_t to = i + 1 == parts ? end : std::min(end, from + part);
        try {
            helpers[i] = std::thread(populateRange, from, to);
        } catch (const std::system_error&) {
            populateRange(from, to);
        }
    }
    populateRange(begin, std::min(end, begin + part));
    for (unsigned i = 1; i < parts; ++i)
        if (helpers[i].joinable())
            helpers[i].join();
}
#endif

// The whole pages of a buffer made present in one go instead of one fault
// each (several threads for a buffer of tens of megabytes).
inline void makePresent(void* at, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    const uintptr_t first = reinterpret_cast<uintptr_t>(at);
    const uintptr_t begin = (first + page - 1) & ~(page - 1);
    const uintptr_t end = (first + size) & ~(page - 1);
    if (end > begin)
        populateInParts(begin, end);
#else
    (void)at;
    (void)size;
#endif
}

inline void adviseLarge(void* at, size_t size, bool populate)
{
    const uintptr_t large = uintptr_t(1) << 21;
    if (size < large)
        return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(at);
    const uintptr_t last = first + size;
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer, so that nothing outside it
    // becomes resident; and only while the system has them free, so that
    // the pages never wait for memory to be compacted.
    const uintptr_t begin = (first + large - 1) & ~(large - 1);
    const uintptr_t end = last & ~(large - 1);
    if (end > begin && largePagesAtHand(end - begin))
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    if (populate)
        makePresent(at, size);
}

} // namespace memadvice

#endif
