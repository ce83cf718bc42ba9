// The subtitle track facade: which subtitle shows at a time, answered from an
// external subtitle file or from a subtitle stream inside the source media.
#ifndef KORVEL_SUBTITLE_TRACK_H
#define KORVEL_SUBTITLE_TRACK_H

#include "korvel/export.h"
#include "korvel/records.h"

#include <cstdint>

class QImage;
class ExternalSubtitleTrackOpt;
class InternalSubtitleTrackOpt;

// Kinds of OutputSubtitle::kind.
enum {
    OUTPUT_SUBTITLE_EMPTY = 0,
    OUTPUT_SUBTITLE_IMAGE = 1,
    OUTPUT_SUBTITLE_TEXT = 2,
    OUTPUT_SUBTITLE_STYLED_TEXT = 3
};

// The answer to "which subtitle shows now". Owned by whoever holds it; the
// host only reads the one a facade returns.
struct OutputSubtitle {
    int32_t kind;
    QImage* image;       // rendered picture (internal subtitles), or null
    char* text;          // malloc'ed UTF-8 text (external subtitles), or null
    uint32_t startTime;  // first millisecond, subtitle time
    uint32_t endTime;    // last millisecond, inclusive
};

class KORVEL_EXPORT SubtitleTrackOpt {
public:
    SubtitleTrackOpt();
    // Copies own their record and their source: text and image are
    // duplicated, an external source copies its lines, an internal source
    // opens its own stream.
    SubtitleTrackOpt(const SubtitleTrackOpt& other);
    SubtitleTrackOpt& operator=(const SubtitleTrackOpt& other);
    virtual ~SubtitleTrackOpt();

    bool setTrackInfo(TrackInfo* info);
    OutputSubtitle* getOutputSubtitle(double seconds, int width, int height);
    void Clear();
    int retriveEndTime();

protected:
    void InitOutputSubtitle();

    TrackInfo* track;
    OutputSubtitle current;
    InternalSubtitleTrackOpt* internalTrack;
    ExternalSubtitleTrackOpt* externalTrack;
    int64_t endingTime;

private:
    void copyFrom(const SubtitleTrackOpt& other);
};

#endif
