// The conversion pass, the count, the probe and saving subtitle number i:
// output times, placement on the output picture, the skip and clamp of
// early subtitles, text subtitles, a receiver that stops the pass.
#include "internal_track_media.h"

#include "log_capture.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace tracktest;
using submedia::Codec;
using submedia::Container;

namespace {

// One codec and container pairing for the pass test below; name also becomes the last part of the
// test's name.
struct PassVariant {
    const char* name;
    Codec codec;
    Container container;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages in place of the struct's raw bytes.
void PrintTo(const PassVariant& v, std::ostream* os)
{
    *os << v.name;
}

class InternalPass : public ::testing::TestWithParam<PassVariant> {};

TEST_P(InternalPass, everySubtitleIsRenderedPlacedAndHandedOver)
{
    const PassVariant v = GetParam();
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(v.codec, v.container, &ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    LogCapture log;
    Receiver r;
    // The standard file has three subtitles, A, B and C, at 1000, 4000 and 7000 ms, and the return
    // value is the number delivered. Receiver::receive answers 1 for each of them here, so the
    // pass runs to its end.
    EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, &r), 3);
    ASSERT_EQ(r.got.size(), 3u);
    // The range comes from HostTrack's defaults: start 0.0 s, duration 9.0 s and no delay.
    EXPECT_TRUE(log.contains(1, "need internal subpicture from 0 to 9000"));
    // Two ends are accepted because a DVD stop time is cut to ticks of 1024/90 ms: A lasts 1500
    // ms, which holds 131 whole ticks, or 1490 ms, so it ends at 2490. The sum must be 1, so
    // exactly one of the two lines is logged, once.
    EXPECT_EQ(log.count(1, "Got subp 1000 -> 2500") + log.count(1, "Got subp 1000 -> 2490"), 1u);

