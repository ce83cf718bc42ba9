/*
 * Cues and clear marks gather in one list in file order; finish() fills in the missing ends by
 * order of start time and only then calls the sink.
 */
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/readers/text_markup.h"
#include "subtitle/subtitle_time.h"

#include <algorithm>
#include <vector>

namespace subformat {

QByteArray CueWalkFormat::lookupText(const SubtitleLines& lines, const Cue& cue) const
{
    return markup::withoutSrtTags(srtText(lines, cue));
}

void OpenEnds::cue(int64_t start, bool hasEnd, int64_t end, int32_t line, int32_t pos)
{
    Entry e;
    e.cue.start = start;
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
    // Indices are sorted instead of the entries, because the delivery below still needs file
    // order.
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return entries_[a].cue.start < entries_[b].cue.start; });
    for (size_t k = 0; k < order.size(); ++k) {
        Entry& e = entries_[order[k]];
        if (!e.open)
            continue;
        // Open cues at 4000 and then 1000, with no limit, end at 9000 and 4000. Of two open cues
        // with the same start, the earlier in the file gets zero length.
        if (k + 1 < order.size())
            e.cue.end = entries_[order[k + 1]].cue.start;
        else
            e.cue.end = limit > e.cue.start ? limit : subtime::add(e.cue.start, kLastCueMs);
    }
    // A false from the sink stops the delivery.
    for (const Entry& e : entries_) {
        if (!e.mark && !sink_(e.cue))
            return;
    }
}

} // namespace subformat
