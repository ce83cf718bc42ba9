// The preview lookup of an internal track and its life: opening, failing,
// rendering for the host's picture, the time line, the window it holds,
// copies.
#include "internal_track_media.h"

#include "log_capture.h"

#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

using namespace tracktest;
using submedia::Codec;
using submedia::Container;

namespace {

// Owns the image a lookup puts into the record, so a test that stops early at a failed ASSERT
// still frees it. The record's text is not freed here. A copy would hold the same image pointer
// and delete it a second time, so a Preview is passed on by address of its record only.
struct Preview {
    OutputSubtitle out{0, nullptr, nullptr, 0, 0};
    ~Preview() { delete out.image; }
    // Needed before a record that holds an image is filled again: the new pointer would replace
    // the old one and nobody could delete that image any more.
    void reset()
    {
        delete out.image;
        out = OutputSubtitle{0, nullptr, nullptr, 0, 0};
    }
};

TEST(InternalTrack, emptyAndUnopenedTracksAnswerNothing)
{
    LogCapture log;
    TestTrack t;
    EXPECT_EQ(t.lastType, -1);
    // A null track is accepted with true, so the return value does not tell whether there is
    // anything to show; the lookup below does.
    EXPECT_TRUE(t.setTrackInfo(nullptr));
    Preview p;
    EXPECT_FALSE(t.getOutputSubtitle(&p.out, 1000, 360, 288));
    EXPECT_TRUE(log.contains(2, "Not a internal subtitle?"));
    EXPECT_EQ(t.getSubtitleCount(), 0);
    EXPECT_EQ(t.getSubtitleType(), -1);
    EXPECT_EQ(t.getSubtitleConvertType(), 0);
    EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, nullptr), 0);
    InteralSubtitleInfo info{};
    EXPECT_FALSE(t.getSingleSubtitleInfo(&info, 0));

    // The engine cannot open it: the path is logged without its marker,
    // then the engine's cause.
    HostTrack host("ufile:/nonexistent/ufile:film.mkv", 3);
    log.clear();
    // True again although the stream stays closed. The failure shows only in the log and in the
    // lookups that follow.
    EXPECT_TRUE(t.setTrackInfo(&host.info));
    // The two paths differ: the track's own line drops both markers, while the engine is given the
    // path with just the leading one removed. Comparing the whole list also proves that nothing
    // else was logged since the clear.
    EXPECT_EQ(log.lines(),
              (std::vector<LogCapture::Line>{{2, "open file: /nonexistent/film.mkv, sid: 3"},
                                             {2,
                                              "The subtitle stream cannot be opened: cannot open "
                                              "/nonexistent/ufile:film.mkv: No such file or directory"}}));
    // The source size is taken from the host even when opening fails.
    EXPECT_EQ(t.sourceWidth, 720);
    EXPECT_EQ(t.sourceHeight, 576);
    EXPECT_FALSE(t.getOutputSubtitle(&p.out, 1000, 360, 288));
    EXPECT_TRUE(log.contains(2, "Why don't have a avsub?"));
    EXPECT_EQ(t.getSubtitleCount(), 0);
    EXPECT_EQ(t.getSubtitleType(), -1);

    // A track of another type is no internal subtitle.
    submedia::MediaStreams ids;
    HostTrack other(standardFile(Codec::Pgs, Container::Matroska, &ids), 1);
    // The file itself exists, so the refusal below comes from the type and not from a failed open.
    other.info.type = TRACK_EXTERNAL_SUBTITLE;
    t.setTrackInfo(&other.info);
    log.clear();
    EXPECT_FALSE(t.getOutputSubtitle(&p.out, 1000, 360, 288));
    EXPECT_TRUE(log.contains(2, "Not a internal subtitle?"));

    t.Release();
    EXPECT_EQ(t.avsub, nullptr);
    EXPECT_EQ(t.sourceWidth, 0);
}

