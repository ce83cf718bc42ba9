// What the engine's rectangles hold: the palette looked up into ARGB32, the
// rectangles of one subtitle merged into their union, a canvas that differs
// from the video frame scaled to it.
#include "engine_media.h"

#include <gtest/gtest.h>

using namespace enginetest;
using submedia::Codec;
using submedia::Container;

namespace {

class EnginePixels : public ::testing::TestWithParam<Variant> {
protected:
    // PGS and DVB store Y'CbCr: colours come back within 2 per channel. A
    // VOB carries no palette (it lives in the disc's IFO files): only the
    // alpha is known.
    void expectColour(uint32_t got, uint32_t want, const char* what) const
    {
        const Variant v = GetParam();
        if (v.container == Container::Vob) {
            EXPECT_EQ(got >> 24, want >> 24) << what;
            return;
        }
        const int tolerance = v.codec == Codec::Dvd ? 0 : 2;
        EXPECT_LE(colourDistance(got, want), tolerance) << what << ": got " << std::hex << got << " want " << want;
    }
};

TEST_P(EnginePixels, oneBoxKeepsItsPlaceAndColours)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(GetParam(), &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 1000, 1001);
    ASSERT_EQ(subs.size(), 1u);
    const Decoded& a = subs[0];
    EXPECT_EQ(a.x, kBoxA.x);
    EXPECT_EQ(a.y, kBoxA.y);
    ASSERT_EQ(a.w, kBoxA.w);
    ASSERT_EQ(a.h, kBoxA.h);
    expectColour(a.at(1, 1), kBoxA.fill, "fill");
    expectColour(a.at(a.w - 1, a.h - 1), kBoxA.fill, "fill, last pixel");
    expectColour(a.at(a.w / 2, a.h / 2), kBoxA.inner, "inner");
}

TEST_P(EnginePixels, twoBoxesBecomeOneRectangle)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(GetParam(), &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 4000, 4001);
    ASSERT_EQ(subs.size(), 1u);
    const Decoded& b = subs[0];
    EXPECT_EQ(b.x, kBoxB1.x);
    EXPECT_EQ(b.y, kBoxB1.y);
    ASSERT_EQ(b.w, kBoxB2.x + kBoxB2.w - kBoxB1.x);
    ASSERT_EQ(b.h, kBoxB2.y + kBoxB2.h - kBoxB1.y);
    expectColour(b.at(0, 0), kBoxB1.fill, "first box");
    expectColour(b.at(kBoxB2.x - b.x + kBoxB2.w / 2, kBoxB2.y - b.y + kBoxB2.h / 2), kBoxB2.inner, "second box");
    // Between the boxes: transparent.
    EXPECT_EQ(b.at(kBoxB1.w + 10, 5) >> 24, 0u);
    EXPECT_EQ(b.at(5, b.h - 5) >> 24, 0u);
}

// A pass renders each subtitle from the decoder's own bitmap as it comes;
// the stream keeps what it holds coded. Both give the same records, and the
// first subtitle a pass keeps reads back as the pass handed it over.
TEST_P(EnginePixels, aPassHandsOverWhatTheStreamHolds)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(GetParam(), &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    const std::vector<Decoded> held = decodeAll(s.get(), 0, 20000);
    ASSERT_EQ(held.size(), 3u);
    std::vector<Decoded> passed;
    const auto collect = [](FFAVSubtitle* sub, int, void* user) {
        static_cast<std::vector<Decoded>*>(user)->push_back(copyOut(*sub));
        return 1;
    };
    EXPECT_EQ(decodeSubtitleRange(s.get(), 0, 20000 * 1000, collect, &passed), 3);
    ASSERT_EQ(passed.size(), held.size());
    FFAVSubtitle* first = getDecodedSubtitle(s.get(), 0);
    ASSERT_NE(first, nullptr);
    const Decoded kept = copyOut(*first);
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        const Decoded& a = passed[i];
        const Decoded& b = i == 0 ? kept : held[i];
        for (const Decoded* other : {&held[i], &b}) {
            EXPECT_EQ(a.beginMs, other->beginMs);
            EXPECT_EQ(a.endMs, other->endMs);
            EXPECT_EQ(a.type, other->type);
            EXPECT_EQ(a.x, other->x);
            EXPECT_EQ(a.y, other->y);
            EXPECT_EQ(a.w, other->w);
            EXPECT_EQ(a.h, other->h);
            EXPECT_TRUE(a.pixels == other->pixels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, EnginePixels, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST(EngineCanvas, aLargerCanvasIsScaledToTheVideoFrame)
{
    for (Container container : {Container::Matroska, Container::M2ts}) {
        submedia::MediaPlan plan;
        plan.codec = Codec::Pgs;
        plan.container = container;
        plan.canvasW = 1920;
        plan.canvasH = 1080;
        plan.durationMs = 3000;
        const submedia::Box box{480, 900, 960, 120, 0xffffffffu, 0xff000000u};
        plan.cues = {{1000, 2000, {box}, false}};
        submedia::MediaStreams ids;
        const std::string path = mediaFile(std::string("canvas") + submedia::containerExtension(container), plan, &ids);
        Stream s = openStream(path, ids.bitmap);
        ASSERT_TRUE(s);
        const std::vector<Decoded> subs = decodeAll(s.get(), 0, 3000);
        ASSERT_EQ(subs.size(), 1u);
        const Decoded& d = subs[0];
        // 1920x1080 onto 720x576: the same share of the frame.
        EXPECT_EQ(d.x, 180);
        EXPECT_EQ(d.y, 480);
        EXPECT_EQ(d.w, 360);
        EXPECT_EQ(d.h, 64);
        EXPECT_LE(colourDistance(d.at(d.w / 2, d.h / 2), box.inner), 2);
        EXPECT_LE(colourDistance(d.at(2, 2), box.fill), 2);
    }
}

} // namespace
