// The engine on real-world samples (the shared corpus; skipped when absent).
#include "engine_media.h"

#include "test_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace enginetest;

namespace {

struct SrtCue {
    int64_t startMs, endMs;
};

std::vector<SrtCue> readSrtTimes(const QString& path)
{
    QFile f(path);
    std::vector<SrtCue> cues;
    if (!f.open(QIODevice::ReadOnly))
        return cues;
    const QString text = QString::fromUtf8(f.readAll());
    QRegularExpression re(QStringLiteral("(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        auto ms = [&](int i) {
            return ((m.captured(i).toLongLong() * 60 + m.captured(i + 1).toLongLong()) * 60
                    + m.captured(i + 2).toLongLong())
                * 1000
                + m.captured(i + 3).toLongLong();
        };
        cues.push_back({ms(1), ms(5)});
    }
    return cues;
}

// The Sintel samples carry the same 26 subtitles as PGS, as VobSub in
// Matroska and as a VobSub pair; their authored times are in sintel.srt.
TEST(EngineCorpus, sintelStreamsMatchTheAuthoredTimes)
{
    REQUIRE_CORPUS(srt, "bitmap/sintel.srt");
    const std::vector<SrtCue> authored = readSrtTimes(srt);
    ASSERT_EQ(authored.size(), 26u);
    struct Sample {
        const char* file;
        int stream;
        bool explicitEnds; // the VobSub pair shows each subtitle until the next
    };
    const Sample samples[] = {{"bitmap/sintel.sup", 0, true},
                              {"bitmap/sintel.mks", 0, true},
                              {"bitmap/sintel.mks", 1, true},
                              {"bitmap/sintel.idx", 0, false}};
    for (const Sample& sample : samples) {
        REQUIRE_CORPUS(path, sample.file);
        Stream s = openStream(path.toStdString(), sample.stream);
        ASSERT_TRUE(s) << sample.file;
        const std::vector<Decoded> subs = decodeAll(s.get(), 0, 3600 * 1000);
        ASSERT_EQ(subs.size(), 26u) << sample.file << " " << sample.stream;
        for (size_t i = 0; i < subs.size(); ++i) {
            EXPECT_NEAR(subs[i].beginMs, authored[i].startMs, 50) << sample.file << " #" << i;
            if (sample.explicitEnds) {
                EXPECT_NEAR(subs[i].endMs, authored[i].endMs, 50) << sample.file << " #" << i;
            } else if (i + 1 < subs.size()) {
                // Until the next one, at most the cap for subtitles left open.
                EXPECT_EQ(subs[i].endMs, std::min(subs[i + 1].beginMs, subs[i].beginMs + 10000))
                    << sample.file << " #" << i;
            }
            EXPECT_GT(subs[i].w, 0);
            EXPECT_GT(subs[i].h, 0);
            EXPECT_LE(subs[i].y + subs[i].h, 1080);
        }
        // A preview window in the middle finds the subtitle of that time.
        const std::vector<Decoded> window = decodeAll(s.get(), authored[20].startMs + 200, authored[20].startMs + 300);
        ASSERT_EQ(window.size(), 1u) << sample.file;
        EXPECT_NEAR(window[0].beginMs, authored[20].startMs, 50);
    }
}

TEST(EngineCorpus, dvbPagesOnABroadcastClock)
{
    REQUIRE_CORPUS(path, "bitmap/sample_TS_with_graphics.ts");
    Stream s = openStream(path.toStdString(), 0);
    ASSERT_TRUE(s);
    // Subtitles only: the file keeps its own times (the broadcast clock).
    const std::vector<Decoded> subs = decodeAll(s.get(), 28750000, 28800000);
    ASSERT_EQ(subs.size(), 10u);
    EXPECT_EQ(subs[0].beginMs, 28753501);
    bool twoLines = false;
    for (size_t i = 0; i < subs.size(); ++i) {
        EXPECT_GT(subs[i].endMs, subs[i].beginMs);
        if (i + 1 < subs.size()) {
            EXPECT_LE(subs[i].endMs, subs[i + 1].beginMs);
        }
        // A two-line page has a region a line: one rectangle here.
        twoLines = twoLines || subs[i].h > 60;
    }
    EXPECT_TRUE(twoLines);
}

TEST(EngineCorpus, dvbSubtitleAtTheVideoStart)
{
    REQUIRE_CORPUS(path, "bitmap/sample_TS_dvbsub_at_video_start.ts");
    Stream s = openStream(path.toStdString(), 1);
    ASSERT_TRUE(s);
    const std::vector<Decoded> subs = decodeAll(s.get(), 0, 60000);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].beginMs, 0);
}

TEST(EngineCorpus, canvasesLargerThanTheVideoAreScaled)
{
    REQUIRE_CORPUS(path, "bitmap/sample_MKV_VobSub_PGS.mkv");
    for (int stream : {1, 2}) { // VobSub on 720x576, PGS on 852x480; video 176x144
        Stream s = openStream(path.toStdString(), stream);
        ASSERT_TRUE(s);
        const std::vector<Decoded> subs = decodeAll(s.get(), 0, 60000);
        ASSERT_EQ(subs.size(), 2u) << stream;
        for (const Decoded& d : subs) {
            EXPECT_GE(d.x, 0);
            EXPECT_LE(d.x + d.w, 176) << stream;
            EXPECT_LE(d.y + d.h, 144) << stream;
        }
    }
}

TEST(EngineCorpus, openEndsBecomeFinite)
{
    {
        // VobSub without block durations: each ends at the next.
        REQUIRE_CORPUS(path, "bitmap/sample_MKV_ffmpeg_VobSub_no_duration.mkv");
        Stream s = openStream(path.toStdString(), 0);
        ASSERT_TRUE(s);
        const std::vector<Decoded> subs = decodeAll(s.get(), 0, 600000);
        ASSERT_EQ(subs.size(), 5u);
        for (size_t i = 0; i + 1 < subs.size(); ++i)
            EXPECT_EQ(subs[i].endMs, subs[i + 1].beginMs);
        EXPECT_EQ(subs.back().endMs - subs.back().beginMs, 10000); // the cap
    }
    {
        // Two PGS objects in one display set, no clear after it.
        REQUIRE_CORPUS(path, "bitmap/sample_BDSUP_multi_image.sup");
        Stream s = openStream(path.toStdString(), 0);
        ASSERT_TRUE(s);
        const std::vector<Decoded> subs = decodeAll(s.get(), 0, 3600000);
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0].endMs - subs[0].beginMs, 10000);
        EXPECT_GT(subs[0].h, 800); // one object at the top, one at the bottom
    }
}

} // namespace
