// External subtitle files: not read yet; every track is refused.
#include "korvel/external_subtitle.h"

ExternalSubtitleTrackOpt::ExternalSubtitleTrackOpt() : track(nullptr), endingTime(0) {}

ExternalSubtitleTrackOpt::~ExternalSubtitleTrackOpt() {}

bool ExternalSubtitleTrackOpt::setTrackInfo(TrackInfo*)
{
    return false;
}

int ExternalSubtitleTrackOpt::retriveEndTime()
{
    return static_cast<int>(endingTime);
}

bool ExternalSubtitleTrackOpt::getOutputSubtitle(OutputSubtitle*, int64_t)
{
    return false;
}
