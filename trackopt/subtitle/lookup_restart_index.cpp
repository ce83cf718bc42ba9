#include "subtitle/lookup_restart_index.h"

#include "korvel/external_subtitle.h"

#include <algorithm>

void LookupRestartIndex::build(const SubtitleLines& lines, const subformat::Format& format)
{
    points_.clear();
    top_.clear();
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
        // Above this line every cue ended before ms and started at or before
        // it when ms >= key.
        const int64_t key = std::max(maxEnd + 1, maxStart);
        if (points_.size() % kBlock == 0)
            top_.push_back(key);
        points_.push_back({key, i, static_cast<int32_t>(rates_.size() - 1)});
        maxEnd = std::max<int64_t>(maxEnd, end);
        maxStart = std::max<int64_t>(maxStart, start);
    }
    points_.shrink_to_fit();
    top_.shrink_to_fit();
}

void LookupRestartIndex::restartFor(int64_t ms, int32_t* line, subformat::Rate* rate) const
{
    // The block of the last key at most ms, then the key within it.
    const auto inTop = std::partition_point(top_.begin(), top_.end(), [ms](int64_t k) { return k <= ms; });
    if (inTop == top_.begin()) {
        *line = 0;
        *rate = subformat::Rate();
        return;
    }
    const size_t first = static_cast<size_t>(inTop - top_.begin() - 1) * kBlock;
    const size_t last = std::min(first + kBlock, points_.size());
    const auto after = std::partition_point(points_.begin() + static_cast<std::ptrdiff_t>(first),
                                            points_.begin() + static_cast<std::ptrdiff_t>(last),
                                            [ms](const Point& p) { return p.key <= ms; });
    const Point& at = *(after - 1);
    *line = at.line;
    *rate = rates_[static_cast<size_t>(at.rate)];
}
