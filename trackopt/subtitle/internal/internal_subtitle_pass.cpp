// The conversion pass and the enumeration of an internal subtitle track:
// every subtitle of the track's range rendered for the output picture,
// placed, and handed to the host's receiver; the count, the type probe,
// subtitle number i saved as an image file.
#include "korvel/internal_subtitle.h"

#include "internal_subtitle_engine.h"
#include "internal_subtitle_render.h"
#include "internal_subtitle_time.h"
#include "log.h"

#include <QImage>
#include <QString>

#include <cstring>
#include <memory>

using namespace internalsub;

namespace {

// A decode of the engine that ended on a failed read instead of the end of
// the stream: said at level 2, with the engine's cause.
void sayReadError()
{
    if (const char* why = engine::lastError())
        Log(LOG_ERROR, "The subtitle stream ended on a read error: %s", why);
}

// 0 without a target output: scaledSize then gives an empty size and renderRect no image, unless
// the source size is 0 too and the rectangle stays unscaled.
int outputWidth(const TrackInfo& t)
{
    return t.targetOutput ? t.targetOutput->frameWidth : 0;
}

int outputHeight(const TrackInfo& t)
{
    return t.targetOutput ? t.targetOutput->frameHeight : 0;
}

} // namespace

int InternalSubtitleTrackOpt::startSubtitleConvert(InternalSubtitleReceiver receiver, void* user)
{
    callback = receiver;
    userData = user;
    subtitleCount = 0;
    if (!avsub || !track)
        return 0;
    // With a source start of 10 s, a delay of 2 s and a duration of 60 s the range is 8000 to
    // 68000 ms. Engine time 8000 then comes out as output time 0.
    const RangeMs range = passRange(*track);
    if (range.to < 0) {
        Log(LOG_ERROR, "Why ending time is zero?");
        return 0;
    }
    Log(LOG_INFO, "need internal subpicture from %lld to %lld", static_cast<long long>(range.from),
        static_cast<long long>(range.to));
    // An earlier probe leaves this set, and readSubtitlInfo would return before counting or
    // rendering.
    probeOnly = false;
    // The engine takes microseconds; bounds held at 2^52 ms still fit 64 bits after the
    // multiplication. subtitleCount grows inside this call, through onEngineSubtitle.
    engine::decodeSubtitleRange(avsub, range.from * 1000, range.to * 1000, onEngineSubtitle, this);
    // Must directly follow the decode, since lastError speaks for the thread's last engine call.
    sayReadError();
    return subtitleCount;
}

int InternalSubtitleTrackOpt::readSubtitlInfo(FFAVSubtitle* subtitle, int n)
{
    if (!subtitle || subtitle->num_rects == 0 || !avsub || !track)
        return 1;
    if (!subtitle->rects || !subtitle->rects[0]) {
        Log(LOG_ERROR, "num_rects not zero but no rects got");
        return 0;
    }
    const FFAVSubtitleRect& rect = *subtitle->rects[0];
    // Stored before the probe's exit, because this is all that a probe wants from the subtitle.
    lastType = rect.type;
    if (probeOnly)
        return 0;

    OutputTimes out = outputTimes(*subtitle, *track);
    Log(LOG_INFO, "Got subp %lld -> %lld", static_cast<long long>(out.start), static_cast<long long>(out.end));
    // With a shift of -8000 ms, engine times 7000 to 8000 become -1000 to 0 and are dropped, while
    // 7500 to 9000 become -500 to 1000 and go out as 1 to 1000.
    if (out.start <= 0 && out.end <= 0)
        return 1;
    if (out.start < 0)
        out.start = 1;
    // Counted before the type is looked at, so text subtitles and bitmaps that render to nothing
    // are in the total although the receiver never gets them.
    ++subtitleCount;

    if (rect.type == FFAV_RECT_TEXT || rect.type == FFAV_RECT_ASS) {
        Log(LOG_INFO, "type %d not supported already", rect.type);
        return 1;
    }
    if (rect.type != FFAV_RECT_BITMAP)
        return 1;
    // Outside a pass there is no one to take the image: counted only.
    if (!callback)
        return 1;

    const int frameW = outputWidth(*track), frameH = outputHeight(*track);
    QImage* image = renderRect(rect, frameW, frameH, sourceWidth, sourceHeight);
    if (!image)
        return 1; // nothing to show at this size
    INTERNALSUBINFO info;
    info.image = image;
    placement(frameW, frameH, image->width(), image->height(), track->subtitleBottomMargin, &info.x, &info.y);
    info.startTime = out.start;
    info.endTime = out.end;
    // The image now belongs to the receiver, which deletes it; its answer goes back to the engine
    // unchanged.
    return callback(&info, n, userData);
}

