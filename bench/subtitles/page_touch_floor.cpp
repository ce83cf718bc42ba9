// page-touch-floor MIB THREADS
//
// The floor under a large load's first moments: MIB mebibytes of fresh
// anonymous memory advised for large pages and made present by THREADS
// threads at once (MADV_POPULATE_WRITE over equal parts), as the loader
// does with a file's text and line table. Prints the seconds it took. Run
// after a pause, it shows what the system charges for large pages whose
// memory has lain unused (on a virtual machine the host may back them
// again first).
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: page-touch-floor MIB THREADS\n");
        return 2;
    }
    const size_t large = size_t(1) << 21;
    const size_t bytes = (std::strtoull(argv[1], nullptr, 10) << 20) / large * large;
    const int threads = std::max(1, std::atoi(argv[2]));
    if (bytes == 0 || threads > 64) {
        std::fprintf(stderr, "page-touch-floor: MIB of at least 2, THREADS of at most 64\n");
        return 2;
    }
    void* mapped = mmap(nullptr, bytes + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("page-touch-floor: mmap");
        return 1;
    }
    char* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + large - 1) & ~(large - 1));
#ifdef MADV_HUGEPAGE
    (void)madvise(at, bytes, MADV_HUGEPAGE);
#endif
    const auto start = std::chrono::steady_clock::now();
    const size_t part = (bytes / threads + large - 1) / large * large;
    auto touch = [&](size_t from, size_t to) {
        if (to <= from)
            return;
#ifdef MADV_POPULATE_WRITE
        if (madvise(at + from, to - from, MADV_POPULATE_WRITE) == 0)
            return;
#endif
        for (size_t i = from; i < to; i += 4096)
            at[i] = 1;
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(touch, std::min(bytes, part * i), std::min(bytes, part * (i + 1)));
    touch(0, std::min(bytes, part));
    for (std::thread& t : helpers)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f\n", seconds);
    return 0;
}
