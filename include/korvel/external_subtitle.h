// An external subtitle file (SubRip, MicroDVD, Sub Station Alpha) read into
// memory, recognised, and queried by time.
#ifndef KORVEL_EXTERNAL_SUBTITLE_H
#define KORVEL_EXTERNAL_SUBTITLE_H

#include "korvel/subtitle_track.h"

class KORVEL_EXPORT ExternalSubtitleTrackOpt : public SubtitleTrackOpt {
public:
    ExternalSubtitleTrackOpt();
    ~ExternalSubtitleTrackOpt() override;

    bool setTrackInfo(TrackInfo* info);
    int retriveEndTime();
    bool getOutputSubtitle(OutputSubtitle* out, int64_t ms);

protected:
    TrackInfo* track;
    int64_t endingTime;
};

#endif
