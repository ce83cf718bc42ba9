// Track records shared with the host: the conversion engine's input and
// output descriptors (fixed layout), the audio settings of a track, the track
// record itself, the operations of CTrackInfo and the audio profiles.
#ifndef KORVEL_RECORDS_H
#define KORVEL_RECORDS_H

#include "korvel/export.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <cstddef>
#include <cstdint>

// Track type codes (TrackInfo::type).
enum { TRACK_SOURCE_AUDIO = 6, TRACK_EXTERNAL_AUDIO = 7, TRACK_INTERNAL_SUBTITLE = 9, TRACK_EXTERNAL_SUBTITLE = 16 };

// An identifier member holding this value is not set.
enum { ID_NOT_SET = -2 };

// The engine's records keep the offsets of their 32-bit layout on every
// platform: 4-byte packing, named gaps for the bytes the engine owns.
#pragma pack(push, 4)

// Input descriptor of the conversion engine, 2616 bytes.
struct CIInput {
    char path[512];      // 0: UTF-8 media path, may start with "ufile:"
    char audioPath[512]; // 512: "ufile:" + audio file path, UTF-8
    char engine1024[32];
    double audioDelay; // 1056: seconds
    int32_t audioLoop; // 1064: 1 = repeat to fill the length
    char engine1068[12];
    int32_t audioVolume; // 1080: level in 256ths
    char engine1084[4];
    double timeOffset; // 1088: seconds
    double startTime;  // 1096: start of the used range, seconds
    double duration;   // 1104: length of the used range, seconds
    double audioStart; // 1112: seconds
    char engine1120[20];
    char* extraString; // 1140: heap text owned by this record, or null.
                       // Unaligned on 64-bit (4-byte packing): read it by
                       // value (char* p = in->extraString;), never bind a
                       // reference or take its address.
    char engineAfterExtra[24 - sizeof(char*)];
    int32_t videoStreamId;    // 1164
    int32_t audioStreamId;    // 1168: -2 = none
    int32_t subtitleStreamId; // 1172: -2 = none
    char engine1176[24];
    int32_t frameWidth;  // 1200
    int32_t frameHeight; // 1204
    char engine1208[1408];
};

// Output descriptor of the conversion engine, 1160 bytes.
struct COOutput {
    char engine0[544];
    int32_t hasAudio; // 544: 1 when an audio profile was applied
    char engine548[32];
    int32_t frameWidth;  // 580: output picture width
    int32_t frameHeight; // 584: output picture height
    char engine588[16];
    char audioCodec[32]; // 604: NUL-padded codec name, e.g. "mp2"
    int32_t sampleRate;  // 636: Hz
    int32_t channels;    // 640
    int32_t bitRate;     // 644: bits per second
    char engine648[512];
};

#pragma pack(pop)

static_assert(sizeof(CIInput) == 2616, "CIInput size");
static_assert(offsetof(CIInput, audioPath) == 512, "CIInput::audioPath");
static_assert(offsetof(CIInput, audioDelay) == 1056, "CIInput::audioDelay");
static_assert(offsetof(CIInput, audioLoop) == 1064, "CIInput::audioLoop");
static_assert(offsetof(CIInput, audioVolume) == 1080, "CIInput::audioVolume");
static_assert(offsetof(CIInput, timeOffset) == 1088, "CIInput::timeOffset");
static_assert(offsetof(CIInput, startTime) == 1096, "CIInput::startTime");
static_assert(offsetof(CIInput, duration) == 1104, "CIInput::duration");
static_assert(offsetof(CIInput, audioStart) == 1112, "CIInput::audioStart");
static_assert(offsetof(CIInput, extraString) == 1140, "CIInput::extraString");
static_assert(offsetof(CIInput, videoStreamId) == 1164, "CIInput::videoStreamId");
static_assert(offsetof(CIInput, audioStreamId) == 1168, "CIInput::audioStreamId");
static_assert(offsetof(CIInput, subtitleStreamId) == 1172, "CIInput::subtitleStreamId");
static_assert(offsetof(CIInput, frameWidth) == 1200, "CIInput::frameWidth");
static_assert(offsetof(CIInput, frameHeight) == 1204, "CIInput::frameHeight");
static_assert(sizeof(COOutput) == 1160, "COOutput size");
static_assert(offsetof(COOutput, hasAudio) == 544, "COOutput::hasAudio");
static_assert(offsetof(COOutput, frameWidth) == 580, "COOutput::frameWidth");
static_assert(offsetof(COOutput, frameHeight) == 584, "COOutput::frameHeight");
static_assert(offsetof(COOutput, audioCodec) == 604, "COOutput::audioCodec");
static_assert(offsetof(COOutput, sampleRate) == 636, "COOutput::sampleRate");
static_assert(offsetof(COOutput, channels) == 640, "COOutput::channels");
static_assert(offsetof(COOutput, bitRate) == 644, "COOutput::bitRate");

// Audio settings of a track: the first group serves type 6 (an audio stream
// of a media file), the second type 7 (a separate audio file).
struct AudioTrackInfo {
    int32_t type = 0;
    QString srcPath;
    int32_t srcIdA = ID_NOT_SET;
    int32_t srcStreamId = ID_NOT_SET;
    int32_t srcIdB = ID_NOT_SET;
    int32_t srcTrack = ID_NOT_SET;
    double srcDelay = 0.0;
    CIInput* srcInput = nullptr;
    COOutput* srcOutput = nullptr;
    CIInput* extInput = nullptr;
    COOutput* extOutput = nullptr;
    QString extPath;
    int32_t extIdA = ID_NOT_SET;
    int32_t extStreamId = ID_NOT_SET;
    int32_t extIdB = ID_NOT_SET;
    int32_t extTrack = ID_NOT_SET;
    double extDelay = 0.0;
    bool extLoop = false;
};

