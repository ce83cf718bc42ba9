/*
 * Turns clock fields into milliseconds with unsigned steps, so large values wrap modulo 2^32 where
 * signed overflow would be undefined.
 */
#include "subtitle/subtitle_line_grammar.h"

namespace grammar {

int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t clockTime(int32_t h, int32_t m, int32_t s, int32_t fraction, int32_t fractionUnit)
{
    // For 1:02:03 this is (1 * 60 + 2) * 60 + 3 = 3723.
    const int32_t seconds = add32(mul32(add32(mul32(h, 60), m), 60), s);
    return add32(mul32(seconds, 1000), mul32(fraction, fractionUnit));
}

} // namespace grammar