TEST(InternalTrack, previewIsScaledToTheHostsPicture)
{
    submedia::MediaStreams ids;
    const std::string hostPath = wideBoxFile(&ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    Preview p;
    // Source 720x576, picture 360x288: the 600x60 box becomes 300x30.
    ASSERT_TRUE(t.getOutputSubtitle(&p.out, 1500, 360, 288));
    EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_IMAGE);
    ASSERT_NE(p.out.image, nullptr);
    EXPECT_EQ(p.out.image->size(), QSize(300, 30));
    EXPECT_EQ(p.out.image->format(), QImage::Format_ARGB32);
    // A corner is white and the centre black, so the box arrives with its border and its filling
    // in place.
    EXPECT_EQ(p.out.image->pixel(0, 0), 0xffffffffu);
    EXPECT_EQ(p.out.image->pixel(150, 15), 0xff000000u);
    // Engine times, not adjusted (DVD stop times come in 1024/90 ms ticks).
    EXPECT_EQ(p.out.startTime, 1000u);
    // One tick is 1024/90 = 11.4 ms, so 12 allows the end to be one tick off.
    EXPECT_NEAR(p.out.endTime, 2000u, 12);
    EXPECT_EQ(p.out.text, nullptr);

    // Another picture size gives another image.
    p.reset();
    // The time lies in the subtitle already held, so the size must come from this call: 600 x
    // 1440/720 = 1200 and 60 x 1152/576 = 120.
    ASSERT_TRUE(t.getOutputSubtitle(&p.out, 1500, 1440, 1152));
    EXPECT_EQ(p.out.image->size(), QSize(1200, 120));
}

TEST(InternalTrack, previewBoundsAreInclusiveAndTheDelayIsTakenOff)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(Codec::Pgs, Container::Matroska, &ids);
    struct Case {
        double delay;
        unsigned long ms;
        bool found;
        uint32_t begin;
    };
    // The lookup compares ms minus the delay with begin and end. With -1.0, 1500 becomes 2500, A's
    // last millisecond, and 3000 becomes 4000, B's first. With 5.0, 100 becomes -4900, which must
    // stay negative and not wrap to a huge time. With -0.0004 the delay is -0.4 ms; rounded down
    // to -1 it would turn 2500 into 2501 and miss A. A delay that is not a number counts as 0.
    const Case cases[] = {
        {0.0, 999, false, 0},
        {0.0, 1000, true, 1000},
        {0.0, 2500, true, 1000},
        {0.0, 2501, false, 0},
        {0.0, 4000, true, 4000},
        {0.0, 6000, false, 0},
        {2.5, 10000, true, 7000}, // engine time 7.5 s
        {2.5, 3499, false, 0},
        {2.5, 3500, true, 1000},
        {-0.0004, 2500, true, 1000}, // the delay counts as 0 ms, not -1
        {-1.0, 1500, true, 1000},
        {-1.0, 3000, true, 4000},
        {5.0, 100, false, 0},    // before the delayed subtitles begin
        {1e300, 1000, false, 0}, // out of any range: held, not undefined
        {std::nan(""), 1000, true, 1000},
        {0.0, ~0ul, false, 0},
    };
    for (const Case& c : cases) {
        // A new track for each case, so that no window held from the case before can answer.
        HostTrack host(path, ids.bitmap);
        host.info.subtitleDelay = c.delay;
        TestTrack t;
        t.setTrackInfo(&host.info);
        Preview p;
        EXPECT_EQ(t.getOutputSubtitle(&p.out, c.ms, 720, 576), c.found) << c.delay << " " << c.ms;
        if (c.found) {
            EXPECT_EQ(p.out.startTime, c.begin) << c.delay << " " << c.ms;
            EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_IMAGE);
        } else {
            EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_EMPTY);
            EXPECT_EQ(p.out.image, nullptr);
        }
    }
}

