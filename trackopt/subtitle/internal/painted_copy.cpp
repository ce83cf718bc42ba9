// The transparency rule over every pixel of a rectangle. The plain loop is
// vectorised by the compiler; on AVX-512 a hand-written body tests the
// alpha byte and stores with a zeroing mask, sixteen pixels an instruction,
// which brings the rule to about the cost of a plain copy.
#include "painted_copy.h"

#include "vector_clones.h"

#ifdef PROJECT_AVX512_KERNELS
#include <immintrin.h>
#endif

namespace internalsub {

namespace kernels {

VECTOR_CLONES bool copyAsPaintedPlain(const uint32_t* src, uint32_t* dst, size_t count)
{
    uint32_t alphaOne = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = src[i];
        const uint32_t a = p >> 24;
        alphaOne |= static_cast<uint32_t>(a == 1);
        dst[i] = a ? p : 0u;
    }
    return alphaOne == 0;
}

#ifdef PROJECT_AVX512_KERNELS
__attribute__((target("avx512f"))) bool copyAsPaintedAvx512(const uint32_t* src, uint32_t* dst, size_t count)
{
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    const __m512i one = _mm512_set1_epi32(0x01000000);
    __mmask16 alphaOne = 0;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_loadu_si512(src + i);
        alphaOne |= _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, alpha), one);
        _mm512_storeu_si512(dst + i, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(v, alpha), v));
    }
    if (i < count) { // the last pixels, through masked loads and stores
        const __mmask16 rest = project::firstLanes(count - i);
        const __m512i v = _mm512_maskz_loadu_epi32(rest, src + i);
        alphaOne |= _mm512_mask_cmpeq_epi32_mask(rest, _mm512_and_si512(v, alpha), one);
        _mm512_mask_storeu_epi32(dst + i, rest, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(v, alpha), v));
    }
    return alphaOne == 0;
}
#endif

} // namespace kernels

bool copyAsPainted(const uint32_t* src, uint32_t* dst, size_t count)
{
#ifdef PROJECT_AVX512_KERNELS
    if (project::cpuHasAvx512f())
        return kernels::copyAsPaintedAvx512(src, dst, count);
#endif
    return kernels::copyAsPaintedPlain(src, dst, count);
}

} // namespace internalsub
