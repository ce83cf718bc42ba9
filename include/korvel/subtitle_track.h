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
    QImage* image;      // rendered picture (internal subtitles), or null
    char* text;         // malloc'ed UTF-8 text (external subtitles), or null
    uint32_t startTime; // first millisecond, subtitle time
    uint32_t endTime;   // last millisecond, inclusive
};

// The facade a host asks "which subtitle shows at this time" for one track:
// type 9 reads a subtitle stream of the source media, type 16 (and any other
// type, which it refuses) an external subtitle file. Use one object from one
// thread at a time.
class KORVEL_EXPORT SubtitleTrackOpt {
public:
    // No track, no source, an empty answer record.
    SubtitleTrackOpt();
    // Copies own their record and their source: text and image are
    // duplicated, an external source copies its lines, an internal source
    // opens its own stream.
    SubtitleTrackOpt(const SubtitleTrackOpt& other);
    SubtitleTrackOpt& operator=(const SubtitleTrackOpt& other);
    // Clear()s: the answer record and the source go with the object.
    virtual ~SubtitleTrackOpt();

    // Drops the old source and makes the one for info's type. The record is
    // the host's and must outlive the facade's use of it. True for any
    // non-null info: whether the file or stream opens shows later, when
    // lookups answer null. False (the previous track kept) for null.
    bool setTrackInfo(TrackInfo* info);
    // The subtitle to show at `seconds` (source time, seconds; the track's
    // subtitleDelay is taken off) on a picture of width x height pixels
    // (used by internal subtitles only). The record is the facade's own:
    // read it, do not free it; it stays valid until the next call, Clear or
    // destruction. The outcomes:
    //   - a cue covers the time: the record with its kind, startTime and
    //     endTime (ms, end inclusive) and, for an external file, its UTF-8
    //     text (OUTPUT_SUBTITLE_TEXT), for a bitmap stream its image scaled
    //     for the picture (OUTPUT_SUBTITLE_IMAGE);
    //   - an external file, the time between two cues or before the first:
    //     the record with an empty text "" (kind OUTPUT_SUBTITLE_TEXT,
    //     startTime = endTime = 0): nothing shows now, a later cue may (at
    //     subtitle time 0 exactly, the text is null instead of "");
    //   - null: no track; the time lies before the delayed subtitles begin
    //     (seconds < subtitleDelay; the record is left untouched); an
    //     external file after its last cue ends, or one whose format is only
    //     recognised, not read; a file or stream that could not be opened; a
    //     stream with no subtitle at the time; a track type other than 9 or
    //     16.
    // While the time stays inside the cue returned last, the same record is
    // returned without asking the source.
    OutputSubtitle* getOutputSubtitle(double seconds, int width, int height);
    // Empties the answer record and destroys the source; the track pointer
    // and the end time stay.
    void Clear();
    // The end of the external file's last cue, milliseconds (low 32 bits);
    // 0 for internal tracks or before a file was set.
    int retriveEndTime();
    // The code page of the external subtitle file bound now, as the host or
    // the user names it ("windows-1251", "cp1251", "Big5", ...; see
    // ExternalSubtitleTrackOpt::setCodePage): the file is read again in it
    // at once, the answer held is dropped and the end time taken anew. An
    // empty name lets the loader choose again. False without an external
    // source, or for a name no codec knows. A later setTrackInfo starts from
    // the loader's own choice.
    bool setCodePage(const char* name);

protected:
    // Empties the answer record (its image and text are freed).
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
