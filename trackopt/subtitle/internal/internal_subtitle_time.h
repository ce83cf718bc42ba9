// The time lines of an internal subtitle track, in whole milliseconds.
// Engine time: what the conversion engine reports (pts + display offsets).
// Preview: a query at source time ms looks for engine time ms - delay.
// Output: engine time - source start + delay.
#ifndef KORVEL_INTERNAL_SUBTITLE_TIME_H
#define KORVEL_INTERNAL_SUBTITLE_TIME_H

#include "convert_engine.h"
#include "korvel/records.h"
#include "subtitle/subtitle_time.h"

#include <cmath>
#include <cstdint>

namespace internalsub {

// Toward zero, with the subtitle code's one rule for values out of any real
// range (held at +-2^52 ms) and NaN (0).
inline int64_t truncMs(double v)
{
    return subtime::truncate(v);
}

inline int64_t delayMs(const TrackInfo& t)
{
    return truncMs(t.subtitleDelay * 1000.0);
}

inline int64_t sourceStartMs(const TrackInfo& t)
{
    return t.sourceInput ? truncMs(t.sourceInput->startTime * 1000.0) : 0;
}

inline double durationMs(const TrackInfo& t)
{
    return t.sourceInput ? t.sourceInput->duration * 1000.0 : 0.0;
}

// begin and end on the engine's time line, 32-bit unsigned as the engine
// reports them.
struct EngineTimes {
    uint32_t begin;
    uint32_t end;
};

inline EngineTimes engineTimes(const FFAVSubtitle& s)
{
    const uint32_t ptsMs = static_cast<uint32_t>(static_cast<int32_t>(s.pts / 1000));
    return {ptsMs + s.startDisplayTime, ptsMs + s.endDisplayTime};
}

// Both bounds inclusive; a negative time matches nothing.
inline bool shownAt(const FFAVSubtitle& s, int64_t t)
{
    if (t < 0)
        return false;
    const EngineTimes e = engineTimes(s);
    return static_cast<int64_t>(e.begin) <= t && t <= static_cast<int64_t>(e.end);
}

struct OutputTimes {
    int64_t start;
    int64_t end;
};

inline OutputTimes outputTimes(const FFAVSubtitle& s, const TrackInfo& t)
{
    const EngineTimes e = engineTimes(s);
    const int64_t shift = delayMs(t) - sourceStartMs(t);
    return {static_cast<int64_t>(e.begin) + shift, static_cast<int64_t>(e.end) + shift};
}

// The range of a conversion pass (and of the count and the probe): from the
// source start less the delay (not before 0) for the source's duration, so
// that it covers output times 0 to the duration.
struct RangeMs {
    int64_t from;
    int64_t to;
};

inline RangeMs passRange(const TrackInfo& t)
{
    int64_t from = truncMs(static_cast<double>(sourceStartMs(t)) - static_cast<double>(delayMs(t)));
    if (from < 0)
        from = 0;
    return {from, truncMs(durationMs(t) + static_cast<double>(from))};
}

} // namespace internalsub

#endif
