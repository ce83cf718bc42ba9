// The vector body: sixteen indices widened to 32 bits, looked up in a
// 32-entry table held in two registers (vpermt2d), indices past the table
// masked to 0; stored whole, or only where the pixel is not transparent.
#include "palette_rows.h"

#ifdef PROJECT_AVX512_KERNELS
#include <immintrin.h>
#endif

namespace convert {

namespace {

// Pixel by pixel: the last pixels of a row, and every pixel without the
// vector body.
void expandScalar(const uint8_t* src, size_t n, const uint32_t* lut, bool opaqueOnly, uint32_t* dst)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t argb = src[i] < kVectorPaletteColours ? lut[src[i]] : 0u;
        if (!opaqueOnly || (argb >> 24))
            dst[i] = argb;
    }
}

#ifdef PROJECT_AVX512_KERNELS

__attribute__((target("avx512f"))) void expandRowAvx512(const uint8_t* src, size_t n, const uint32_t* lut,
                                                        bool opaqueOnly, uint32_t* dst)
{
    const __m512i low = _mm512_loadu_si512(lut);
    const __m512i high = _mm512_loadu_si512(lut + 16);
    const __m512i colours = _mm512_set1_epi32(kVectorPaletteColours);
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // (The zero-masked form: GCC 12 warns of the plain one's undefined
        // register.)
        const __m512i index = _mm512_maskz_cvtepu8_epi32(0xffff,
                                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m512i argb = _mm512_maskz_permutex2var_epi32(_mm512_cmplt_epu32_mask(index, colours), low, index, high);
        if (opaqueOnly)
            _mm512_mask_storeu_epi32(dst + i, _mm512_test_epi32_mask(argb, alpha), argb);
        else
            _mm512_storeu_si512(dst + i, argb);
    }
    expandScalar(src + i, n - i, lut, opaqueOnly, dst + i);
}
#endif

} // namespace

bool canExpandRows(int colours)
{
#ifdef PROJECT_AVX512_KERNELS
    return colours <= kVectorPaletteColours && project::cpuHasAvx512f();
#else
    (void)colours;
    return false;
#endif
}

void expandRow(const uint8_t* src, size_t n, const uint32_t* lut, bool opaqueOnly, uint32_t* dst)
{
#ifdef PROJECT_AVX512_KERNELS
    expandRowAvx512(src, n, lut, opaqueOnly, dst);
#else
    expandScalar(src, n, lut, opaqueOnly, dst);
#endif
}

} // namespace convert
