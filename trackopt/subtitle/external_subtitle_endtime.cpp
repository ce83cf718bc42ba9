// The end of a file's last cue: one pass over the lines per format, the
// largest cue end (as an unsigned millisecond count) wins.
#include "korvel/external_subtitle.h"

#include "subtitle/subtitle_line_grammar.h"

#include "log.h"

int ExternalSubtitleTrackOpt::getEndTime()
{
    int end = 0;
    switch (fileType) {
    case SUBFILE_MICRODVD:
        end = getMicroDVDEndTime();
        break;
    case SUBFILE_SUBRIP:
        end = getSubRipEndTime(grammar::kSubRipCommaTiming);
        break;
    case SUBFILE_SUBRIP_DOT:
        end = getSubRipEndTime(grammar::kSubRipDotTiming);
        break;
    case SUBFILE_SSA1:
    case SUBFILE_SSA4:
    case SUBFILE_ASS:
        end = getSSAEndTime();
        break;
    default:
        break;
    }
    Log(LOG_INFO, "The ending time is %d", end);
    return end;
}

int ExternalSubtitleTrackOpt::getMicroDVDEndTime()
{
    if (!lines)
        return 0;
    lines->cursor = 0;
    uint32_t latest = 0;
    int32_t frameDuration = 0;
    grammar::MicroDvdCue cue;
    while (const char* line = lines->next()) {
        if (grammar::readMicroDvdLine(line, &frameDuration, &cue) != grammar::MicroDvdLine::Cue)
            continue;
        // A cue without an end frame lasts on from its start; its start is
        // the last time it is known to show.
        const int32_t frame = cue.hasEndFrame ? cue.endFrame : cue.startFrame;
        const uint32_t end = static_cast<uint32_t>(grammar::mul32(frame, frameDuration));
        if (end > latest)
            latest = end;
    }
    return static_cast<int>(latest);
}

int ExternalSubtitleTrackOpt::getSubRipEndTime(const char* pattern)
{
    if (!lines)
        return 0;
    lines->cursor = 0;
    uint32_t latest = 0;
    grammar::CueTimes times;
    while (const char* line = lines->next()) {
        if (grammar::readSubRipTiming(line, pattern, &times) && static_cast<uint32_t>(times.end) > latest)
            latest = static_cast<uint32_t>(times.end);
    }
    return static_cast<int>(latest);
}

int ExternalSubtitleTrackOpt::getSSAEndTime()
{
    if (!lines)
        return 0;
    lines->cursor = 0;
    uint32_t latest = 0;
    grammar::SsaDialogue dialogue;
    while (const char* line = lines->next()) {
        if (grammar::readSsaDialogue(line, &dialogue) != grammar::SsaLine::Other
            && static_cast<uint32_t>(dialogue.times.end) > latest)
            latest = static_cast<uint32_t>(dialogue.times.end);
    }
    return static_cast<int>(latest);
}