int InternalSubtitleTrackOpt::getSubtitleConvertType()
{
    // Stays 0 if the probe meets no subtitle. Otherwise readSubtitlInfo overwrites it for each one
    // delivered, and the result is read from this field, as the return value is 0 on every path.
    lastType = 0;
    if (!avsub || !track)
        return 0;
    const RangeMs range = passRange(*track);
    if (range.to < 0)
        return 0;
    probeOnly = true;
    engine::decodeSubtitleRange(avsub, range.from * 1000, range.to * 1000, onEngineSubtitle, this);
    sayReadError();
    return 0;
}

int InternalSubtitleTrackOpt::getSubtitleCount()
{
    if (!avsub || !track)
        return 0;
    const RangeMs range = passRange(*track);
    if (range.to < 0)
        return 0;
    // Without a callback readSubtitlInfo is not run, so its filter on output times does not apply
    // and subtitleCount keeps its value.
    const int count = engine::decodeSubtitleRange(avsub, range.from * 1000, range.to * 1000, nullptr, nullptr);
    sayReadError();
    return count;
}

bool InternalSubtitleTrackOpt::getSingleSubtitleInfo(InteralSubtitleInfo* info, int i)
{
    if (!avsub || !track || !info)
        return false;
    // Nothing is decoded here: i counts among the subtitles the stream already holds.
    FFAVSubtitle* subtitle = engine::getDecodedSubtitle(avsub, i);
    if (!subtitle || subtitle->num_rects == 0 || !subtitle->rects || !subtitle->rects[0])
        return false;
    const FFAVSubtitleRect& rect = *subtitle->rects[0];
    const int frameW = outputWidth(*track), frameH = outputHeight(*track);
    int w = 0, h = 0;
    // Computed apart from the image so that the position is filled in even when nothing can be
    // rendered. A rectangle 960 wide from a 1920 wide source becomes 640 on a 1280 wide frame, and
    // placement puts it at x = 320.
    scaledSize(rect, frameW, frameH, sourceWidth, sourceHeight, &w, &h);
    std::unique_ptr<QImage> image(renderRect(rect, frameW, frameH, sourceWidth, sourceHeight));
    if (image) {
        const QString name = QString::fromLocal8Bit(info->fileName,
                                                    static_cast<int>(strnlen(info->fileName, sizeof info->fileName)));
        image->save(name);
    }
    placement(frameW, frameH, w, h, track->subtitleBottomMargin, &info->x, &info->y);
    // Unlike in a pass, times before 0 are neither dropped nor moved to 1.
    const OutputTimes out = outputTimes(*subtitle, *track);
    info->startTime = static_cast<int32_t>(out.start);
    info->endTime = static_cast<int32_t>(out.end);
    return true;
}

int InternalSubtitleTrackOpt::getSubtitleType()
{
    if (!avsub)
        return -1;
    // Judges the track by the first subtitle the stream holds, so the answer is -1 while it holds
    // none.
    FFAVSubtitle* subtitle = engine::getDecodedSubtitle(avsub, 0);
    if (!subtitle || subtitle->num_rects == 0 || !subtitle->rects || !subtitle->rects[0])
        return -1;
    switch (subtitle->rects[0]->type) {
    case FFAV_RECT_BITMAP:
        return 0;
    case FFAV_RECT_TEXT:
        return 1;
    case FFAV_RECT_ASS:
        return 2;
    default:
        return -1;
    }
}
