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
    QImage* image;     // the receiver takes it and deletes it
    int32_t x;         // top-left corner on the output picture
    int32_t y;
    int64_t startTime; // milliseconds, output time line
    int64_t endTime;
};

// The host's record for getSingleSubtitleInfo.
struct InteralSubtitleInfo {
    char fileName[264]; // filled by the host: where the image goes; the suffix picks the format
    int32_t x;          // filled here: top-left corner on the output picture
    int32_t y;
    int32_t startTime;  // milliseconds, output time line
    int32_t endTime;
};

// The host's receiver of a conversion pass: (info, n, userData); zero ends
// the pass.
typedef int (*InternalSubtitleReceiver)(INTERNALSUBINFO* info, int n, void* userData);

class KORVEL_EXPORT InternalSubtitleTrackOpt : public SubtitleTrackOpt {
public:
    InternalSubtitleTrackOpt();
    // A copy opens its own stream of the same track; nothing is shared.
    InternalSubtitleTrackOpt(const InternalSubtitleTrackOpt& other);
    InternalSubtitleTrackOpt& operator=(const InternalSubtitleTrackOpt& other);
    ~InternalSubtitleTrackOpt() override;

    bool setTrackInfo(TrackInfo* info);
    void Release();
    int getSubtitleCount();
    int getSubtitleType();
    int getSubtitleConvertType();
    int startSubtitleConvert(InternalSubtitleReceiver receiver, void* userData);
    int readSubtitlInfo(FFAVSubtitle* subtitle, int n);
    bool getOutputSubtitle(OutputSubtitle* out, unsigned long ms, int width, int height);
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
