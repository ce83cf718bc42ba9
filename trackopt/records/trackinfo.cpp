// Initialising, copying and editing the host's track records. A temporary
// record (GenerateTempTrackInfo) owns private copies of its audio
// descriptors until ReleaseTempTrackInfo or RebuildTrackInfo frees them.
#include "korvel/records.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool isAudioType(int type)
{
    return type == TRACK_SOURCE_AUDIO || type == TRACK_EXTERNAL_AUDIO;
}

bool isSubtitleType(int type)
{
    return type == TRACK_INTERNAL_SUBTITLE || type == TRACK_EXTERNAL_SUBTITLE;
}

// Types outside these two groups leave TrackInfoCopy with a null sourceInput.
bool sharesSourceInput(int type)
{
    return isAudioType(type) || isSubtitleType(type);
}

// Private descriptors of a temporary record, built before the record is
// touched so that running out of memory leaves it as it was.
struct PrivateDescriptors {
    // Both blocks belong to this object until handOver; null means there is nothing to free.
    CIInput* input = nullptr;
    COOutput* output = nullptr;
    // Cleans up after a build that failed halfway, as well as after a caller that returns before
    // handOver. The extraString has to go before the descriptor that points to it.
    ~PrivateDescriptors()
    {
        if (input) {
            CTrackInfo::ReleaseTempCIInput(input);
            std::free(input);
        }
        std::free(output);
    }
    // A null source still yields a zero-filled descriptor, so after success both members are
    // non-null.
    bool build(CIInput* srcInput, COOutput* srcOutput)
    {
        input = static_cast<CIInput*>(std::calloc(1, sizeof(CIInput)));
        output = static_cast<COOutput*>(std::calloc(1, sizeof(COOutput)));
        if (!input || !output)
            return false;
        if (srcInput && !CTrackInfo::BuildTempCIInput(input, srcInput, QString()))
            return false; // only memory can fail here
        if (srcOutput)
            std::memcpy(output, srcOutput, sizeof(COOutput));
        return true;
    }
    void handOver(CIInput** in, COOutput** out)
    {
        *in = input;
        *out = output;
        // Without these resets the destructor would free the blocks the record now owns.
        input = nullptr;
        output = nullptr;
    }
};

// Takes the addresses of the record's pointers so that it can null them, which makes a repeated
// release do nothing.
void releaseDescriptors(CIInput** input, COOutput** output)
{
    if (*input) {
        CTrackInfo::ReleaseTempCIInput(*input);
        std::free(*input);
        *input = nullptr;
    }
    if (*output) {
        std::free(*output);
        *output = nullptr;
    }
}

// Gives the free function copyOutput a way to call BuildTempCOOutput through a CTrackInfo object.
class OutputCopier : public CTrackInfo {
public:
    bool copy(COOutput* dst, COOutput* src) { return BuildTempCOOutput(dst, src); }
};

// Changes the volume alone; the other members of dst, its extraString included, stay as they are.
// If either side is null, nothing happens.
void copyVolume(CIInput* dst, CIInput* src)
{
    if (dst && src)
        dst->audioVolume = src->audioVolume;
}

void copyOutput(COOutput* dst, COOutput* src)
{
    if (dst && src)
        OutputCopier().copy(dst, src);
}

} // namespace

// Overwrites the descriptor pointers without freeing them, so a temporary record must go through
// ReleaseTempTrackInfo first. hostId, both audio paths, auxText, subtitleOption and subtitleFile
// keep their old values.
void CTrackInfo::InitTrackInfo(TrackInfo& info)
{
    info.type = 0;
    info.hostState = 0;
    info.sourceInput = nullptr;
    info.targetOutput = nullptr;

    AudioTrackInfo& a = info.audio;
    a.type = 0;
    a.srcIdA = a.srcStreamId = a.srcIdB = a.srcTrack = ID_NOT_SET;
    a.extIdA = a.extStreamId = a.extIdB = a.extTrack = ID_NOT_SET;
    a.srcDelay = a.extDelay = 0.0;
    a.srcInput = a.extInput = nullptr;
    a.srcOutput = a.extOutput = nullptr;
    a.extLoop = false;

    info.auxValue = 0;
    info.subtitleStreamId = ID_NOT_SET;
    info.auxId = ID_NOT_SET;
    info.auxNumber = 0;
    // The numbers are the point size and the weight; the last argument turns italics off.
    info.subtitleFont = QFont(QStringLiteral("Arial"), 20, 75, false);
    info.subtitleColor = QColor(255, 255, 255, 255);
    info.subtitleDelay = 0.0;
    info.subtitleBottomMargin = 0.05;
}

