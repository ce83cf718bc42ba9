// Copies of the conversion engine's descriptors. A copy owns its own
// extraString; paths that do not fit the 512-byte members are refused, never
// cut, so a copy can never name another file than the one asked for.
#include "korvel/records.h"
#include "records/descriptor_copy.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace korvel {

bool duplicateExtraString(const CIInput& src, char** copy)
{
    *copy = nullptr;
    if (!src.extraString)
        return true;
    const size_t len = std::strlen(src.extraString);
    // One byte more than the text, zeroed by calloc, supplies the terminator, as the copy below
    // moves only len bytes: "abc" takes 4 bytes and copies 3.
    char* block = static_cast<char*>(std::calloc(len + 1, 1));
    if (!block)
        return false;
    std::memcpy(block, src.extraString, len);
    *copy = block;
    return true;
}

bool fitsPathMember(const QByteArray& utf8)
{
    // The strict comparison keeps a byte for the terminator, and it counts UTF-8 bytes, not
    // characters: 511 bytes fit, 512 do not.
    return static_cast<size_t>(utf8.size()) < sizeof(CIInput::path);
}

// Does no length check of its own, so a caller must have had fitsPathMember accept the same bytes
// first.
void storePath(char (&member)[512], const QByteArray& utf8)
{
    std::memset(member, 0, sizeof member);
    std::memcpy(member, utf8.constData(), static_cast<size_t>(utf8.size()));
}

} // namespace korvel

using namespace korvel;

// An empty path keeps the path and stream ids of src; any other path replaces them. Each refusal
// comes before the first write to dst, so a false result leaves it unchanged.
bool CTrackInfo::BuildTempCIInput(CIInput* dst, CIInput* src, const QString& path)
{
    if (!dst || !src)
        return false;
    const bool setPath = !path.isEmpty();
    const QByteArray utf8 = setPath ? path.toUtf8() : QByteArray();
    if (setPath && !fitsPathMember(utf8))
        return false;
    char* extra = nullptr;
    if (!duplicateExtraString(*src, &extra))
        return false;

    // The flat copy also brings over the pointer to src's extraString, which must be replaced by
    // the duplicate below, or two descriptors would free one block.
    std::memmove(dst, src, sizeof(CIInput));
    if (setPath)
        storePath(dst->path, utf8);
    dst->extraString = extra;
    if (setPath) {
        dst->videoStreamId = 0;
        dst->audioStreamId = 1;
    }
    return true;
}

bool CTrackInfo::BuildDispCIInput(CIInput* dst, CIInput* src, AudioTrackInfo* audio)
{
    if (!dst || !src)
        return false;
    const bool sourceAudio = audio && audio->type == TRACK_SOURCE_AUDIO;
    QByteArray audioPath;
    if (audio) {
        // The prefix counts towards the limit: "ufile:" takes 6 bytes, so at most 505 bytes of
        // path fit.
        audioPath = (QStringLiteral("ufile:") + (sourceAudio ? audio->srcPath : audio->extPath)).toUtf8();
        if (!fitsPathMember(audioPath))
            return false;
    }
    char* extra = nullptr;
    if (!duplicateExtraString(*src, &extra))
        return false;

    const double startTime = src->startTime;
    const double timeOffset = src->timeOffset;
    std::memmove(dst, src, sizeof(CIInput));
    dst->extraString = extra;
    if (!audio)
        return true;

    storePath(dst->audioPath, audioPath);
    if (sourceAudio) {
        dst->audioStreamId = audio->srcStreamId;
        dst->audioDelay = audio->srcDelay;
        // With a startTime of 10 and a timeOffset of 2.5, the audio starts at 12.5; external audio
        // starts at 0 instead.
        dst->audioStart = startTime + timeOffset;
        if (audio->srcInput)
            dst->audioVolume = audio->srcInput->audioVolume;
    } else {
        dst->audioStreamId = audio->extStreamId;
        dst->audioLoop = audio->extLoop ? 1 : 0;
        dst->audioDelay = audio->extDelay;
        dst->audioStart = 0.0;
        if (audio->extInput)
            dst->audioVolume = audio->extInput->audioVolume;
    }
    return true;
}

// Frees the string only; the descriptor itself stays with the caller. Nulling the pointer lets a
// second call find nothing to free.
void CTrackInfo::ReleaseTempCIInput(CIInput* input)
{
    if (input && input->extraString) {
        std::free(input->extraString);
        input->extraString = nullptr;
    }
}

bool CTrackInfo::BuildTempCOOutput(COOutput* dst, COOutput* src)
{
    if (!dst || !src)
        return false;
    // Clearing dst when it is src would wipe the values before they were copied.
    if (dst != src) {
        std::memset(dst, 0, sizeof(COOutput));
        std::memcpy(dst, src, sizeof(COOutput));
    }
    return true;
}
