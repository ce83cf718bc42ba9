// The transparency rule's vector body against the plain loop: every alpha,
// lengths around the vector width (the masked tail), nothing written past
// the end, and alpha 1 reported wherever it stands.
#include "subtitle/internal/painted_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using internalsub::copyAsPainted;
namespace kernels = internalsub::kernels;

std::vector<uint32_t> everyAlpha(size_t count, uint32_t seed)
{
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t alpha = (i * 37 + seed % 7) % 256;
        pixels[i] = (alpha << 24) | (seed >> 8);
    }
    return pixels;
}

using Copy = bool (*)(const uint32_t*, uint32_t*, size_t);

// The copy of `count` pixels into a buffer with guards after it; the guards
// must come back untouched.
struct Copied {
    std::vector<uint32_t> out;
    bool painterFree = false;
};

Copied run(Copy copy, const std::vector<uint32_t>& in)
{
    constexpr uint32_t kGuard = 0xdeadbeefu;
    std::vector<uint32_t> out(in.size() + 17, kGuard);
    Copied c;
    c.painterFree = copy(in.data(), out.data(), in.size());
    for (size_t i = in.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << "written past the end at " << i << " of " << in.size();
    out.resize(in.size());
    c.out = out;
    return c;
}

TEST(PaintedCopy, theVectorBodyGivesThePlainLoopsPixels)
{
#ifdef PROJECT_AVX512_KERNELS
    if (!project::cpuHasAvx512f())
        GTEST_SKIP() << "this processor has no AVX-512F: only the plain loop runs here";
    for (size_t count : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 255u, 256u, 1000u, 31104u}) {
        const std::vector<uint32_t> in = everyAlpha(count, static_cast<uint32_t>(count));
        // Without alpha 1, then with it in the last pixel only (the tail).
        std::vector<uint32_t> noOne = in;
        for (uint32_t& p : noOne)
            if (p >> 24 == 1)
                p |= 0x02000000u;
        const std::vector<uint32_t>* both[] = {&noOne, &in};
        for (const std::vector<uint32_t>* pixels : both) {
            const Copied plain = run(kernels::copyAsPaintedPlain, *pixels);
            const Copied vector = run(kernels::copyAsPaintedAvx512, *pixels);
            EXPECT_EQ(vector.out, plain.out) << count << " pixels";
            EXPECT_EQ(vector.painterFree, plain.painterFree) << count << " pixels";
        }
        EXPECT_TRUE(run(kernels::copyAsPaintedAvx512, noOne).painterFree);
        if (count > 0) {
            std::vector<uint32_t> lastIsOne = noOne;
            lastIsOne.back() = 0x01123456u;
            EXPECT_FALSE(run(kernels::copyAsPaintedAvx512, lastIsOne).painterFree) << count << " pixels";
        }
    }
#else
    GTEST_SKIP() << "built without the AVX-512 body";
#endif
}

TEST(PaintedCopy, transparentPixelsBecomeZeroAndTheOthersStay)
{
    const std::vector<uint32_t> in = {0x00ffffffu, 0xff102030u, 0x02000001u, 0x00000000u, 0x80abcdefu};
    const Copied c = run(copyAsPainted, in);
    EXPECT_EQ(c.out, (std::vector<uint32_t>{0u, 0xff102030u, 0x02000001u, 0u, 0x80abcdefu}));
    EXPECT_TRUE(c.painterFree);
    EXPECT_FALSE(run(copyAsPainted, {0xff000000u, 0x01ffffffu}).painterFree);
}

} // namespace