    // A: 200x40 of 720x576 on 360x288 is 100x20, centred, its bottom 5%
    // of the height above the picture's bottom.
    EXPECT_EQ(r.got[0].n, 0);
    EXPECT_EQ(r.got[0].image.size(), QSize(100, 20));
    // Centred: (360 - 100) / 2 = 130.
    EXPECT_EQ(r.got[0].x, 130);
    EXPECT_EQ(r.got[0].y, 253); // 0.95 x 288 - 20 = 253.6
    EXPECT_EQ(r.got[0].start, 1000);
    // The tolerance of 12 ms covers one DVD tick of about 11.4 ms.
    EXPECT_NEAR(r.got[0].end, 2500, 12);
    // B: the two boxes in one image (460x200 -> 230x100).
    EXPECT_EQ(r.got[1].image.size(), QSize(230, 100));
    // With no delay and a start of 0, the output times equal the times in the file. A different
    // start or delay would shift them, as the range tests below show.
    EXPECT_EQ(r.got[1].start, 4000);
    EXPECT_EQ(r.got[2].start, 7000);
    EXPECT_EQ(r.got[2].n, 2);
    // Opaque where the boxes are, transparent between them.
    EXPECT_EQ(qAlpha(r.got[0].image.pixel(2, 2)), 255);
    // Pixel (100, 10) is (200, 20) on the unscaled 460x200 image. The first box covers only x 0 to
    // 119 there and the second begins at (300, 160), so the point belongs to neither.
    EXPECT_EQ(qAlpha(r.got[1].image.pixel(100, 10)), 0);
}

const PassVariant kPassVariants[] = {
    {"dvd_mkv", Codec::Dvd, Container::Matroska}, {"dvd_vob", Codec::Dvd, Container::Vob},
    {"dvb_ts", Codec::Dvb, Container::MpegTs},    {"dvb_mkv", Codec::Dvb, Container::Matroska},
    {"pgs_mkv", Codec::Pgs, Container::Matroska}, {"pgs_m2ts", Codec::Pgs, Container::M2ts},
};

// The generator returns the variant's name, giving tests such as
// everySubtitleIsRenderedPlacedAndHandedOver/dvd_mkv. GoogleTest needs these names to be unique
// and made of letters, digits and underscores, so a new entry in kPassVariants has to keep to
// that.
INSTANTIATE_TEST_SUITE_P(Variants, InternalPass, ::testing::ValuesIn(kPassVariants),
                         [](const ::testing::TestParamInfo<PassVariant>& i) { return std::string(i.param.name); });

TEST(InternalPassRange, theDelayMovesTheRangeAndTheOutputTimes)
{
    submedia::MediaStreams ids;
    const std::string path = standardFile(Codec::Pgs, Container::Matroska, &ids);
    struct Case {
        double delay;
        double start, duration;
        const char* logLine;
        std::vector<int64_t> starts; // output times of what is delivered
    };
    // The engine's range begins at start - delay, held at 0 or above, and keeps its length; a
    // delivered time is engine time + delay - start. Delay -3 gives 3000 to 8000, where B at 4000
    // comes out at 1000 and C at 7000 at 4000. Delay 2 would begin at -2000, so the range stays 0
    // to 5000 and A comes out at 3000. With start 4.5, B would begin at -500 and is clamped to 1.
    const Case cases[] = {
        {0.0, 0.0, 5.0, "need internal subpicture from 0 to 5000", {1000, 4000}},
        {-3.0, 0.0, 5.0, "need internal subpicture from 3000 to 8000", {1000, 4000}},
        {2.0, 0.0, 5.0, "need internal subpicture from 0 to 5000", {3000, 6000}},
        {0.0, 4.5, 3.0, "need internal subpicture from 4500 to 7500", {1, 2500}},
    };
    for (const Case& c : cases) {
        HostTrack host(path, ids.bitmap);
        host.info.subtitleDelay = c.delay;
        host.source.startTime = c.start;
        host.source.duration = c.duration;
        // A new track, host and receiver for each case, so no count, held subtitle or stored
        // receiver carries over from the case before.
        TestTrack t;
        t.setTrackInfo(&host.info);
        LogCapture log;
        Receiver r;
        EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, &r), static_cast<int>(c.starts.size()));
        EXPECT_TRUE(log.contains(1, c.logLine)) << c.logLine;
        std::vector<int64_t> starts;
        for (const Receiver::Got& g : r.got)
            starts.push_back(g.start);
        EXPECT_EQ(starts, c.starts) << c.delay << " " << c.start;
        // The count and the probe cover the same range.
        EXPECT_EQ(t.getSubtitleCount(), static_cast<int>(c.starts.size())) << c.delay << " " << c.start;
    }

    // A range that ends before 0: no pass.
    HostTrack host(path, ids.bitmap);
    // Start 0 with a duration of -20 s puts the end at -20000 ms. The pass then logs its complaint
    // and returns 0 without calling the receiver, and the count agrees.
    host.source.duration = -20.0;
    TestTrack t;
    t.setTrackInfo(&host.info);
    LogCapture log;
    Receiver r;
    EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, &r), 0);
    EXPECT_TRUE(log.contains(2, "Why ending time is zero?"));
    EXPECT_EQ(t.getSubtitleCount(), 0);
    EXPECT_TRUE(r.got.empty());
}

