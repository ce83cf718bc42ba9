// The preview lookup of an internal subtitle track: which bitmap subtitle
// shows at a time, as an image for a picture of a given size. The subtitles
// the stream holds from the last one-second window are searched first.
#include "korvel/internal_subtitle.h"

#include "convert_imports.h"
#include "internal_subtitle_render.h"
#include "internal_subtitle_time.h"
#include "log.h"

#include <QImage>

#include <algorithm>

using namespace internalsub;

bool InternalSubtitleTrackOpt::getOutputSubtitle(OutputSubtitle* out, unsigned long ms, int width, int height)
{
    if (!track || track->type != TRACK_INTERNAL_SUBTITLE) {
        Log(LOG_ERROR, "Not a internal subtitle?");
        return false;
    }
    if (!avsub) {
        Log(LOG_ERROR, "Why don't have a avsub?");
        return false;
    }
    if (!out)
        return false;
    // Times beyond 2^52 ms are none a source has; held there, the window's
    // microseconds stay within 64 bits.
    ms = std::min<unsigned long>(ms, 1ul << 52);
    const int64_t t = static_cast<int64_t>(ms) - delayMs(*track);
    targetWidth = width;
    targetHeight = height;
    if (isReadSubtitleFromCache(out, static_cast<double>(ms)))
        return true;
    subtitleCount = engine::decodeSubtitleRange(avsub, (t - 500) * 1000, (t + 500) * 1000, nullptr, nullptr);
    if (const char* why = engine::lastError())
        Log(LOG_ERROR, "The subtitle stream ended on a read error: %s", why);
    for (int i = 0; i < subtitleCount; ++i) {
        FFAVSubtitle* subtitle = engine::getDecodedSubtitle(avsub, i);
        if (subtitle && shownAt(*subtitle, t)) {
            setOutputSubtitleValue(out, subtitle);
            return true;
        }
    }
    return false;
}

bool InternalSubtitleTrackOpt::isReadSubtitleFromCache(OutputSubtitle* out, double ms)
{
    if (!avsub || !track)
        return false;
    const int64_t t = truncMs(ms - static_cast<double>(delayMs(*track)));
    for (int i = 0; i < subtitleCount; ++i) {
        FFAVSubtitle* subtitle = engine::getDecodedSubtitle(avsub, i);
        if (subtitle && shownAt(*subtitle, t)) {
            setOutputSubtitleValue(out, subtitle);
            return true;
        }
    }
    return false;
}

bool InternalSubtitleTrackOpt::setOutputSubtitleValue(OutputSubtitle* out, FFAVSubtitle* subtitle)
{
    if (!out || !subtitle || subtitle->num_rects == 0 || !subtitle->rects || !subtitle->rects[0])
        return false;
    const FFAVSubtitleRect& rect = *subtitle->rects[0];
    switch (rect.type) {
    case FFAV_RECT_BITMAP: {
        QImage* image = renderRect(rect, targetWidth, targetHeight, sourceWidth, sourceHeight);
        if (!image)
            return false; // nothing to show at this size: the record stays empty
        delete out->image;
        const EngineTimes e = engineTimes(*subtitle);
        out->kind = OUTPUT_SUBTITLE_IMAGE;
        out->image = image;
        out->startTime = e.begin;
        out->endTime = e.end;
        return false;
    }
    case FFAV_RECT_TEXT:
    case FFAV_RECT_ASS:
        out->kind = rect.type;
        return false;
    default:
        return false;
    }
}
