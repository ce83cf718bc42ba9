/*
 * Builds the media files, host records and hand-made subtitles that the internal-track tests run
 * on. The file functions fill a plan and pass it to one shared writer, which generates a file the
 * first time its name is asked for in a process and afterwards returns the same path and stream
 * ids. A host track record then points at such a path, and the receiver callback collects the
 * images a pass hands out.
 */
#include "internal_track_media.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace tracktest {

using submedia::Box;
using submedia::Codec;
using submedia::Container;

namespace {

std::string write(const std::string& name, const submedia::MediaPlan& plan, submedia::MediaStreams* ids)
{
    static QTemporaryDir dir;
    static std::map<std::string, submedia::MediaStreams> written;
    const std::string path = QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    // The name alone is the key: a second call with the same name and a different plan gets the
    // first file, so a new plan needs a new name.
    auto it = written.find(name);
    if (it == written.end()) {
        submedia::MediaStreams s;
        std::string error;
        const bool ok = submedia::writeMedia(path, plan, &s, &error);
        EXPECT_TRUE(ok) << name << ": " << error;
        it = written.emplace(name, s).first;
    }
    if (ids)
        *ids = it->second;
    return path;
}

} // namespace

std::string standardFile(Codec codec, Container container, submedia::MediaStreams* ids)
{
    submedia::MediaPlan plan;
    plan.codec = codec;
    plan.container = container;
    plan.video = container != Container::Sup;
    plan.durationMs = 9000;
    const Box a{100, 400, 200, 40, 0xffffffffu, 0xff0000ffu};
    const Box b1{100, 300, 120, 30, 0xffffff00u, 0xff000000u};
    const Box b2{400, 460, 160, 40, 0xffffff00u, 0xff000000u};
    const Box c{260, 480, 200, 50, 0xffffffffu, 0xffff0000u};
    plan.cues = {{1000, 2500, {a}, false}, {4000, 5200, {b1, b2}, false}, {7000, 7800, {c}, codec == Codec::Pgs}};
    // Codec and container both go into the name, so two combinations do not share a cached file.
    return write(std::string("standard_") + submedia::codecName(codec) + submedia::containerExtension(container), plan,
                 ids);
}

std::string textFile(submedia::MediaStreams* ids)
{
    submedia::MediaPlan plan;
    plan.codec = Codec::Dvd;
    plan.cues = {{500, 1500, {Box{100, 400, 200, 40}}, false}};
    plan.textCues = {{1000, 2000, "one"}, {3000, 3500, "two"}};
    return write("text.mkv", plan, ids);
}

std::string wideBoxFile(submedia::MediaStreams* ids)
{
    submedia::MediaPlan plan;
    plan.codec = Codec::Dvd;
    plan.cues = {{1000, 2000, {Box{60, 480, 600, 60, 0xffffffffu, 0xff000000u}}, false}};
    return write("wide.mkv", plan, ids);
}

std::string manyFile(submedia::MediaStreams* ids)
{
    submedia::MediaPlan plan;
    plan.codec = Codec::Dvd;
    plan.durationMs = 25000;
    // Cue i lasts 400 ms from 200 + 500 * i, which leaves 100 ms between cues; the last, i = 47,
    // runs from 23700 to 24100 with a box of 570x67.
    for (int i = 0; i < 48; ++i) {
        const int64_t start = 200 + 500 * i;
        const Box box{40 + i, 420 - i,     100 + 10 * i,
                      20 + i, 0xffffffffu, 0xff000000u | (0x050301u * static_cast<uint32_t>(i))};
        plan.cues.push_back({start, start + 400, {box}, false});
    }
    return write("many.mkv", plan, ids);
}

HostTrack::HostTrack(const std::string& path, int stream, int outW, int outH)
{
    std::strncpy(source.path, path.c_str(), sizeof source.path - 1);
    source.startTime = 0.0;
    source.duration = 9.0;
    source.frameWidth = 720;
    source.frameHeight = 576;
    output.frameWidth = outW;
    output.frameHeight = outH;
    info.type = TRACK_INTERNAL_SUBTITLE;
    // These point into this same object, so a copy of a HostTrack would still refer to the
    // original's records.
    info.sourceInput = &source;
    info.targetOutput = &output;
    info.subtitleStreamId = stream;
}

int Receiver::receive(INTERNALSUBINFO* info, int n, void* user)
{
    Receiver* r = static_cast<Receiver*>(user);
    EXPECT_NE(info->image, nullptr);
    std::unique_ptr<QImage> image(info->image); // the receiver owns it
    r->got.push_back({n, info->x, info->y, info->startTime, info->endTime, image ? *image : QImage()});
    // Compared after the push, so a stopAfter of 1 returns 0 on the first subtitle.
    return r->got.size() < r->stopAfter ? 1 : 0;
}

HandSubtitle::HandSubtitle(int64_t beginMs, int64_t endMs, int w, int h, int type, uint32_t argb)
{
    // The pts is in microseconds, the display times in milliseconds after it: 1000 to 2000 gives
    // pts 1000000 and an end of 1000.
    sub.pts = beginMs * 1000;
    sub.startDisplayTime = 0;
    sub.endDisplayTime = static_cast<uint32_t>(endMs - beginMs);
    sub.num_rects = 1;
    sub.rects = rects;
    rect.width = w;
    rect.height = h;
    rect.type = type;
    if (type == FFAV_RECT_BITMAP) {
        pixels.assign(static_cast<size_t>(w) * h, argb);
        rect.pixels = pixels.data();
    }
}

} // namespace tracktest
