// Rows of 32-bit pixels copied and compared. A row of a subtitle image is a
// few kilobytes; for rows of that size the C library's copy ran at a third
// of a plain vector loop's speed on the processor measured (3072-byte
// rows), and its compare at two thirds (1728-byte rows). On AVX-512 these
// are such loops, sixteen pixels an instruction with a masked tail;
// elsewhere memcpy and memcmp.
#ifndef PROJECT_PIXEL_ROWS_H
#define PROJECT_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_clones.h"

#ifdef PROJECT_AVX512_KERNELS
#include <immintrin.h>
#endif

namespace project {

#ifdef PROJECT_AVX512_KERNELS
namespace rows {

__attribute__((target("avx512f"))) inline void copyAvx512(const uint32_t* src, uint32_t* dst, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(dst + i, _mm512_loadu_si512(src + i));
    if (i < count) {
        const __mmask16 rest = firstLanes(count - i);
        _mm512_mask_storeu_epi32(dst + i, rest, _mm512_maskz_loadu_epi32(rest, src + i));
    }
}

__attribute__((target("avx512f"))) inline bool sameAvx512(const uint32_t* a, const uint32_t* b, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        if (_mm512_cmpneq_epi32_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)))
            return false;
    if (i < count) {
        const __mmask16 rest = firstLanes(count - i);
        if (_mm512_mask_cmpneq_epi32_mask(rest, _mm512_maskz_loadu_epi32(rest, a + i),
                                          _mm512_maskz_loadu_epi32(rest, b + i)))
            return false;
    }
    return true;
}

} // namespace rows
#endif

// dst[0..count) = src[0..count); the two do not overlap.
inline void copyPixels(const uint32_t* src, uint32_t* dst, size_t count)
{
#ifdef PROJECT_AVX512_KERNELS
    if (cpuHasAvx512f()) {
        rows::copyAvx512(src, dst, count);
        return;
    }
#endif
    std::memcpy(dst, src, count * sizeof(uint32_t));
}

// Whether a[0..count) and b[0..count) hold the same pixels.
inline bool samePixels(const uint32_t* a, const uint32_t* b, size_t count)
{
#ifdef PROJECT_AVX512_KERNELS
    if (cpuHasAvx512f())
        return rows::sameAvx512(a, b, count);
#endif
    return std::memcmp(a, b, count * sizeof(uint32_t)) == 0;
}

} // namespace project

#endif
