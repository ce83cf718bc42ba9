/*
 * Turns cue plans into media files, opens them through the engine and copies what it decodes into
 * plain values for the tests to compare. A plan is written on the first request for its name, and
 * later requests get the path and stream ids from a map shared by the whole process. On the
 * reading side, a range is decoded into an open stream and its subtitles are then copied out one
 * by one.
 */
#include "engine_media.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace enginetest {

using submedia::Box;
using submedia::Codec;
using submedia::Container;
using submedia::Cue;

const Box kBoxA{100, 400, 200, 40, 0xffffffffu, 0xff0000ffu};
const Box kBoxB1{100, 300, 120, 30, 0xffffff00u, 0xff000000u};
// Together with kBoxB1 this spans 100,300 to 560,500, so the merged rectangle is 460 by 200.
const Box kBoxB2{400, 460, 160, 40, 0xffffff00u, 0xff000000u};
const Box kBoxC{260, 480, 200, 50, 0xffffffffu, 0xffff0000u};

const Variant kVariants[7] = {
    {"dvd_mkv", Codec::Dvd, Container::Matroska}, {"dvd_vob", Codec::Dvd, Container::Vob},
    {"dvb_ts", Codec::Dvb, Container::MpegTs},    {"dvb_mkv", Codec::Dvb, Container::Matroska},
    {"pgs_mkv", Codec::Pgs, Container::Matroska}, {"pgs_m2ts", Codec::Pgs, Container::M2ts},
    {"pgs_sup", Codec::Pgs, Container::Sup},
};

std::vector<Cue> standardCues(Codec codec)
{
    Cue a{1000, 2500, {kBoxA}, false};
    Cue b{4000, 5200, {kBoxB1, kBoxB2}, false};
    Cue c{7000, 7800, {kBoxC}, codec == Codec::Pgs};
    return {a, b, c};
}

namespace {

QTemporaryDir& folder()
{
    // Made on first use and removed with its contents at process exit, so returned paths stay
    // valid throughout the run.
    static QTemporaryDir dir;
    return dir;
}

struct Written {
    std::string path;
    submedia::MediaStreams streams;
};

} // namespace

std::string mediaFile(const std::string& name, const submedia::MediaPlan& plan, submedia::MediaStreams* streams)
{
    // The name alone is the key: another plan under a used name gets the first plan's file. A
    // failed write is not stored, so the next call tries again.
    static std::map<std::string, Written> written;
    auto it = written.find(name);
    if (it == written.end()) {
        Written w;
        w.path = QDir(folder().path()).filePath(QString::fromStdString(name)).toStdString();
        std::string error;
        const bool ok = submedia::writeMedia(w.path, plan, &w.streams, &error);
        EXPECT_TRUE(ok) << name << ": " << error;
        if (!ok)
            return std::string();
        it = written.emplace(name, w).first;
    }
    if (streams)
        *streams = it->second.streams;
    return it->second.path;
}

submedia::MediaPlan variantPlan(const Variant& v, int64_t durationMs)
{
    submedia::MediaPlan plan;
    plan.codec = v.codec;
    plan.container = v.container;
    plan.video = v.container != Container::Sup;
    plan.durationMs = durationMs;
    return plan;
}

std::string variantFile(const std::string& name, const Variant& v, const submedia::MediaPlan& plan,
                        submedia::MediaStreams* streams)
{
    return mediaFile(name + "_" + v.name + submedia::containerExtension(v.container), plan, streams);
}

std::string standardFile(const Variant& v, submedia::MediaStreams* streams)
{
    submedia::MediaPlan plan = variantPlan(v, 9000);
    plan.cues = standardCues(v.codec);
    return variantFile("standard", v, plan, streams);
}

Source::Source(const std::string& path) : bytes(2616, 0)
{
    // At most 511 characters go into the zeroed buffer, so byte 511 stays zero and ends the path;
    // a longer path is cut.
    std::strncpy(bytes.data(), path.c_str(), 511);
}

Stream openStream(const std::string& path, int streamId)
{
    Source src(path);
    return Stream(openSubtitleStream(src.input(), streamId));
}

Decoded copyOut(const FFAVSubtitle& s)
{
    Decoded d{};
    // pts is in microseconds, the display times in milliseconds relative to it: pts 4000000 with a
    // start of 0 gives 4000. At least one rectangle must exist, and only the first is read.
    d.beginMs = s.pts / 1000 + s.startDisplayTime;
    d.endMs = s.pts / 1000 + s.endDisplayTime;
    const FFAVSubtitleRect& r = *s.rects[0];
    d.type = r.type;
    d.x = r.x;
    d.y = r.y;
    d.w = r.width;
    d.h = r.height;
    if (r.pixels)
        d.pixels.assign(r.pixels, r.pixels + static_cast<size_t>(r.width) * r.height);
    return d;
}

std::vector<Decoded> decodeAll(void* h, int64_t startMs, int64_t endMs)
{
    std::vector<Decoded> out;
    // Without a callback the stream holds the whole range, to be fetched by index.
    const int n = decodeSubtitleRange(h, startMs * 1000, endMs * 1000, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        FFAVSubtitle* s = getDecodedSubtitle(h, i);
        EXPECT_NE(s, nullptr);
        if (s)
            out.push_back(copyOut(*s));
    }
    return out;
}

int colourDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    // The largest channel difference counts, alpha included: 0xff0000ff against 0xff0200fc gives
    // 3.
    for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    return d;
}

} // namespace enginetest
