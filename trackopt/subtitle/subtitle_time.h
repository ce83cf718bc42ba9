// Millisecond arithmetic of all subtitle code, external files and internal
// streams alike: seconds from the host's records truncated toward zero, and
// sums that saturate instead of overflowing, so that absurd delays or times
// give a clear answer.
#ifndef KORVEL_SUBTITLE_TIME_H
#define KORVEL_SUBTITLE_TIME_H

#include <cmath>
#include <cstdint>

namespace subtime {

// The one rule for times and delays in milliseconds from the host's
// doubles: truncated toward zero; a value out of any real range is held at
// +-2^52 ms (over 142,000 years), so that sums and the microseconds made
// from it stay within 64 bits; NaN, which names no time, counts as 0.
constexpr int64_t kLimitMs = int64_t(1) << 52;

inline int64_t truncate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(kLimitMs))
        return kLimitMs;
    if (v <= -static_cast<double>(kLimitMs))
        return -kLimitMs;
    return static_cast<int64_t>(v);
}

// Seconds to whole milliseconds, truncated toward zero.
inline int64_t secondsToMs(double seconds)
{
    return truncate(seconds * 1000.0);
}

inline int64_t add(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline int64_t sub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace subtime

#endif