TEST(InternalPassRange, earlySubtitlesAreSkippedOrClamped)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    host.source.startTime = 1.3;
    TestTrack t;
    t.setTrackInfo(&host.info);
    Receiver r;
    // readSubtitlInfo, called directly below, delivers to the receiver kept from this call. What
    // the pass itself delivered is cleared so that the loop compares only its own subtitles.
    t.startSubtitleConvert(&Receiver::receive, &r); // stores the receiver
    r.got.clear();
    struct Case {
        int64_t begin, end; // engine times
        bool delivered;
        int64_t outStart, outEnd;
    };
    // With the start at 1.3 s, 1300 is taken off both times. A subtitle whose end is then 0 or
    // less is dropped; one that only begins before 0 is moved to 1 ms, while a start of exactly 0
    // stays 0.
    const Case cases[] = {
        {1000, 1300, false, 0, 0},  // -300 -> 0: skipped, not counted
        {1000, 1700, true, 1, 400}, // -300 -> 400: starts at 1 ms
        {1300, 1700, true, 0, 400}, // 0 -> 400: keeps 0
        {500, 800, false, 0, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const int before = t.subtitleCount;
        const size_t got = r.got.size();
        HandSubtitle h(c.begin, c.end, 600, 60);
        // The result 1 means that the pass goes on, and a skipped subtitle gives it as well.
        // Whether it was delivered shows only in subtitleCount and in the receiver.
        EXPECT_EQ(t.readSubtitlInfo(&h.sub, 7), 1);
        EXPECT_EQ(t.subtitleCount - before, c.delivered ? 1 : 0);
        EXPECT_EQ(r.got.size() - got, c.delivered ? 1u : 0u);
        // The logged times are those before the clamp, and a skipped subtitle is logged too: 1000
        // to 1700 reads "Got subp -300 -> 400" although it is delivered from 1 to 400.
        const std::string line = "Got subp " + std::to_string(c.begin - 1300) + " -> " + std::to_string(c.end - 1300);
        EXPECT_TRUE(log.contains(1, line)) << line;
        if (c.delivered) {
            EXPECT_EQ(r.got.back().start, c.outStart);
            EXPECT_EQ(r.got.back().end, c.outEnd);
            EXPECT_EQ(r.got.back().n, 7);
            // 600x60 of 720x576 on 360x288: 300x30 at (30, 243).
            EXPECT_EQ(r.got.back().image.size(), QSize(300, 30));
            EXPECT_EQ(r.got.back().x, 30);
            // 0.95 x 288 - 30 = 243.6, cut to 243.
            EXPECT_EQ(r.got.back().y, 243);
        }
    }

    // A subtitle that claims rectangles without an array stops the pass.
    LogCapture log;
    // HandSubtitle sets num_rects to 1, so clearing rects alone makes the contradiction. With
    // num_rects 0 as well it is merely an empty subtitle, and like a null one it lets the pass
    // continue.
    HandSubtitle broken(2000, 3000, 4, 4);
    broken.sub.rects = nullptr;
    EXPECT_EQ(t.readSubtitlInfo(&broken.sub, 0), 0);
    EXPECT_TRUE(log.contains(2, "num_rects not zero but no rects got"));
    broken.sub.num_rects = 0;
    EXPECT_EQ(t.readSubtitlInfo(&broken.sub, 0), 1);
    EXPECT_EQ(t.readSubtitlInfo(nullptr, 0), 1);

    // A source frame of 0 height: unscaled.
    host.source.frameHeight = 0;
    // setTrackInfo has to run again for the changed frame height to reach the track.
    t.setTrackInfo(&host.info);
    t.startSubtitleConvert(&Receiver::receive, &r);
    HandSubtitle h(2000, 3000, 600, 60);
    // The pass just run has delivered the file's own subtitles to r, so they are dropped before
    // the hand-made one is counted.
    r.got.clear();
    EXPECT_EQ(t.readSubtitlInfo(&h.sub, 0), 1);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].image.size(), QSize(600, 60));
}

TEST(InternalPassRange, withoutAReceiverASubtitleIsCountedOnly)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    HandSubtitle h(2000, 3000, 600, 60);
    // startSubtitleConvert has not run, so no receiver is stored: the subtitle still raises
    // subtitleCount and the pass may go on.
    EXPECT_EQ(t.readSubtitlInfo(&h.sub, 0), 1);
    EXPECT_EQ(t.subtitleCount, 1);
    // No stream: nothing to do.
    TestTrack empty;
    EXPECT_EQ(empty.readSubtitlInfo(&h.sub, 0), 1);
    EXPECT_EQ(empty.subtitleCount, 0);
}

TEST(InternalPassRange, theReceiverCanStopThePass)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Dvb, Container::MpegTs, &ids);
    HostTrack host(hostPath, ids.bitmap);
    TestTrack t;
    t.setTrackInfo(&host.info);
    Receiver r;
    // Receiver::receive answers 0 once it holds stopAfter subtitles, so the first delivery ends
    // the pass. That subtitle still counts, hence the result 1 and not 0.
    r.stopAfter = 1;
    EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, &r), 1);
    EXPECT_EQ(r.got.size(), 1u);
}

