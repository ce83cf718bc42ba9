// Millisecond arithmetic of the subtitle code: seconds from the host's
// records truncated toward zero, and sums that saturate instead of
// overflowing, so that absurd delays or times give a clear answer.
#ifndef KORVEL_SUBTITLE_TIME_H
#define KORVEL_SUBTITLE_TIME_H

#include <cmath>
#include <cstdint>

namespace subtime {

// A double truncated toward zero to 64 bits; out-of-range values saturate
// and NaN gives INT64_MIN (before every time).
inline int64_t truncate(double v)
{
    if (std::isnan(v))
        return INT64_MIN;
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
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
