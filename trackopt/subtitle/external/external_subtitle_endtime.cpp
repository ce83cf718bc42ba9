// The end of a file's last cue, over the format's cue walk: the largest
// end of a cue that is ever on screen (one that ends at or before 0 is
// not), as an unsigned millisecond count; a cue without an end of its own
// counts with its start.
#include "korvel/external_subtitle.h"

#include "subtitle/formats/subtitle_format.h"

#include "log.h"

#include <new>

namespace {

int endOf(const SubtitleLines* lines, const subformat::Format* format)
{
    if (!lines || !format)
        return 0;
    try {
        int64_t latest = 0;
        format->forEachCue(*lines, [&latest](const subformat::Cue& cue) {
            const int64_t end = cue.open ? cue.start : cue.end;
            if (cue.end > 0 && end > latest)
                latest = end;
            return true;
        });
        return static_cast<int>(static_cast<uint32_t>(latest > int64_t(UINT32_MAX) ? UINT32_MAX : latest));
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No end time: out of memory");
        return 0;
    }
}

} // namespace

int ExternalSubtitleTrackOpt::getEndTime()
{
    const int end = endOf(lines, subformat::formatFor(fileType));
    Log(LOG_INFO, "The ending time is %d", end);
    return end;
}

int ExternalSubtitleTrackOpt::getMicroDVDEndTime()
{
    return endOf(lines, &subformat::microDvd());
}

int ExternalSubtitleTrackOpt::getSubRipEndTime(const char* pattern)
{
    (void)pattern; // both SubRip codes read either mark
    return endOf(lines, &subformat::subRip());
}

int ExternalSubtitleTrackOpt::getSSAEndTime()
{
    return endOf(lines, &subformat::subStationAlpha());
}
