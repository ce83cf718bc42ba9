// The engine's time lines, range selection, seeking, callbacks and the
// streams it refuses, over generated DVD, DVB and PGS streams in Matroska,
// VOB, MPEG-TS, M2TS and raw .sup.
#include "engine_media.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace enginetest;
using submedia::Codec;
using submedia::Container;

namespace {

class EngineTimes : public ::testing::TestWithParam<Variant> {};

// DVD stop times count in ticks of 1024/90 ms: an end comes out up to one
// tick early.
int64_t endTolerance(Codec c)
{
    return c == Codec::Dvd ? 12 : 0;
}

TEST_P(EngineTimes, beginsAndEndsOnTheSourceTimeLine)
{
    const Variant v = GetParam();
    submedia::MediaStreams ids;
    const std::string path = standardFile(v, &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 0, 60000);
    ASSERT_EQ(subs.size(), 3u);
    // The video's start (0.5 s in a VOB, the muxer's delay in a TS) is not
    // on the source time line; a .sup keeps its own times.
    const int64_t begins[] = {1000, 4000, 7000};
    // C is left open in PGS: it ends at the cap.
    const int64_t ends[] = {2500, 5200, v.codec == Codec::Pgs ? 17000 : 7800};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(subs[i].beginMs, begins[i]) << i;
        EXPECT_LE(subs[i].endMs, ends[i]) << i;
        EXPECT_GE(subs[i].endMs, ends[i] - endTolerance(v.codec)) << i;
        EXPECT_EQ(subs[i].type, FFAV_RECT_BITMAP);
    }
}

// A subtitle whose own end or clear comes long after its begin keeps it: the
// cap is only for subtitles that nothing ends.
TEST_P(EngineTimes, aLongSubtitleKeepsItsEnd)
{
    const Variant v = GetParam();
    submedia::MediaPlan plan = variantPlan(v, 22000);
    plan.cues = {{1000, 16000, {kBoxA}, false}, {20000, 21000, {kBoxC}, false}};
    submedia::MediaStreams ids;
    const std::string path = variantFile("long_subtitle", v, plan, &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 0, 60000);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_LE(subs[0].endMs, 16000);
    EXPECT_GE(subs[0].endMs, 16000 - endTolerance(v.codec));
    // Shown 11 s after its begin: a range there still finds it.
    const std::vector<Decoded> later = decodeAll(s.get(), 12000, 12100);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].beginMs, 1000);
}