// The host's record of one track.
struct TrackInfo {
    int32_t type = 0;
    int32_t hostId = 0;
    int32_t hostState = 0;
    CIInput* sourceInput = nullptr;   // not owned, shared by copies
    COOutput* targetOutput = nullptr; // not owned
    AudioTrackInfo audio;
    int32_t auxValue = 0;
    int32_t subtitleOption = 0;
    QString auxText;
    int32_t subtitleStreamId = ID_NOT_SET;
    int32_t auxId = ID_NOT_SET;
    int32_t auxNumber = 0;
    QString subtitleFile;
    QFont subtitleFont;
    uint32_t hostReserved = 0;
    QColor subtitleColor;
    double subtitleDelay = 0.0;         // seconds; subtitles show later by this
    double subtitleBottomMargin = 0.05; // fraction of the output height
};

// Static operations on track records and descriptors. The class has no
// data; its constructor and assignment do nothing. No operation logs, and
// none takes a lock: a record is used from one thread at a time.
//
// Editing a track: GenerateTempTrackInfo makes a temporary record whose
// audio descriptors are private copies (malloc'ed, owned by the temporary
// record); the user's changes go to the copies; RebuildTrackInfo carries
// them back and frees the copies, ResetTrackInfo sets one record's settings
// back from another, ReleaseTempTrackInfo only frees the copies.
class KORVEL_EXPORT CTrackInfo {
public:
    CTrackInfo() {}
    CTrackInfo& operator=(const CTrackInfo&) { return *this; }

    // Stores the defaults: type 0, identifiers ID_NOT_SET, descriptor
    // pointers null (nothing freed), font Arial 20 pt bold, colour opaque
    // white, delay 0 s, bottom margin 0.05. The path and host texts are kept.
    static void InitTrackInfo(TrackInfo& info);
    // dst becomes a copy of src that shares sourceInput (types 6, 7, 9, 16
    // only; null for others) and targetOutput and holds no private
    // descriptors; hostReserved is not copied. A temporary dst is released
    // first by the caller (its descriptors are overwritten, not freed).
    // Always true.
    static bool TrackInfoCopy(TrackInfo& dst, TrackInfo& src);
    // dst becomes a temporary record made from src: for type 6 (7) private
    // zero-filled copies of src's srcInput/srcOutput (extInput/extOutput),
    // for type 16 the shared source descriptor's subtitle stream is set to
    // ID_NOT_SET. False, dst untouched, when src is null.
    static bool GenerateTempTrackInfo(TrackInfo* dst, TrackInfo* src);
    // Frees the private descriptors of a type-6 or type-7 temporary record
    // (and their heap text) and nulls the pointers; a second call frees
    // nothing. False only when info is null.
    static bool ReleaseTempTrackInfo(TrackInfo* info);
    // Sets dst's user-editable settings back to src's (audio delay, volume
    // and output descriptor; subtitle delay, margin, colour and font); frees
    // nothing. False when either pointer is null.
    static bool ResetTrackInfo(TrackInfo* dst, TrackInfo* src);
    // Carries src's user-editable settings (typically a temporary record's)
    // into dst, then releases src as ReleaseTempTrackInfo does. Always true.
    static bool RebuildTrackInfo(TrackInfo& dst, TrackInfo& src);

    // dst becomes a whole copy of src with its own copy of extraString; a
    // non-empty path replaces dst's path (UTF-8, no "ufile:" added) and
    // selects video stream 0 and audio stream 1. False when dst or src is
    // null. A path whose UTF-8 form does not fit 511 bytes is refused
    // (false, dst untouched). Release dst's text with ReleaseTempCIInput.
    static bool BuildTempCIInput(CIInput* dst, CIInput* src, const QString& path);
    // dst becomes a copy of src (own extraString) that plays the audio of
    // audio: its stream, "ufile:" + its path, delay (seconds), start, volume
    // and, for a separate file, its loop. A null audio gives a plain copy.
    // False when dst or src is null, or when the audio path does not fit.
    static bool BuildDispCIInput(CIInput* dst, CIInput* src, AudioTrackInfo* audio);
    // Frees input's extraString (and nulls it); the record itself stays.
    // Does nothing for a null input or text.
    static void ReleaseTempCIInput(CIInput* input);

protected:
    // dst becomes a whole copy of src. False when either is null.
    bool BuildTempCOOutput(COOutput* dst, COOutput* src);
};

// An audio profile: a codec index and three keys into the value tables.
struct AudioProfile {
    int32_t codec;
    int32_t bitRateKey;
    int32_t sampleRateKey;
    int32_t channelKey;
};

// The output descriptor an audio profile gives: all zero except hasAudio 1,
// audioCodec ("mp2" or "ac3"), sampleRate (Hz), channels and bitRate
// (bits per second) looked up by the profile's keys. A codec index other
// than 0 (mp2) or 1 (ac3) gives the all-zero descriptor; a key the codec's
// table lacks leaves that member 0.
KORVEL_EXPORT COOutput AudioProfileToCOOutput(const AudioProfile& profile);

#endif
