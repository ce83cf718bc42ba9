// The search step every format's lookup makes over its lines: from a start
// line on, the first cue that a lookup at a time does not pass over. Each
// format reads its own cue lines and, once the cue is known, its own text.
#ifndef KORVEL_CUE_SEARCH_H
#define KORVEL_CUE_SEARCH_H

#include "korvel/external_subtitle.h"
#include "subtitle/formats/subtitle_format.h"

#include <cstdint>

namespace subformat {

// Where a cue stands against a lookup's time.
enum class Against { Covers, StartsLater, Passed };
inline Against compare(uint32_t start, uint32_t end, int64_t ms)
{
    if (start <= ms && ms <= end)
        return Against::Covers;
    if (start > ms)
        return Against::StartsLater;
    return Against::Passed;
}

// Reads the lines from `line` on until the first cue that a lookup at ms
// does not pass over. cueAt(text, &start, &end) is true for a line that
// holds a cue, with its times as lookups compare them (it may keep what
// else it read of the line for the caller). Sets step's outcome (Found:
// the cue covers ms; StartsLater: it begins after ms; Exhausted: the lines
// ran out), its start, its end when Found, and next: the line after the
// cue's line. Returns the outcome.
template <typename CueAt>
Step::Outcome firstCueNotPassed(const SubtitleLines& lines, int32_t line, int64_t ms, CueAt&& cueAt, Step* step)
{
    step->outcome = Step::Exhausted;
    int32_t i = line;
    while (i < lines.count) {
        uint32_t start, end;
        if (!cueAt(lines.at(i++), &start, &end))
            continue;
        const Against against = compare(start, end, ms);
        if (against == Against::Passed)
            continue;
        step->start = start;
        if (against == Against::Covers) {
            step->outcome = Step::Found;
            step->end = end;
        } else {
            step->outcome = Step::StartsLater;
        }
        break;
    }
    step->next = i;
    return step->outcome;
}

} // namespace subformat

#endif