TEST(InternalPassRange, textSubtitlesAreCountedNotDelivered)
{
    submedia::MediaStreams ids;
    const std::string hostPath = textFile(&ids);
    HostTrack host(hostPath, ids.text);
    TestTrack t;
    t.setTrackInfo(&host.info);
    LogCapture log;
    Receiver r;
    // The pass returns the number of subtitles counted, so it is 2 although the receiver got
    // nothing. A caller cannot take the result as a number of images.
    EXPECT_EQ(t.startSubtitleConvert(&Receiver::receive, &r), 2);
    EXPECT_TRUE(r.got.empty());
    EXPECT_EQ(log.count(1, "type 2 not supported already"), 2u);
    EXPECT_EQ(t.lastType, FFAV_RECT_TEXT);
    EXPECT_EQ(t.getSubtitleCount(), 2);
    EXPECT_EQ(t.getSubtitleType(), 1);
}

TEST(InternalPassRange, theProbeRecordsTheFirstTypeAndStops)
{
    submedia::MediaStreams ids;
    const std::string text = textFile(&ids);
    // text.mkv has a bitmap and a text stream, so the same file serves both kinds and only the
    // stream number differs.
    for (int stream : {ids.bitmap, ids.text}) {
        HostTrack host(text, stream);
        TestTrack t;
        t.setTrackInfo(&host.info);
        LogCapture log;
        // The return value is 0 for both kinds and also for a track without a stream; the type
        // found is left in lastType.
        EXPECT_EQ(t.getSubtitleConvertType(), 0);
        EXPECT_EQ(t.lastType, stream == ids.bitmap ? FFAV_RECT_BITMAP : FFAV_RECT_TEXT);
        EXPECT_TRUE(t.probeOnly);
        EXPECT_EQ(log.count(1, "type 2 not supported already"), 0u);
        // Still probing: a subtitle ends the pass at once.
        HandSubtitle h(1000, 2000, 4, 4);
        EXPECT_EQ(t.readSubtitlInfo(&h.sub, 0), 0);
        // The probe leaves the first subtitle held.
        EXPECT_EQ(t.getSubtitleType(), stream == ids.bitmap ? 0 : 1);
        // A conversion pass has to clear probeOnly itself, otherwise it would stop at its first
        // subtitle.
        Receiver r;
        t.startSubtitleConvert(&Receiver::receive, &r);
        EXPECT_FALSE(t.probeOnly);
    }
    TestTrack none;
    EXPECT_EQ(none.getSubtitleConvertType(), 0);
    // A new track has lastType -1, so the 0 here shows that the probe sets it even without a
    // stream.
    EXPECT_EQ(none.lastType, 0);
}

TEST(InternalSingle, subtitleNumberIIsSavedWithItsPlaceAndTimes)
{
    submedia::MediaStreams ids;
    const std::string hostPath = standardFile(Codec::Pgs, Container::Matroska, &ids);
    HostTrack host(hostPath, ids.bitmap);
    host.info.subtitleDelay = 0.5;
    host.source.startTime = 0.2;
    TestTrack t;
    t.setTrackInfo(&host.info);
    ASSERT_EQ(t.getSubtitleCount(), 3);
    EXPECT_EQ(t.getSubtitleType(), 0);
    QTemporaryDir dir;
    struct Case {
        int i;
        const char* file;
        const char* format;
        QSize size;
        int x, y, start, end;
    };
    // Times are engine time + 500 ms of delay - 200 ms of start, so A's 1000 to 2500 becomes 1300
    // to 2800. B's image is 230x100, which puts it at x (360 - 230) / 2 = 65 and y 273.6 - 100,
    // cut to 173.
    const Case cases[] = {
        {0, "a.png", "png", QSize(100, 20), 130, 253, 1300, 2800},
        {1, "b.bmp", "bmp", QSize(230, 100), 65, 173, 4300, 5500},
    };
    for (const Case& c : cases) {
        InteralSubtitleInfo info{};
        const QByteArray name = dir.filePath(QString::fromLatin1(c.file)).toLocal8Bit();
        // At most size - 1 bytes are copied into a zeroed record, so the name stays terminated.
        std::strncpy(info.fileName, name.constData(), sizeof info.fileName - 1);
        ASSERT_TRUE(t.getSingleSubtitleInfo(&info, c.i));
        EXPECT_EQ(info.x, c.x);
        EXPECT_EQ(info.y, c.y);
        EXPECT_EQ(info.startTime, c.start);
        EXPECT_EQ(info.endTime, c.end);
        QImageReader reader(QString::fromLocal8Bit(name));
        // The ending of the file name chooses the format the image is saved in.
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        EXPECT_EQ(reader.read().size(), c.size);
    }
    InteralSubtitleInfo info{};
    // Three subtitles are numbered 0 to 2, so 3 and -1 lie just outside on either side.
    EXPECT_FALSE(t.getSingleSubtitleInfo(&info, 3));
    EXPECT_FALSE(t.getSingleSubtitleInfo(&info, -1));
    // A name that fills the whole member is read within it: nothing saved,
    // nothing overrun.
    std::memset(info.fileName, 'x', sizeof info.fileName);
    // The call still succeeds, as the place and times are filled in even when no file is written:
    // C's 7000 + 300 gives 7300.
    EXPECT_TRUE(t.getSingleSubtitleInfo(&info, 2));
    EXPECT_EQ(info.startTime, 7300);
}

} // namespace