TEST(InternalTrack, aPreviewInsideTheHeldWindowNeedsNoDecoding)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    Preview p;
    // The window 700..1700 holds A only.
    ASSERT_TRUE(t.getOutputSubtitle(&p.out, 1200, 720, 576));
    EXPECT_EQ(t.subtitleCount, 1);
    p.reset();
    // 2400 is outside the decoded window but inside A, which lasts until 2500: what counts is the
    // subtitle's own time, not the window's edge.
    EXPECT_TRUE(t.isReadSubtitleFromCache(&p.out, 2400.0));
    EXPECT_EQ(p.out.startTime, 1000u);
    p.reset();
    EXPECT_FALSE(t.isReadSubtitleFromCache(&p.out, 4100.0));
    EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_EMPTY);
    // The preview then decodes the window around 4100.
    ASSERT_TRUE(t.getOutputSubtitle(&p.out, 4100, 720, 576));
    EXPECT_EQ(p.out.startTime, 4000u);
}

TEST(InternalTrack, textSubtitlesAreReportedNotDrawn)
{
    submedia::MediaStreams ids;
    const std::string hostPath = textFile(&ids);
    HostTrack host(hostPath, ids.text);
    TestTrack t;
    t.setTrackInfo(&host.info);
    Preview p;
    // True means that a subtitle was found, not that there is an image, so a caller has to look at
    // the kind first.
    EXPECT_TRUE(t.getOutputSubtitle(&p.out, 1500, 360, 288));
    EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_TEXT);
    EXPECT_EQ(p.out.image, nullptr);
    EXPECT_EQ(p.out.text, nullptr);
    EXPECT_EQ(p.out.startTime, 0u);

    // The record is left alone by what cannot be shown.
    HandSubtitle none(0, 100, 4, 4, FFAV_RECT_NONE);
    HandSubtitle ass(0, 100, 4, 4, FFAV_RECT_ASS);
    p.reset();
    EXPECT_FALSE(t.setOutputSubtitleValue(&p.out, &none.sub));
    EXPECT_EQ(p.out.kind, 0);
    none.sub.num_rects = 0;
    EXPECT_FALSE(t.setOutputSubtitleValue(&p.out, &none.sub));
    EXPECT_FALSE(t.setOutputSubtitleValue(&p.out, nullptr));
    EXPECT_EQ(p.out.kind, 0);
    // This one also returns false but does set the kind, so it comes last: the checks above rely
    // on the kind still being 0.
    EXPECT_FALSE(t.setOutputSubtitleValue(&p.out, &ass.sub));
    EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_STYLED_TEXT);
}

