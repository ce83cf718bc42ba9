// The end of a file's last cue: the format's own scan, the largest cue end
// (as an unsigned millisecond count) wins.
#include "korvel/external_subtitle.h"

#include "subtitle/formats/subtitle_format.h"

#include "log.h"

#include <new>

namespace {

int endOf(const SubtitleLines* lines, const subformat::Format* format)
{
    try {
        return lines && format ? static_cast<int>(format->endTime(*lines)) : 0;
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
    const subformat::SubRipFormat format(pattern);
    return endOf(lines, &format);
}

int ExternalSubtitleTrackOpt::getSSAEndTime()
{
    return endOf(lines, &subformat::subStationAlpha());
}
