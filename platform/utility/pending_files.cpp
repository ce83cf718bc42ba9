// The process's one list of signal-time clean-ups: every library that keeps
// temporary files of its own (each has its own list of them) adds the
// function that removes them, and one call runs them all. Fixed slots of
// atomic pointers, so that the run is async-signal-safe and adding or
// removing a clean-up never blocks a handler.
#include "utility.h"

#include <atomic>

namespace {

constexpr int kCleanups = 32;
std::atomic<UtilityPendingFilesCleanup> g_cleanups[kCleanups];
// Highest slot ever used + 1, so that a run does not look past it.
std::atomic<int> g_used{0};

} // namespace

extern "C" int UtilityAddPendingFilesCleanup(UtilityPendingFilesCleanup cleanup)
{
    if (!cleanup)
        return -1;
    for (int i = 0; i < kCleanups; ++i) {
        if (g_cleanups[i].load() == cleanup)
            return 0;
    }
    for (int i = 0; i < kCleanups; ++i) {
        UtilityPendingFilesCleanup expected = nullptr;
        if (g_cleanups[i].compare_exchange_strong(expected, cleanup)) {
            int used = g_used.load();
            while (used < i + 1 && !g_used.compare_exchange_weak(used, i + 1)) {}
            return 0;
        }
    }
    return -1;
}

extern "C" void UtilityRemovePendingFilesCleanup(UtilityPendingFilesCleanup cleanup)
{
    for (int i = 0; i < kCleanups; ++i) {
        UtilityPendingFilesCleanup expected = cleanup;
        g_cleanups[i].compare_exchange_strong(expected, nullptr);
    }
}

extern "C" void UtilityRemovePendingFiles(void)
{
    // Newest first: a library loaded later (an engine) may write into a
    // folder of one loaded earlier, and folders go only once empty. The
    // second round removes the folders that another list's files still
    // filled in the first.
    const int used = g_used.load();
    for (int round = 0; round < 2; ++round) {
        for (int i = used - 1; i >= 0; --i) {
            if (UtilityPendingFilesCleanup cleanup = g_cleanups[i].load())
                cleanup();
        }
    }
}
