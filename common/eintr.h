// Calls that a signal may interrupt are retried; close never is (after an
// interrupted close the descriptor is gone, and in a threaded program the
// number may already name another file).
#ifndef COMMON_EINTR_H
#define COMMON_EINTR_H

#include <cerrno>

namespace fileout {

// Runs `call` again while it fails with EINTR; returns its last result.
// For calls that report failure as -1 (open, fsync, rename, pwrite, fstat,
// flock, ...).
template <typename Call>
auto retryInterrupted(Call call) -> decltype(call())
{
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

} // namespace fileout

#endif
