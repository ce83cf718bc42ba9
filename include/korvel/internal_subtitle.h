// A bitmap subtitle stream inside the source media, decoded by the
// conversion engine and rendered for the picture it is shown on.
#ifndef KORVEL_INTERNAL_SUBTITLE_H
#define KORVEL_INTERNAL_SUBTITLE_H

#include "korvel/subtitle_track.h"

class KORVEL_EXPORT InternalSubtitleTrackOpt : public SubtitleTrackOpt {
public:
    InternalSubtitleTrackOpt();
    ~InternalSubtitleTrackOpt() override;

    bool setTrackInfo(TrackInfo* info);
    bool getOutputSubtitle(OutputSubtitle* out, unsigned long ms, int width, int height);

protected:
    TrackInfo* track;
};

#endif
