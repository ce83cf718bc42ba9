// Subtitle streams inside the source media: no engine yet; lookups answer
// false.
#include "korvel/internal_subtitle.h"

InternalSubtitleTrackOpt::InternalSubtitleTrackOpt() : track(nullptr) {}

InternalSubtitleTrackOpt::~InternalSubtitleTrackOpt() {}

bool InternalSubtitleTrackOpt::setTrackInfo(TrackInfo* info)
{
    track = info;
    return true;
}

bool InternalSubtitleTrackOpt::getOutputSubtitle(OutputSubtitle*, unsigned long, int, int)
{
    return false;
}