// The four audio descriptor pointers are not copied and stay null in dst, while sourceInput and
// targetOutput are shared with src. GenerateTempTrackInfo relies on this to put private
// descriptors in the empty places.
bool CTrackInfo::TrackInfoCopy(TrackInfo& dst, TrackInfo& src)
{
    if (&dst == &src) {
        // InitTrackInfo would wipe the source along with dst, so a self-copy reads from a
        // snapshot. It still ends with the audio descriptor pointers null, like any other copy.
        TrackInfo snapshot = src;
        return TrackInfoCopy(dst, snapshot);
    }
    InitTrackInfo(dst);
    dst.type = src.type;
    dst.hostId = src.hostId;
    dst.hostState = src.hostState;
    if (sharesSourceInput(src.type))
        dst.sourceInput = src.sourceInput;
    dst.targetOutput = src.targetOutput;

    AudioTrackInfo& d = dst.audio;
    const AudioTrackInfo& s = src.audio;
    d.type = s.type;
    d.srcPath = s.srcPath;
    d.srcIdA = s.srcIdA;
    d.srcStreamId = s.srcStreamId;
    d.srcIdB = s.srcIdB;
    d.srcTrack = s.srcTrack;
    d.srcDelay = s.srcDelay;
    d.extPath = s.extPath;
    d.extIdA = s.extIdA;
    d.extStreamId = s.extStreamId;
    d.extIdB = s.extIdB;
    d.extTrack = s.extTrack;
    d.extDelay = s.extDelay;
    d.extLoop = s.extLoop;

    dst.auxValue = src.auxValue;
    dst.auxText = src.auxText;
    dst.subtitleStreamId = src.subtitleStreamId;
    dst.auxId = src.auxId;
    dst.auxNumber = src.auxNumber;
    dst.subtitleOption = src.subtitleOption;
    dst.subtitleColor = src.subtitleColor;
    dst.subtitleFont = src.subtitleFont;
    dst.subtitleFile = src.subtitleFile;
    dst.subtitleDelay = src.subtitleDelay;
    dst.subtitleBottomMargin = src.subtitleBottomMargin;
    return true;
}

bool CTrackInfo::GenerateTempTrackInfo(TrackInfo* dst, TrackInfo* src)
{
    if (!src || !dst)
        return false;
    // Filled for the two audio types only. Building it before dst is touched means that a failed
    // allocation returns with dst unchanged.
    PrivateDescriptors priv;
    if (src->type == TRACK_SOURCE_AUDIO && !priv.build(src->audio.srcInput, src->audio.srcOutput))
        return false;
    if (src->type == TRACK_EXTERNAL_AUDIO && !priv.build(src->audio.extInput, src->audio.extOutput))
        return false;

    InitTrackInfo(*dst);
    TrackInfoCopy(*dst, *src);
    // Only the pair matching the type is filled, and ReleaseTempTrackInfo picks the pair to free
    // by the same type. Changing the type of a temporary record in between would make it miss
    // these blocks.
    switch (dst->type) {
    case TRACK_SOURCE_AUDIO:
        priv.handOver(&dst->audio.srcInput, &dst->audio.srcOutput);
        break;
    case TRACK_EXTERNAL_AUDIO:
        priv.handOver(&dst->audio.extInput, &dst->audio.extOutput);
        break;
    case TRACK_EXTERNAL_SUBTITLE:
        // sourceInput is the pointer shared with src, not a private copy, so the change shows
        // through src as well.
        if (dst->sourceInput)
            dst->sourceInput->subtitleStreamId = ID_NOT_SET;
        break;
    default:
        break;
    }
    return true;
}

