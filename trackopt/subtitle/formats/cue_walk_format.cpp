/*
 * Answers lookups, end time and SubRip conversion by running a reader's cue walk afresh on each
 * call, with no state kept between calls. A callback takes the cues one by one and returns false
 * once it needs no more. Lookups compare times clamped to unsigned 32 bits, while conversion keeps
 * signed 64-bit times and adds the track delay. For cues without an end, a collector holds the
 * whole walk back until its closing call has worked the ends out.
 */
#include "subtitle/formats/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/external/srt_block_writer.h"
#include "subtitle/formats/text_markup.h"
#include "subtitle/subtitle_time.h"

#include <algorithm>
#include <vector>

namespace subformat {

namespace {

// A cue's times as lookups compare them: unsigned, from 0 on.
uint32_t lookupTime(int64_t t)
{
    // Clamping comes before the cast, which would otherwise wrap: -200 gives 0 here, not a time
    // near the 32-bit maximum.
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
        // Tested before clamping: a cue from -500 to -100 would otherwise become 0 to 0 and be
        // found at time 0.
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
        // Copied because the text is built after the walk, and only for a cue that covers ms.
        hit = cue;
        return false;
    });
    if (step.outcome == Step::Found)
        step.text = lookupText(lines, hit);
    else
        step.end = 0;
    return step;
}

QByteArray CueWalkFormat::lookupText(const SubtitleLines& lines, const Cue& cue) const
{
    return markup::withoutSrtTags(srtText(lines, cue));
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
    // The loop below may stop at the first cue after the window only because starts ascend; the
    // delay, equal for all cues, keeps that order.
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

void OpenEnds::cue(int64_t start, bool hasEnd, int64_t end, int32_t line, int32_t pos)
{
    Entry e;
    e.cue.start = start;
    // For an open cue this end is a placeholder until finish() replaces it.
    e.cue.end = hasEnd ? end : start;
    e.cue.line = line;
    e.cue.pos = pos;
    e.open = !hasEnd;
    e.mark = false;
    entries_.push_back(e);
}

void OpenEnds::clear(int64_t at)
{
    Entry e;
    e.cue.start = at;
    e.cue.end = at;
    e.open = false;
    e.mark = true;
    entries_.push_back(e);
}

void OpenEnds::finish(int64_t limit)
{
    // Indices are sorted rather than the entries, which must stay in file order for the sink.
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return entries_[a].cue.start < entries_[b].cue.start; });
    // With open cues at 1000 and 3000, a clear mark at 2000 and no limit, the cues end at 2000 and
    // 8000.
    for (size_t k = 0; k < order.size(); ++k) {
        Entry& e = entries_[order[k]];
        if (!e.open)
            continue;
        if (k + 1 < order.size())
            e.cue.end = entries_[order[k + 1]].cue.start;
        else
            e.cue.end = limit > e.cue.start ? limit : subtime::add(e.cue.start, kLastCueMs);
    }
    for (const Entry& e : entries_) {
        if (!e.mark && !sink_(e.cue))
            return;
    }
}

} // namespace subformat
