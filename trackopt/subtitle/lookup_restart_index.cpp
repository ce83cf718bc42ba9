#include "subtitle/lookup_restart_index.h"

#include "korvel/external_subtitle.h"

#include <algorithm>

void LookupRestartIndex::build(const SubtitleLines& lines, const subformat::Format& format)
{
    points_.clear();
    rates_.assign(1, subformat::Rate());
    built_ = true;
    int64_t maxEnd = -1;
    int64_t maxStart = -1;
    subformat::Rate rate;
    for (int32_t i = 0; i < lines.count; ++i) {
        uint32_t start, end;
        const subformat::Rate before = rate;
        if (!format.cueTimes(lines.at(i), &rate, &start, &end)) {
            if (rate.fps != before.fps)
                rates_.push_back(rate); // a frame-rate line
            continue;
        }
        points_.push_back({maxEnd, maxStart, i, static_cast<int32_t>(rates_.size() - 1)});
        maxEnd = std::max<int64_t>(maxEnd, end);
        maxStart = std::max<int64_t>(maxStart, start);
    }
    points_.shrink_to_fit();
}

void LookupRestartIndex::restartFor(int64_t ms, int32_t* line, subformat::Rate* rate) const
{
    // The largest cue end and start above a point only grow from point to
    // point: find the last point above which every cue ended before ms and
    // started at or before it.
    const auto after = std::partition_point(points_.begin(), points_.end(), [ms](const Point& p) {
        return p.maxEndAbove < ms && p.maxStartAbove <= ms;
    });
    if (after == points_.begin()) {
        *line = 0;
        *rate = subformat::Rate();
        return;
    }
    const auto at = after - 1;
    *line = at->line;
    *rate = rates_[static_cast<size_t>(at->rate)];
}
