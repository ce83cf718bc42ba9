// Row copies and compares against memcpy and memcmp: lengths around the
// vector width (the masked tail), a difference at every place of a row,
// and nothing written past the row.
#include "pixel_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 33, 432, 768, 1000};

TEST(PixelRows, aCopyIsTheRowAndNothingPastIt)
{
    constexpr uint32_t kGuard = 0xdeadbeefu;
    for (size_t n : kLengths) {
        std::vector<uint32_t> src(n + 16);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint32_t>(i * 2654435761u);
        std::vector<uint32_t> dst(n + 16, kGuard);
        project::copyPixels(src.data(), dst.data(), n);
        EXPECT_EQ(std::memcmp(dst.data(), src.data(), n * 4), 0) << n << " pixels";
        for (size_t i = n; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], kGuard) << "written past the row at " << i << " of " << n;
    }
}

TEST(PixelRows, aCompareFindsADifferenceAnywhereAndNothingPastTheRow)
{
    for (size_t n : kLengths) {
        std::vector<uint32_t> a(n + 16), b;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<uint32_t>(i * 40503u);
        b = a;
        b[n] ^= 1u; // past the row: not compared
        EXPECT_TRUE(project::samePixels(a.data(), b.data(), n)) << n << " pixels";
        b[n] ^= 1u;
        for (size_t at = 0; at < n; ++at) {
            b[at] ^= 0x80000000u;
            ASSERT_FALSE(project::samePixels(a.data(), b.data(), n)) << n << " pixels, differing at " << at;
            b[at] ^= 0x80000000u;
        }
    }
}

} // namespace