TEST_P(EngineTimes, aRangeSelectsTheSubtitlesItTouches)
{
    const Variant v = GetParam();
    submedia::MediaStreams ids;
    const std::string path = standardFile(v, &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    struct Case {
        int64_t from, to;
        std::vector<int64_t> begins;
    };
    const Case cases[] = {
        {4500, 4600, {4000}},       // shown since before the range
        {5300, 6900, {}},           // between two
        {2400, 2450, {1000}},       // the end of A
        {2000, 4000, {1000, 4000}}, // a range that touches the begin of B
        {0, 999, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Decoded> subs = decodeAll(s.get(), c.from, c.to);
        std::vector<int64_t> begins;
        for (const Decoded& d : subs)
            begins.push_back(d.beginMs);
        EXPECT_EQ(begins, c.begins) << c.from << ".." << c.to;
    }
    // Ranges at the ends of the 64-bit line are held in range.
    EXPECT_EQ(decodeSubtitleRange(s.get(), INT64_MIN, INT64_MAX, nullptr, nullptr), 3);
    EXPECT_EQ(decodeSubtitleRange(s.get(), INT64_MAX, INT64_MAX, nullptr, nullptr), 0);
    EXPECT_EQ(decodeSubtitleRange(s.get(), 5000, 1000, nullptr, nullptr), 0);
    // The held subtitles are those of the last range.
    EXPECT_EQ(decodeSubtitleRange(s.get(), 4500 * 1000, 4600 * 1000, nullptr, nullptr), 1);
    EXPECT_NE(getDecodedSubtitle(s.get(), 0), nullptr);
    EXPECT_EQ(getDecodedSubtitle(s.get(), 1), nullptr);
    EXPECT_EQ(getDecodedSubtitle(s.get(), -1), nullptr);
}

TEST_P(EngineTimes, callbackGetsEachSubtitleInOrderAndStopsAtZero)
{
    const Variant v = GetParam();
    submedia::MediaStreams ids;
    const std::string path = standardFile(v, &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    struct Seen {
        std::vector<int> n;
        std::vector<int64_t> begins;
        int stopAfter;
    };
    auto receive = [](FFAVSubtitle* sub, int n, void* user) -> int {
        Seen* seen = static_cast<Seen*>(user);
        seen->n.push_back(n);
        seen->begins.push_back(sub->pts / 1000 + sub->startDisplayTime);
        EXPECT_NE(sub->rects[0]->pixels, nullptr);
        return static_cast<int>(seen->n.size()) < seen->stopAfter ? 1 : 0;
    };
    Seen all{{}, {}, 100};
    EXPECT_EQ(decodeSubtitleRange(s.get(), 0, 60000000, receive, &all), 3);
    EXPECT_EQ(all.n, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(all.begins, (std::vector<int64_t>{1000, 4000, 7000}));

    // A pass keeps only its first subtitle.
    ASSERT_NE(getDecodedSubtitle(s.get(), 0), nullptr);
    EXPECT_EQ(getDecodedSubtitle(s.get(), 0)->pts / 1000, 1000);
    EXPECT_EQ(getDecodedSubtitle(s.get(), 1), nullptr);

    Seen first{{}, {}, 1};
    EXPECT_EQ(decodeSubtitleRange(s.get(), 0, 60000000, receive, &first), 1);
    EXPECT_EQ(first.n, (std::vector<int>{0}));
}

INSTANTIATE_TEST_SUITE_P(Variants, EngineTimes, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// A minute of subtitles every two seconds: ranges far from the start make
// the engine seek, backwards too.
class EngineSeek : public ::testing::TestWithParam<Variant> {};

TEST_P(EngineSeek, rangesAnywhereInALongFile)
{
    const Variant v = GetParam();
    submedia::MediaPlan plan = variantPlan(v, 61000);
    plan.videoW = 352;
    plan.videoH = 288;
    plan.cues = submedia::regularCues(30, 500, 2000, 1500, 352, 288);
    submedia::MediaStreams ids;
    const std::string path = variantFile("minute", v, plan, &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    struct Case {
        int64_t from, to, begin;
    };
    const Case cases[] = {{41000, 41100, 40500}, {3000, 3100, 2500}, {59000, 99999, 58500}, {41000, 41100, 40500}};
    for (const Case& c : cases) {
        const std::vector<Decoded> subs = decodeAll(s.get(), c.from, c.to);
        ASSERT_EQ(subs.size(), 1u) << c.from;
        EXPECT_EQ(subs[0].beginMs, c.begin) << c.from;
    }
    EXPECT_EQ(decodeAll(s.get(), 0, 61000).size(), 30u);
}

const Variant kSeekVariants[] = {
    {"dvd_mkv", Codec::Dvd, Container::Matroska}, {"dvd_vob", Codec::Dvd, Container::Vob},
    {"dvb_ts", Codec::Dvb, Container::MpegTs},    {"pgs_m2ts", Codec::Pgs, Container::M2ts},
    {"pgs_sup", Codec::Pgs, Container::Sup},
};

INSTANTIATE_TEST_SUITE_P(Containers, EngineSeek, ::testing::ValuesIn(kSeekVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST(EngineOpen, refusesWhatIsNoSubtitleStream)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(kVariants[0], &ids);
    ASSERT_EQ(ids.video, 0);
    ASSERT_EQ(ids.bitmap, 1);
    EXPECT_FALSE(openStream(path, -2));
    EXPECT_FALSE(openStream(path, ids.video));
    EXPECT_FALSE(openStream(path, 2));
    EXPECT_FALSE(openStream(path, 99));
    EXPECT_FALSE(openStream(path + ".missing", 1));
    EXPECT_FALSE(openSubtitleStream(nullptr, 1));
    // The marker of the host's paths is taken off.
    EXPECT_TRUE(openStream("ufile:" + path, 1));
    // A path that fills the whole member without a terminator is read within it.
    Source full("");
    std::memset(full.bytes.data(), 'a', 512);
    EXPECT_EQ(openSubtitleStream(full.input(), 1), nullptr);
    // Null handles are harmless.
    EXPECT_EQ(decodeSubtitleRange(nullptr, 0, 1000, nullptr, nullptr), 0);
    EXPECT_EQ(getDecodedSubtitle(nullptr, 0), nullptr);
    closeSubtitleStream(nullptr);
    releaseSubtitleStream(nullptr);
}

TEST(EngineOpen, aClosedStreamDecodesNothing)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(kVariants[0], &ids);
    Stream s = openStream(path, ids.bitmap);
    ASSERT_TRUE(s);
    EXPECT_EQ(decodeSubtitleRange(s.get(), 0, 60000000, nullptr, nullptr), 3);
    closeSubtitleStream(s.get());
    EXPECT_EQ(getDecodedSubtitle(s.get(), 0), nullptr);
    EXPECT_EQ(decodeSubtitleRange(s.get(), 0, 60000000, nullptr, nullptr), 0);
}

TEST(EngineText, textSubtitlesComeWithTheirTypeAndNoPixels)
{
    submedia::MediaPlan plan;
    plan.codec = Codec::Dvd;
    plan.cues = {{500, 1500, {enginetest::kBoxA}, false}};
    plan.textCues = {{1000, 2000, "one"}, {3000, 3500, "two"}};
    submedia::MediaStreams ids;
    const std::string path = mediaFile("text.mkv", plan, &ids);
    ASSERT_EQ(ids.text, 2);
    Stream s = openStream(path, ids.text);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 0, 10000);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].type, FFAV_RECT_TEXT);
    EXPECT_EQ(subs[0].beginMs, 1000);
    EXPECT_EQ(subs[0].endMs, 2000);
    EXPECT_EQ(subs[1].beginMs, 3000);
    EXPECT_EQ(subs[1].endMs, 3500);
    EXPECT_TRUE(subs[0].pixels.empty());
}

} // namespace