// Meant for records that own their descriptors, as GenerateTempTrackInfo makes them. It frees the
// pair its type selects and leaves the shared sourceInput and targetOutput alone; a record of
// another type has nothing to free and still gives true.
bool CTrackInfo::ReleaseTempTrackInfo(TrackInfo* info)
{
    if (!info)
        return false;
    if (info->type == TRACK_SOURCE_AUDIO)
        releaseDescriptors(&info->audio.srcInput, &info->audio.srcOutput);
    else if (info->type == TRACK_EXTERNAL_AUDIO)
        releaseDescriptors(&info->audio.extInput, &info->audio.extOutput);
    return true;
}

// The type of dst alone decides what is taken over; that of src is not compared. Descriptor values
// are copied into the blocks dst already has, so no pointer changes hands and src keeps its own.
// For a type that is neither audio nor subtitle, only hostState is copied.
bool CTrackInfo::ResetTrackInfo(TrackInfo* dst, TrackInfo* src)
{
    if (!dst || !src)
        return false;
    dst->hostState = src->hostState;
    // srcDelay is taken over for external audio too, in addition to extDelay below.
    if (dst->type == TRACK_SOURCE_AUDIO || dst->type == TRACK_EXTERNAL_AUDIO)
        dst->audio.srcDelay = src->audio.srcDelay;
    if (dst->type == TRACK_SOURCE_AUDIO) {
        copyVolume(dst->audio.srcInput, src->audio.srcInput);
        copyOutput(dst->audio.srcOutput, src->audio.srcOutput);
    } else if (dst->type == TRACK_EXTERNAL_AUDIO) {
        dst->audio.extDelay = src->audio.extDelay;
        copyVolume(dst->audio.extInput, src->audio.extInput);
        copyOutput(dst->audio.extOutput, src->audio.extOutput);
    } else if (isSubtitleType(dst->type)) {
        dst->subtitleDelay = src->subtitleDelay;
        dst->subtitleBottomMargin = src->subtitleBottomMargin;
        dst->subtitleColor = src->subtitleColor;
        dst->subtitleFont = src->subtitleFont;
    }
    return true;
}

// Goes further than ResetTrackInfo: it also takes over extLoop and subtitleOption, and it ends by
// releasing the descriptors of src. hostState is copied only for audio and subtitle types here.
bool CTrackInfo::RebuildTrackInfo(TrackInfo& dst, TrackInfo& src)
{
    if (isAudioType(dst.type)) {
        dst.hostState = src.hostState;
        dst.audio.srcDelay = src.audio.srcDelay;
        if (dst.type == TRACK_SOURCE_AUDIO) {
            copyVolume(dst.audio.srcInput, src.audio.srcInput);
            copyOutput(dst.audio.srcOutput, src.audio.srcOutput);
        } else {
            dst.audio.extDelay = src.audio.extDelay;
            dst.audio.extLoop = src.audio.extLoop;
            // Values are copied rather than pointers because src's blocks are freed below. The
            // audio descriptors of src must therefore be separate from those of dst, or dst would
            // be left pointing at freed memory.
            copyVolume(dst.audio.extInput, src.audio.extInput);
            copyOutput(dst.audio.extOutput, src.audio.extOutput);
        }
    } else if (isSubtitleType(dst.type)) {
        dst.hostState = src.hostState;
        dst.subtitleDelay = src.subtitleDelay;
        dst.subtitleBottomMargin = src.subtitleBottomMargin;
        dst.subtitleOption = src.subtitleOption;
        dst.subtitleColor = src.subtitleColor;
        dst.subtitleFont = src.subtitleFont;
    }
    // Runs whatever the type of dst, with the type of src choosing the pair to free. The other
    // members of src stay readable afterwards.
    ReleaseTempTrackInfo(&src);
    return true;
}
