#include "subtitle/lookup_restart_index.h"

#include "korvel/external_subtitle.h"
#include "subtitle/subtitle_line_grammar.h"

#include <algorithm>

namespace {

// The end (ms, as lookups compare it) of the cue on a line, or -1.
int64_t cueEnd(const char* line, int fileType, int32_t* frameDuration)
{
    switch (fileType) {
    case SUBFILE_MICRODVD: {
        grammar::MicroDvdCue cue;
        if (grammar::readMicroDvdLine(line, frameDuration, &cue) != grammar::MicroDvdLine::Cue)
            return -1;
        return static_cast<uint32_t>(grammar::mul32(cue.endFrame, *frameDuration));
    }
    case SUBFILE_SUBRIP:
    case SUBFILE_SUBRIP_DOT: {
        grammar::CueTimes times;
        const char* pattern = fileType == SUBFILE_SUBRIP ? grammar::kSubRipCommaTiming : grammar::kSubRipDotTiming;
        if (!grammar::readSubRipTiming(line, pattern, &times))
            return -1;
        return static_cast<uint32_t>(times.end);
    }
    case SUBFILE_SSA1:
    case SUBFILE_SSA4:
    case SUBFILE_ASS: {
        grammar::SsaDialogue dialogue;
        if (grammar::readSsaDialogue(line, &dialogue) != grammar::SsaLine::Cue)
            return -1;
        return static_cast<uint32_t>(dialogue.times.end);
    }
    default:
        return -1;
    }
}

} // namespace

void LookupRestartIndex::build(SubtitleLines& lines, int fileType)
{
    points_.clear();
    built_ = true;
    int64_t maxEnd = -1;
    int32_t frameDuration = 0;
    lines.cursor = 0;
    for (int32_t i = 0; i < lines.count; ++i) {
        if (i % kSpacing == 0)
            points_.push_back({maxEnd, frameDuration});
        maxEnd = std::max(maxEnd, cueEnd(lines.items[i], fileType, &frameDuration));
    }
    lines.cursor = lines.count;
}

void LookupRestartIndex::restartFor(int64_t ms, int32_t* line, int32_t* frameDuration) const
{
    // The largest cue end above a point only grows from point to point:
    // find the last point above which every cue ended before ms.
    const auto after = std::partition_point(points_.begin(), points_.end(),
                                            [ms](const Point& p) { return p.maxEndAbove < ms; });
    if (after == points_.begin()) {
        *line = 0;
        *frameDuration = 0;
        return;
    }
    const auto at = after - 1;
    *line = static_cast<int32_t>(at - points_.begin()) * kSpacing;
    *frameDuration = at->frameDuration;
}
