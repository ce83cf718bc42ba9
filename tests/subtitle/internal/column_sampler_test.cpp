// Scaled rows sampled by the vector body against the plain loop: maps of
// every kind of scale (runs of sixteen that fit a window of 32 source
// pixels and runs that do not), target widths around the run length, and
// nothing written past the target row.
#include "subtitle/internal/column_sampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using internalsub::ColumnSampler;

// The painter's nearest-neighbour map of a scale from sw to w columns.
std::vector<int> columnsFor(int sw, int w)
{
    std::vector<int> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[static_cast<size_t>(x)] = static_cast<int>((static_cast<long long>(2 * x + 1) * sw) / (2LL * w));
    return columns;
}

TEST(ColumnSampler, theVectorBodyTakesThePlainLoopsPixels)
{
    constexpr uint32_t kGuard = 0xdeadbeefu;
    for (int sw : {1, 7, 16, 33, 432, 1000}) {
        std::vector<uint32_t> row(static_cast<size_t>(sw) + ColumnSampler::kRowPadding, 0u);
        for (int i = 0; i < sw; ++i)
            row[static_cast<size_t>(i)] = 0x01000000u * static_cast<uint32_t>(i % 251) + static_cast<uint32_t>(i);
        for (int w : {1, 5, 15, 16, 17, sw / 3 + 1, sw / 2 + 1, sw, sw + 1, 2 * sw - 1, 3 * sw + 5}) {
            const std::vector<int> columns = columnsFor(sw, w);
            const ColumnSampler sampler(columns);
            std::vector<uint32_t> plain(static_cast<size_t>(w) + 16, kGuard), vector = plain;
            sampler.samplePlain(row.data(), plain.data());
            sampler.sample(row.data(), vector.data());
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(plain[static_cast<size_t>(x)], row[static_cast<size_t>(columns[static_cast<size_t>(x)])]);
            EXPECT_EQ(vector, plain) << sw << " source columns to " << w
                                     << (sampler.vectorised() ? " (vector body)" : " (plain loop)");
        }
    }
}

} // namespace
