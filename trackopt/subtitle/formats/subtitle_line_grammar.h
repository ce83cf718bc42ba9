// The clock arithmetic the cue grammars share: 32-bit signed arithmetic as
// the file formats define it, wrapping instead of overflowing. Each format's
// own line grammar lives in its reader (subrip_format.cpp,
// microdvd_format.cpp, ssa_format.cpp).
#ifndef KORVEL_SUBTITLE_LINE_GRAMMAR_H
#define KORVEL_SUBTITLE_LINE_GRAMMAR_H

#include <cstdint>

namespace grammar {

// Inline: the scans call them for every cue of a file.
inline int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// ((h * 60 + m) * 60 + s) * 1000 + fraction * fractionUnit
inline int32_t clockTime(int32_t h, int32_t m, int32_t s, int32_t fraction, int32_t fractionUnit)
{
    const int32_t seconds = add32(mul32(add32(mul32(h, 60), m), 60), s);
    return add32(mul32(seconds, 1000), mul32(fraction, fractionUnit));
}

// A decimal number at *p ("12", "-0.5", "3.25"; at most 12 digits before
// the point, the digits after the sixth past it ignored) in millionths,
// moving *p past it. False, *p unchanged, when no digit is there.
inline bool readDecimal(const char** p, int64_t* millionths)
{
    const char* at = *p;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    int64_t whole = 0;
    int digits = 0;
    while (*at >= '0' && *at <= '9') {
        if (++digits > 12)
            return false;
        whole = whole * 10 + (*at++ - '0');
    }
    int64_t fraction = 0;
    int fractionDigits = 0;
    if (*at == '.') {
        ++at;
        while (*at >= '0' && *at <= '9') {
            if (fractionDigits < 6) {
                fraction = fraction * 10 + (*at - '0');
                ++fractionDigits;
            }
            ++at;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    for (; fractionDigits < 6; ++fractionDigits)
        fraction *= 10;
    const int64_t value = whole * 1000000 + fraction;
    *millionths = negative ? -value : value;
    *p = at;
    return true;
}

// Whether the number at p (past white space, as %d reads it) is written
// with a minus sign.
inline bool minusAt(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    return *p == '-';
}

// A clock time whose sign is written once, before its first field
// ("-00:00:07" is 7 seconds before 0): the fields' magnitudes, then the sign,
// in 64 bits so that no field wraps the time.
inline int64_t signedClock(bool negative, int32_t h, int32_t m, int32_t s, int64_t ms)
{
    const int64_t magnitude = (static_cast<int64_t>(h < 0 ? -static_cast<int64_t>(h) : h) * 3600
                               + static_cast<int64_t>(m) * 60 + s)
            * 1000
        + ms;
    return negative ? -magnitude : magnitude;
}

struct CueTimes {
    int64_t start = 0;
    int64_t end = 0;
};

} // namespace grammar

#endif