namespace {

// Keeps every image of a pass as it was handed over (a deep copy), and
// either the image itself too or, scribbled over first, deletes it.
struct Keeper {
    bool keep = true;
    std::vector<QImage*> kept;
    std::vector<QImage> copies;
    static int receive(INTERNALSUBINFO* info, int, void* user)
    {
        Keeper* k = static_cast<Keeper*>(user);
        EXPECT_NE(info->image, nullptr);
        if (!info->image)
            return 0;
        k->copies.push_back(info->image->copy());
        if (k->keep) {
            k->kept.push_back(info->image);
        } else {
            info->image->fill(0x5a5a5a5au); // the receiver's to change
            delete info->image;
        }
        return 1;
    }
};

std::vector<QImage> passImages(const std::string& path, int stream, int w, int h, Keeper* k)
{
    HostTrack host(path, stream, w, h);
    host.source.duration = 25.0;
    TestTrack t;
    t.setTrackInfo(&host.info);
    t.startSubtitleConvert(&Keeper::receive, k);
    return k->copies;
}

} // namespace

// The images a pass hands out are the receiver's: each keeps its pixels as
// long as the receiver keeps it, whatever the library makes after it, may
// be changed and deleted on any thread, and the memory the library takes
// again for later images never shows what was in it before.
TEST(InternalPassImages, eachImageIsTheReceiversWhateverTheLibraryMakesAfterIt)
{
    submedia::MediaStreams ids;
    const std::string path = manyFile(&ids);
    Keeper first;
    const std::vector<QImage> reference = passImages(path, ids.bitmap, 540, 432, &first);
    ASSERT_EQ(reference.size(), 48u);

    // Passes at a larger and at the same size while the first pass's
    // images live, their images scribbled over and deleted at once.
    for (const QSize size : {QSize(720, 576), QSize(540, 432)}) {
        Keeper scribbled;
        scribbled.keep = false;
        EXPECT_EQ(passImages(path, ids.bitmap, size.width(), size.height(), &scribbled).size(), 48u);
    }
    for (size_t i = 0; i < first.kept.size(); ++i)
        EXPECT_EQ(*first.kept[i], reference[i]) << "image " << i;

    // A pass whose images all live at once, on memory given back before.
    Keeper second;
    EXPECT_EQ(passImages(path, ids.bitmap, 540, 432, &second), reference);
    for (size_t i = 0; i < second.kept.size(); ++i)
        EXPECT_EQ(*second.kept[i], reference[i]) << "image " << i;

    // The kept images deleted on four threads while another pass runs.
    std::vector<std::thread> deleters;
    for (Keeper* k : {&first, &second})
        for (size_t part = 0; part < 4; ++part)
            deleters.emplace_back([k, part] {
                for (size_t i = part; i < k->kept.size(); i += 4)
                    delete k->kept[i];
            });
    Keeper again;
    again.keep = false;
    const std::vector<QImage> later = passImages(path, ids.bitmap, 540, 432, &again);
    for (std::thread& t : deleters)
        t.join();
    Keeper last;
    last.keep = false;
    EXPECT_EQ(later, reference);
    EXPECT_EQ(passImages(path, ids.bitmap, 540, 432, &last), reference);
}
