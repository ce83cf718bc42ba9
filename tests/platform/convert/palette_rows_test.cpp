// Palette rows looked up by the vector body against a lookup pixel by
// pixel: palettes of 4, 16 and 32 colours, indices past the palette,
// lengths around the vector width, transparent pixels left alone when only
// the opaque ones are painted, nothing written past the row.
#include "palette_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PaletteRows, aRowIsItsColoursLookedUp)
{
    if (!convert::canExpandRows(4))
        GTEST_SKIP() << "no vector body on this processor: paintings go run by run";
    EXPECT_TRUE(convert::canExpandRows(convert::kVectorPaletteColours));
    EXPECT_FALSE(convert::canExpandRows(convert::kVectorPaletteColours + 1));
    constexpr uint32_t kBelow = 0x11223344u; // what was under the row
    for (int colours : {4, 16, 32}) {
        // Every other colour transparent, one of them with colour bits set.
        std::vector<uint32_t> lut(convert::kVectorPaletteColours, 0u);
        for (int c = 0; c < colours; ++c)
            lut[static_cast<size_t>(c)] = c % 2 ? 0xff000000u | (0x010203u * static_cast<uint32_t>(c))
                                                : 0x00abcdefu * (c == 2);
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 47u, 432u, 1921u}) {
            std::vector<uint8_t> row(n);
            for (size_t i = 0; i < n; ++i)
                row[i] = static_cast<uint8_t>((i * 7 + n) % (i % 5 ? static_cast<size_t>(colours) : 256u));
            for (bool opaqueOnly : {false, true}) {
                std::vector<uint32_t> out(n + 19, kBelow);
                convert::expandRow(row.data(), n, lut.data(), opaqueOnly, out.data());
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t argb = row[i] < convert::kVectorPaletteColours ? lut[row[i]] : 0u;
                    const uint32_t want = opaqueOnly && !(argb >> 24) ? kBelow : argb;
                    ASSERT_EQ(out[i], want) << colours << " colours, " << n << " pixels, pixel " << i << " index "
                                            << int(row[i]) << (opaqueOnly ? ", opaque only" : "");
                }
                for (size_t i = n; i < out.size(); ++i)
                    ASSERT_EQ(out[i], kBelow) << "written past the row at " << i << " of " << n;
            }
        }
    }
}

} // namespace
