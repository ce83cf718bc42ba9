#include "subtitle/formats/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/external/srt_block_writer.h"
#include "subtitle/subtitle_time.h"

#include <algorithm>
#include <vector>

namespace subformat {

namespace {

// A cue's times as lookups compare them: unsigned, from 0 on.
uint32_t lookupTime(int64_t t)
{
    if (t <= 0)
        return 0;
    return t >= int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(t);
}

} // namespace

uint32_t CueWalkFormat::endTime(const SubtitleLines& lines) const
{
    uint32_t latest = 0;
    forEachCue(lines, [&latest](const Cue& cue) {
        if (cue.end > 0)
            latest = std::max(latest, lookupTime(cue.end));
        return true;
    });
    return latest;
}

Step CueWalkFormat::search(const SubtitleLines& lines, int32_t, Rate rate, int64_t ms, bool) const
{
    Step step;
    step.rate = rate;
    step.next = lines.count;
    Cue hit;
    forEachCue(lines, [&](const Cue& cue) {
        if (cue.end <= 0)
            return true;
        const uint32_t start = lookupTime(cue.start);
        const uint32_t end = lookupTime(cue.end);
        if (start <= ms && ms <= end)
            step.outcome = Step::Found;
        else if (start > ms)
            step.outcome = Step::StartsLater;
        else
            return true;
        step.start = start;
        step.end = end;
        step.next = cue.line + 1;
        hit = cue;
        return false;
    });
    if (step.outcome == Step::Found)
        step.text = lookupText(lines, hit);
    else
        step.end = 0;
    return step;
}

bool CueWalkFormat::cueTimes(const char*, Rate*, uint32_t*, uint32_t*) const
{
    return false;
}

void CueWalkFormat::convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const
{
    std::vector<Cue> cues;
    forEachCue(lines, [&cues](const Cue& cue) {
        cues.push_back(cue);
        return true;
    });
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    int number = 0;
    for (const Cue& cue : cues) {
        const int64_t start = subtime::add(cue.start, w.delayMs);
        const int64_t end = subtime::add(cue.end, w.delayMs);
        int64_t blockStart, blockEnd;
        const Placement placement = placeInWindow(start, end, w, &blockStart, &blockEnd);
        if (placement == Placement::AfterWindow)
            break; // every later cue starts later still
        if (placement == Placement::Outside)
            continue;
        out.beginBlock(++number, blockStart, blockEnd);
        out.write(srtText(lines, cue));
        out.write("\n\n", 2);
    }
}

bool OpenEnds::flushAt(int64_t end)
{
    if (!pending_)
        return true;
    pending_ = false;
    open_.end = end;
    if (!sink_(open_))
        stopped_ = true;
    return !stopped_;
}

bool OpenEnds::cue(int64_t start, bool hasEnd, int64_t end, int32_t line, int32_t pos)
{
    if (stopped_ || !flushAt(start))
        return false;
    Cue c;
    c.start = start;
    c.end = end;
    c.line = line;
    c.pos = pos;
    if (hasEnd) {
        if (!sink_(c))
            stopped_ = true;
        return !stopped_;
    }
    open_ = c;
    pending_ = true;
    return true;
}

bool OpenEnds::clear(int64_t at)
{
    return !stopped_ && flushAt(at);
}

bool OpenEnds::finish(int64_t limit)
{
    if (stopped_ || !pending_)
        return !stopped_;
    return flushAt(limit > open_.start ? limit : subtime::add(open_.start, kLastCueMs));
}

} // namespace subformat
