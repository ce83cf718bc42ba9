// The column map split into runs of sixteen target pixels; each run that
// spans fewer than 32 source columns is a window start and sixteen offsets
// into the window (vpermt2d picks each pixel of two registers by offset,
// vpermd of one when the run spans fewer than sixteen).
#include "column_sampler.h"

#include "vector_clones.h"

#include <algorithm>
#include <utility>

#ifdef PROJECT_AVX512_KERNELS
#include <immintrin.h>
#endif

namespace internalsub {

namespace {

constexpr size_t kRun = 16;

#ifdef PROJECT_AVX512_KERNELS
__attribute__((target("avx512f"))) void sampleAvx512(const uint32_t* row, const int* columns, size_t width,
                                                     const int* windowStart, const uint8_t* oneRegister,
                                                     const int32_t* offsets, uint32_t* dst)
{
    for (size_t x = 0, run = 0; x < width; x += kRun, ++run) {
        const size_t n = std::min(kRun, width - x);
        const int start = windowStart[run];
        if (start < 0) { // a run wider than a window: pixel by pixel
            for (size_t i = 0; i < n; ++i)
                dst[x + i] = row[columns[x + i]];
            continue;
        }
        const __m512i index = _mm512_loadu_si512(offsets + run * kRun);
        __m512i pixels;
        if (oneRegister[run]) // a run within sixteen source pixels (an enlargement): one load
            // (the zero-masked form: GCC 12 warns of the plain one's undefined register)
            pixels = _mm512_maskz_permutexvar_epi32(0xffff, index, _mm512_loadu_si512(row + start));
        else
            pixels = _mm512_permutex2var_epi32(_mm512_loadu_si512(row + start), index,
                                               _mm512_loadu_si512(row + start + 16));
        if (n == kRun)
            _mm512_storeu_si512(dst + x, pixels);
        else
            _mm512_mask_storeu_epi32(dst + x, project::firstLanes(n), pixels);
    }
}
#endif

} // namespace

ColumnSampler::ColumnSampler(std::vector<int> columns) : columns_(std::move(columns))
{
#ifdef PROJECT_AVX512_KERNELS
    vector_ = project::cpuHasAvx512f();
#endif
    if (!vector_)
        return;
    const size_t width = columns_.size();
    const size_t runs = (width + kRun - 1) / kRun;
    windowStart_.assign(runs, -1);
    oneRegister_.assign(runs, 0);
    offsets_.assign(runs * kRun, 0);
    for (size_t run = 0; run < runs; ++run) {
        const size_t first = run * kRun, last = std::min(width, first + kRun) - 1;
        const int start = columns_[first];
        if (columns_[last] - start >= 2 * static_cast<int>(kRun))
            continue;
        windowStart_[run] = start;
        oneRegister_[run] = columns_[last] - start < static_cast<int>(kRun);
        for (size_t x = first; x <= last; ++x)
            offsets_[x] = columns_[x] - start;
    }
}

void ColumnSampler::samplePlain(const uint32_t* row, uint32_t* dst) const
{
    for (size_t x = 0; x < columns_.size(); ++x)
        dst[x] = row[columns_[x]];
}

void ColumnSampler::sample(const uint32_t* row, uint32_t* dst) const
{
#ifdef PROJECT_AVX512_KERNELS
    if (vector_) {
        sampleAvx512(row, columns_.data(), columns_.size(), windowStart_.data(), oneRegister_.data(), offsets_.data(),
                     dst);
        return;
    }
#endif
    samplePlain(row, dst);
}

} // namespace internalsub
