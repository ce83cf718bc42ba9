// The facade the host keeps per subtitle track: picks the source for the
// track's type, takes the delay off the query time and reuses its answer
// while the time stays inside it.
#include "korvel/subtitle.h"

#include "subtitle/subtitle_time.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Held within range (subtime's rule), so that a time or delay out of any
// real range gives an answer instead of an undefined conversion.
int64_t truncateToInt64(double v)
{
    return subtime::truncate(v);
}

} // namespace

SubtitleTrackOpt::SubtitleTrackOpt()
    : track(nullptr), current{0, nullptr, nullptr, 0, 0}, internalTrack(nullptr), externalTrack(nullptr), endingTime(0)
{
}

SubtitleTrackOpt::SubtitleTrackOpt(const SubtitleTrackOpt& other) : SubtitleTrackOpt()
{
    copyFrom(other);
}

SubtitleTrackOpt& SubtitleTrackOpt::operator=(const SubtitleTrackOpt& other)
{
    if (this != &other) {
        Clear();
        copyFrom(other);
    }
    return *this;
}

SubtitleTrackOpt::~SubtitleTrackOpt()
{
    Clear();
}

void SubtitleTrackOpt::copyFrom(const SubtitleTrackOpt& other)
{
    track = other.track;
    endingTime = other.endingTime;
    current.kind = other.current.kind;
    current.startTime = other.current.startTime;
    current.endTime = other.current.endTime;
    current.image = other.current.image ? new QImage(*other.current.image) : nullptr;
    current.text = other.current.text ? strdup(other.current.text) : nullptr;
    if (other.current.text && !current.text)
        current.kind = OUTPUT_SUBTITLE_EMPTY; // out of memory: an empty answer
    if (other.externalTrack)
        externalTrack = new ExternalSubtitleTrackOpt(*other.externalTrack);
    if (other.internalTrack)
        internalTrack = new InternalSubtitleTrackOpt(*other.internalTrack);
}

void SubtitleTrackOpt::InitOutputSubtitle()
{
    current.kind = OUTPUT_SUBTITLE_EMPTY;
    delete current.image;
    current.image = nullptr;
    current.startTime = 0;
    current.endTime = 0;
    std::free(current.text);
    current.text = nullptr;
}

void SubtitleTrackOpt::Clear()
{
    InitOutputSubtitle();
    delete internalTrack;
    internalTrack = nullptr;
    delete externalTrack;
    externalTrack = nullptr;
}

bool SubtitleTrackOpt::setTrackInfo(TrackInfo* info)
{
    Clear();
    if (!info)
        return false;
    track = info;
    if (info->type == TRACK_INTERNAL_SUBTITLE) {
        internalTrack = new InternalSubtitleTrackOpt();
        internalTrack->setTrackInfo(info);
        return true;
    }
    externalTrack = new ExternalSubtitleTrackOpt();
    externalTrack->setTrackInfo(info);
    endingTime = static_cast<int64_t>(externalTrack->retriveEndTime());
    return true;
}

OutputSubtitle* SubtitleTrackOpt::getOutputSubtitle(double seconds, int width, int height)
{
    // A query time that is not a number names no time: nothing shows.
    if (!track || std::isnan(seconds))
        return nullptr;
    const double ms = seconds * 1000.0;
    const int64_t delayMs = truncateToInt64(track->subtitleDelay * 1000.0);
    const int64_t t = truncateToInt64(ms - static_cast<double>(delayMs));
    if (t < 0)
        return nullptr;
    if (current.kind != OUTPUT_SUBTITLE_EMPTY && t < (int64_t(1) << 32) && current.startTime <= t
        && t <= current.endTime)
        return &current;

    InitOutputSubtitle();
    switch (track->type) {
    case TRACK_INTERNAL_SUBTITLE:
        if (!internalTrack)
            return nullptr;
        return internalTrack->getOutputSubtitle(&current, static_cast<uint32_t>(truncateToInt64(ms)), width, height)
            ? &current
            : nullptr;
    case TRACK_EXTERNAL_SUBTITLE:
        if (!externalTrack)
            return nullptr;
        return externalTrack->getOutputSubtitle(&current, t) ? &current : nullptr;
    default:
        return nullptr;
    }
}

bool SubtitleTrackOpt::setCodePage(const char* name)
{
    if (!externalTrack)
        return false;
    InitOutputSubtitle();
    const bool done = externalTrack->setCodePage(name);
    endingTime = static_cast<int64_t>(externalTrack->retriveEndTime());
    return done;
}

int SubtitleTrackOpt::retriveEndTime()
{
    return static_cast<int>(static_cast<uint32_t>(endingTime));
}
