// What the internal-track tests share: generated media, a host track record
// over it, a subclass that shows the protected state, the host's receiver
// written to its contract, and hand-made engine subtitles.
#ifndef TESTS_INTERNAL_TRACK_MEDIA_H
#define TESTS_INTERNAL_TRACK_MEDIA_H

#include "convert_engine.h"
#include "korvel.h"
#include "subtitle_media.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace tracktest {

// The standard file: cue A (1000-2500, one 200x40 box), B (4000-5200, two
// boxes), C (7000-7800; PGS leaves it open: it ends at the engine's cap,
// 17000) on a 720x576 video of 9 s. PGS in Matroska has exact times.
std::string standardFile(submedia::Codec codec, submedia::Container container, submedia::MediaStreams* ids);
// A Matroska file with a DVD stream (1) and a SubRip stream (2: 1000-2000,
// 3000-3500).
std::string textFile(submedia::MediaStreams* ids);
// One DVD subtitle of a 600x60 box (white, a black centre) at 1000-2000.
std::string wideBoxFile(submedia::MediaStreams* ids);

// 48 DVD subtitles, one every 500 ms from 200 ms, each of one box that
// grows with its number (a PNG's size grows with it), over 25 s of video.
std::string manyFile(submedia::MediaStreams* ids);

// A host's records for one track of type 9.
struct HostTrack {
    CIInput source{};
    COOutput output{};
    TrackInfo info;
    HostTrack(const std::string& path, int stream, int outW = 360, int outH = 288);
};

class TestTrack : public InternalSubtitleTrackOpt {
public:
    using InternalSubtitleTrackOpt::avsub;
    using InternalSubtitleTrackOpt::isReadSubtitleFromCache;
    using InternalSubtitleTrackOpt::lastType;
    using InternalSubtitleTrackOpt::probeOnly;
    using InternalSubtitleTrackOpt::setOutputSubtitleValue;
    using InternalSubtitleTrackOpt::sourceHeight;
    using InternalSubtitleTrackOpt::sourceWidth;
    using InternalSubtitleTrackOpt::subtitleCount;
    using InternalSubtitleTrackOpt::targetHeight;
    using InternalSubtitleTrackOpt::targetWidth;
};

// The host's receiver: keeps what it is given, owns and frees the images,
// stops the pass after `stopAfter` subtitles.
struct Receiver {
    struct Got {
        int n;
        int x, y;
        int64_t start, end;
        QImage image;
    };
    std::vector<Got> got;
    size_t stopAfter = SIZE_MAX;
    static int receive(INTERNALSUBINFO* info, int n, void* user);
};

// A subtitle as the engine hands it out, with a rectangle of solid colour.
struct HandSubtitle {
    FFAVSubtitle sub{};
    FFAVSubtitleRect rect{};
    FFAVSubtitleRect* rects[1] = {&rect};
    std::vector<uint32_t> pixels;
    HandSubtitle(int64_t beginMs, int64_t endMs, int w, int h, int type = FFAV_RECT_BITMAP,
                 uint32_t argb = 0xffffffffu);
};

} // namespace tracktest

#endif
