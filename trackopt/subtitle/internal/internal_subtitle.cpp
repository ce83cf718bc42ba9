// The internal subtitle track's life: opening the track's stream through
// the conversion engine, closing it exactly once, copies that open their own.
#include "korvel/internal_subtitle.h"

#include "convert_imports.h"
#include "internal_subtitle_engine.h"
#include "log.h"

#include <QString>

#include <cstring>

// Ties each track object to at most one engine stream and hands decoded subtitles back to it
// through a plain function that gets the object as its user pointer. Attaching a track first
// releases the old stream, then opens the new one and takes over the source's frame size. Copying
// goes through the same attach step, so two objects never hold one stream. The TrackInfo is
// borrowed and must outlive its use here.
int onEngineSubtitle(FFAVSubtitle* subtitle, int n, void* user)
{
    if (!subtitle || !user)
        return 1;
    return static_cast<InternalSubtitleTrackOpt*>(user)->readSubtitlInfo(subtitle, n);
}

InternalSubtitleTrackOpt::InternalSubtitleTrackOpt()
    : SubtitleTrackOpt(), avsub(nullptr), track(nullptr), subtitleCount(0), sourceWidth(0), sourceHeight(0),
      targetWidth(0), targetHeight(0), probeOnly(false), callback(nullptr), userData(nullptr), lastType(-1)
{
}

InternalSubtitleTrackOpt::InternalSubtitleTrackOpt(const InternalSubtitleTrackOpt& other) : InternalSubtitleTrackOpt()
{
    copySettings(other);
}

InternalSubtitleTrackOpt& InternalSubtitleTrackOpt::operator=(const InternalSubtitleTrackOpt& other)
{
    if (this != &other) {
        Release();
        copySettings(other);
    }
    return *this;
}

InternalSubtitleTrackOpt::~InternalSubtitleTrackOpt()
{
    Release();
}

void InternalSubtitleTrackOpt::copySettings(const InternalSubtitleTrackOpt& other)
{
    // The copy reads the same track through a stream of its own; what the
    // other's stream holds is not carried over.
    if (other.track)
        setTrackInfo(other.track);
    // Copied after setTrackInfo, whose Release() zeroes the target size.
    targetWidth = other.targetWidth;
    targetHeight = other.targetHeight;
    probeOnly = other.probeOnly;
    callback = other.callback;
    userData = other.userData;
    lastType = other.lastType;
}

void InternalSubtitleTrackOpt::closeStream()
{
    if (avsub) {
        engine::closeSubtitleStream(avsub);
        engine::releaseSubtitleStream(avsub);
    }
    // With the handle nulled, a second call, such as the destructor's after Release(), does
    // nothing.
    avsub = nullptr;
}

void InternalSubtitleTrackOpt::Release()
{
    closeStream();
    track = nullptr;
    subtitleCount = 0;
    sourceWidth = sourceHeight = 0;
    targetWidth = targetHeight = 0;
}

bool InternalSubtitleTrackOpt::setTrackInfo(TrackInfo* info)
{
    Release();
    if (!info)
        return true;
    track = info;
    const CIInput* source = info->sourceInput;
    QString cleaned;
    // The cleaned path serves the log alone; the length is bounded because the path may fill its
    // array without a terminator.
    if (source)
        cleaned = QString::fromUtf8(source->path, static_cast<int>(strnlen(source->path, sizeof source->path)))
                      .remove(QStringLiteral("ufile:"));
    avsub = source ? engine::openSubtitleStream(source, info->subtitleStreamId) : nullptr;
    // A failed open keeps the track and still returns true; later calls test avsub themselves.
    if (!avsub) {
        Log(LOG_ERROR, "open file: %s, sid: %d", cleaned.toUtf8().constData(), info->subtitleStreamId);
        // Asked only if an open was tried, or the text would belong to an earlier engine call.
        if (const char* why = source ? engine::lastError() : nullptr)
            Log(LOG_ERROR, "The subtitle stream cannot be opened: %s", why);
    }
    sourceWidth = source ? source->frameWidth : 0;
    sourceHeight = source ? source->frameHeight : 0;
    return true;
}