TEST(InternalTrack, renderingKeepsPixelsAndScalesWithoutSmoothing)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    Preview p;
    // No subtitle is shown at 0, yet the track keeps the picture size of the call, and the direct
    // calls of setOutputSubtitleValue below scale by it.
    t.getOutputSubtitle(&p.out, 0, 1440, 1152); // sets the picture size: twice the source
    p.reset();
    // Four pixels: opaque red, transparent, half-transparent green, opaque blue.
    HandSubtitle h(0, 100, 2, 2);
    h.pixels = {0xffff0000u, 0x00000000u, 0x8000ff00u, 0xff0000ffu};
    // Assigning to the vector may move its storage, so the rectangle is pointed at it again.
    h.rect.pixels = h.pixels.data();
    t.setOutputSubtitleValue(&p.out, &h.sub);
    ASSERT_NE(p.out.image, nullptr);
    ASSERT_EQ(p.out.image->size(), QSize(4, 4));
    // Each source pixel becomes a 2x2 block, so output (x, y) shows source (x/2, y/2): (1, 1) is
    // red from (0, 0), and (0, 3) is the green from (0, 1). Smoothing would mix neighbours at
    // these places.
    EXPECT_EQ(p.out.image->pixel(1, 1), 0xffff0000u);
    EXPECT_EQ(p.out.image->pixel(3, 0) >> 24, 0u);
    EXPECT_EQ(p.out.image->pixel(3, 3), 0xff0000ffu);
    const QRgb half = p.out.image->pixel(0, 3);
    EXPECT_NEAR(qAlpha(half), 0x80, 1);
    EXPECT_NEAR(qGreen(half), 0xff, 2);

    // At its own size the image holds what a painter drawing the pixels
    // over transparency gives, for every alpha.
    t.getOutputSubtitle(&p.out, 0, 720, 576);
    p.reset();
    HandSubtitle all(0, 100, 256, 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < all.pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The row is 256 wide, so the column number is the alpha and every row runs through all
        // 256 values. The colours come from a fixed seed and are the same on each run.
        all.pixels[i] = (static_cast<uint32_t>(i % 256) << 24) | (seed >> 8);
    }
    t.setOutputSubtitleValue(&p.out, &all.sub);
    ASSERT_NE(p.out.image, nullptr);
    // Wraps the vector's memory without copying it, so the change to the pixels further down shows
    // in the second drawing too. The vector must not be resized while this image is in use.
    const QImage wrapped(reinterpret_cast<const uchar*>(all.pixels.data()), 256, 4, 256 * 4, QImage::Format_ARGB32);
    QImage painted(256, 4, QImage::Format_ARGB32);
    painted.fill(0);
    QPainter painter(&painted);
    painter.drawImage(QRect(0, 0, 256, 4), wrapped);
    painter.end();
    EXPECT_EQ(*p.out.image, painted);
    // Sets one bit of the alpha: 0 becomes 2 and 1 becomes 3, so neither 0 nor 1 is left.
    for (uint32_t& px : all.pixels)
        px |= 0x02000000u; // no alpha of 1: the copy, not the painter
    p.reset();
    t.setOutputSubtitleValue(&p.out, &all.sub);
    // The painter blends over what is there, so the first drawing has to be cleared away.
    painted.fill(0);
    painter.begin(&painted);
    painter.drawImage(QRect(0, 0, 256, 4), wrapped);
    painter.end();
    EXPECT_EQ(*p.out.image, painted);

    // A source frame of 0 width: rendered unscaled.
    host.source.frameWidth = 0;
    // The source size is read when the track is set, so the changed host has to be set again. The
    // picture of 1440x1152 would double the image if the width were still 720.
    t.setTrackInfo(&host.info);
    t.getOutputSubtitle(&p.out, 0, 1440, 1152);
    p.reset();
    t.setOutputSubtitleValue(&p.out, &h.sub);
    ASSERT_NE(p.out.image, nullptr);
    EXPECT_EQ(p.out.image->size(), QSize(2, 2));
}

TEST(InternalTrack, copiesOpenTheirOwnStream)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    // Held by pointer so that it can be destroyed while the copy lives on.
    auto original = std::make_unique<TestTrack>();
    original->setTrackInfo(&host.info);
    Preview p;
    ASSERT_TRUE(original->getOutputSubtitle(&p.out, 1200, 720, 576));

    TestTrack copy(*original);
    EXPECT_NE(copy.avsub, nullptr);
    // Two tracks with one stream would both close it, so the copy has to open its own.
    EXPECT_NE(copy.avsub, original->avsub);
    EXPECT_EQ(copy.subtitleCount, 0); // its own stream holds nothing yet
    original.reset();                 // closes only the original's stream
    p.reset();
    ASSERT_TRUE(copy.getOutputSubtitle(&p.out, 4100, 720, 576));
    EXPECT_EQ(p.out.startTime, 4000u);

    TestTrack assigned;
    const std::string textPath = textFile(&ids);
    HostTrack text(textPath, ids.text);
    // Opens a text stream first, so that the assignment has an open stream to replace. The image
    // kind at the end shows that the text stream is gone.
    assigned.setTrackInfo(&text.info);
    assigned = copy;
    // Assigning a track to itself must leave it with a working stream, which the lookup below
    // checks.
    assigned = assigned;
    EXPECT_NE(assigned.avsub, copy.avsub);
    p.reset();
    ASSERT_TRUE(assigned.getOutputSubtitle(&p.out, 1200, 720, 576));
    EXPECT_EQ(p.out.kind, OUTPUT_SUBTITLE_IMAGE);

    TestTrack empty;
    TestTrack emptyCopy(empty);
    EXPECT_EQ(emptyCopy.avsub, nullptr);
}

} // namespace
