// A bitmap subtitle stream inside the source media, decoded by the
// conversion engine and rendered for the picture it is shown on: previews,
// a conversion pass that hands every subtitle to the host, enumeration.
#ifndef KORVEL_INTERNAL_SUBTITLE_H
#define KORVEL_INTERNAL_SUBTITLE_H

#include "korvel/subtitle_track.h"

#include <cstdint>

class QImage;
// One decoded subtitle, owned by the conversion engine (its header
// convert_engine.h lays it out).
struct FFAVSubtitle;

// One rendered subtitle of a conversion pass, as the host's receiver gets
// it; built for the duration of the call.
struct INTERNALSUBINFO {
    QImage* image; // the receiver takes it and deletes it
    int32_t x;     // top-left corner on the output picture
    int32_t y;
    int64_t startTime; // milliseconds, output time line
    int64_t endTime;
};

// The host's record for getSingleSubtitleInfo.
struct InteralSubtitleInfo {
    char fileName[264]; // filled by the host: where the image goes; the suffix picks the format
    int32_t x;          // filled here: top-left corner on the output picture
    int32_t y;
    int32_t startTime; // milliseconds, output time line
    int32_t endTime;
};

// The host's receiver of a conversion pass: (info, n, userData); zero ends
// the pass.
typedef int (*InternalSubtitleReceiver)(INTERNALSUBINFO* info, int n, void* userData);

// A subtitle stream of the source media (track type 9), read through the
// conversion engine (libconvert.so, loaded from the folder of libkorvel's
// real file at the first call that needs it). Times are milliseconds.
// Without the engine, or for a stream it cannot open, every call answers its
// empty value (0, -1, false). Use one object from one thread at a time.
//
// The stream: subtitleStreamId is the container's stream index (as ffprobe
// and -map 0:N count), the source descriptor's path the media (a leading
// "ufile:" is taken off). DVD (VobSub), DVB and PGS subtitles are decoded;
// text subtitles in a stream come with their type and no pixels, are
// counted and never drawn. Times run from the start of the source (the
// first video stream's start is taken off; a subtitle-only file keeps its
// own). Every subtitle has a finite end: its own (a stop time, a block
// duration, a page time-out) or the next event of its stream, whichever
// comes first; one that nothing ends stops at the next subtitle, at the
// latest 10 s after it began. The rectangles of one
// subtitle arrive merged, a canvas other than the video frame scaled to
// it; the track then scales by output size / source frame size
// (CIInput::frameWidth/Height; 0 leaves it unscaled) and centres it, its
// bottom subtitleBottomMargin of the output height above the bottom.
// getSubtitleCount, getSubtitleConvertType and startSubtitleConvert cover
// one range: output times 0 to the source's duration (source start - delay,
// not before 0). The engine is opened by file name, so the library and its
// engines must stay together (installed: the private folder LIBDIR/korvel,
// or LIBDIR/korvel-qt6 for a Qt 6 build).
class KORVEL_EXPORT InternalSubtitleTrackOpt : public SubtitleTrackOpt {
public:
    // No track, no stream.
    InternalSubtitleTrackOpt();
    // A copy opens its own stream of the same track; nothing is shared.
    InternalSubtitleTrackOpt(const InternalSubtitleTrackOpt& other);
    InternalSubtitleTrackOpt& operator=(const InternalSubtitleTrackOpt& other);
    // Closes the stream, as Release does.
    ~InternalSubtitleTrackOpt() override;

    // Closes any open stream and opens the track's (its sourceInput and
    // subtitleStreamId); the record is the host's and must outlive the
    // object's use of it. True, also when the stream cannot be opened (a
    // level-2 line "open file: ..." says so) and for a null info (empty).
    bool setTrackInfo(TrackInfo* info);
    // Closes the stream and forgets the track.
    void Release();
    // The number of subtitles in the track's range (source start shifted
    // by the delay, for the source's duration); they are then held for
    // getSingleSubtitleInfo. 0 without a stream.
    int getSubtitleCount();
    // The type of the first held subtitle: 0 bitmap, 1 text, 2 styled text
    // (ASS), -1 none or no stream.
    int getSubtitleType();
    // A probe pass over the track's range that stops at the first subtitle
    // and keeps its type; 0 always.
    int getSubtitleConvertType();
    // The conversion pass over the track's range: every bitmap subtitle is
    // rendered for the output descriptor's frame, placed on it and handed
    // to receiver (the receiver owns and deletes the image; a zero result
    // ends the pass). Returns the number of subtitles accepted; 0 without a
    // stream.
    int startSubtitleConvert(InternalSubtitleReceiver receiver, void* userData);
    // One subtitle of a pass, called by the engine's callback with the
    // engine's n: 0 stops the pass, non-zero goes on. Called outside a pass
    // it counts a bitmap subtitle and delivers nothing.
    int readSubtitlInfo(FFAVSubtitle* subtitle, int n);
    // Preview: fills out with the subtitle showing at ms (source time; the
    // track's delay is taken off) rendered for a width x height picture;
    // the image belongs to out's holder. False when nothing shows, the
    // track is not of type 9 or no stream is open (both logged at level 2).
    bool getOutputSubtitle(OutputSubtitle* out, unsigned long ms, int width, int height);
    // Renders held subtitle i (0 to getSubtitleCount() - 1) for the output
    // frame, saves it to info->fileName (the suffix picks the format; the
    // save's success is not reported) and fills the placement and output
    // times. False without a stream, a track or such a subtitle.
    bool getSingleSubtitleInfo(InteralSubtitleInfo* info, int i);

protected:
    bool setOutputSubtitleValue(OutputSubtitle* out, FFAVSubtitle* subtitle);
    bool isReadSubtitleFromCache(OutputSubtitle* out, double ms);

    void* avsub;
    TrackInfo* track;
    int32_t subtitleCount;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t targetWidth;
    int32_t targetHeight;
    bool probeOnly;
    InternalSubtitleReceiver callback;
    void* userData;
    int32_t lastType;

private:
    void closeStream();
    void copySettings(const InternalSubtitleTrackOpt& other);
};

#endif
