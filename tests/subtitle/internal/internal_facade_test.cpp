// The facade's path for a track of type 9: the query time handed over
// without the delay, the reuse of its record, copies.
#include "internal_track_media.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tracktest;
using submedia::Codec;
using submedia::Container;

namespace {

TEST(FacadeInternal, answersWithTheRenderedImage)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    SubtitleTrackOpt facade;
    EXPECT_EQ(facade.getOutputSubtitle(1.2, 360, 288), nullptr);
    ASSERT_TRUE(facade.setTrackInfo(&host.info));
    OutputSubtitle* out = facade.getOutputSubtitle(1.2, 360, 288);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->kind, OUTPUT_SUBTITLE_IMAGE);
    ASSERT_NE(out->image, nullptr);
    EXPECT_EQ(out->image->size(), QSize(100, 20));
    EXPECT_EQ(out->startTime, 1000u);
    EXPECT_EQ(out->endTime, 2500u);
    // Inside the same subtitle: the same record and image, no new lookup.
    QImage* image = out->image;
    EXPECT_EQ(facade.getOutputSubtitle(2.5, 360, 288), out);
    EXPECT_EQ(out->image, image);
    // Between subtitles: null, and the record is empty.
    EXPECT_EQ(facade.getOutputSubtitle(3.0, 360, 288), nullptr);
    out = facade.getOutputSubtitle(4.5, 360, 288);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->startTime, 4000u);
    EXPECT_EQ(facade.retriveEndTime(), 0);
}

TEST(FacadeInternal, theDelayIsTakenOffOnce)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    host.info.subtitleDelay = 2.5;
    SubtitleTrackOpt facade;
    facade.setTrackInfo(&host.info);
    EXPECT_EQ(facade.getOutputSubtitle(1.0, 720, 576), nullptr);
    // 10 s on the source is 7.5 s on the subtitles' time line: C.
    OutputSubtitle* out = facade.getOutputSubtitle(10.0, 720, 576);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->startTime, 7000u);
    // 3.5 s: A's first millisecond.
    out = facade.getOutputSubtitle(3.5, 720, 576);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->startTime, 1000u);
}

TEST(FacadeInternal, unopenedStreamsAndCopies)
{
    HostTrack missing("/nonexistent.mkv", 1);
    SubtitleTrackOpt facade;
    EXPECT_TRUE(facade.setTrackInfo(&missing.info));
    EXPECT_EQ(facade.getOutputSubtitle(1.2, 360, 288), nullptr);

    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Dvb, Container::MpegTs, &ids);
    HostTrack host(hostPath, ids.bitmap);
    auto original = std::make_unique<SubtitleTrackOpt>();
    original->setTrackInfo(&host.info);
    ASSERT_NE(original->getOutputSubtitle(1.2, 360, 288), nullptr);
    SubtitleTrackOpt copy(*original);
    original.reset();
    OutputSubtitle* out = copy.getOutputSubtitle(4.5, 360, 288);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->startTime, 4000u);
    facade = copy;
    out = facade.getOutputSubtitle(1.2, 360, 288);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->startTime, 1000u);
}

} // namespace

namespace {

// Run by engine_absent_test.sh with a copy of libkorvel.so that has no engine
// beside it (KORVEL_TEST_NO_ENGINE_IN names that folder): one level-2 line
// names the folder and the loader's reason, and the track stays closed.
TEST(EngineAbsent, theLibrarySaysWhereItLookedForTheEngine)
{
    const char* folder = std::getenv("KORVEL_TEST_NO_ENGINE_IN");
    if (!folder)
        GTEST_SKIP() << "run by engine_absent_test.sh";
    submedia::MediaStreams ids;
    HostTrack host(standardFile(Codec::Dvd, Container::Matroska, &ids), ids.bitmap);
    LogCapture log;
    TestTrack track;
    track.setTrackInfo(&host.info);
    EXPECT_EQ(track.avsub, nullptr);
    std::vector<std::string> engineLines;
    for (const LogCapture::Line& line : log.lines())
        if (line.level == 2 && line.text.find("libconvert.so") != std::string::npos)
            engineLines.push_back(line.text);
    ASSERT_EQ(engineLines.size(), 1u);
    EXPECT_NE(engineLines[0].find(std::string("from ") + folder + "/: "), std::string::npos) << engineLines[0];
    EXPECT_NE(engineLines[0].find("No such file"), std::string::npos) << engineLines[0];
}

} // namespace
