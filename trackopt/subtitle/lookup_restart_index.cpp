#include "subtitle/lookup_restart_index.h"

#include "korvel/external_subtitle.h"

#include <algorithm>

void LookupRestartIndex::build(const SubtitleLines& lines, const subformat::Format& format)
{
    keys_.clear();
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
        if (keys_.size() % kBlock == 0)
            top_.push_back(key);
        keys_.push_back(key);
        points_.push_back({i, static_cast<int32_t>(rates_.size() - 1), lines.at(i)});
        maxEnd = std::max<int64_t>(maxEnd, end);
        maxStart = std::max<int64_t>(maxStart, start);
    }
    keys_.shrink_to_fit();
    points_.shrink_to_fit();
    top_.shrink_to_fit();
}

void LookupRestartIndex::restartFor(int64_t ms, int32_t* line, subformat::Rate* rate) const
{
    // The block of the last key at most ms, then the keys within it counted
    // in one sweep over its few cache lines.
    const auto inTop = std::partition_point(top_.begin(), top_.end(), [ms](int64_t k) { return k <= ms; });
    if (inTop == top_.begin()) {
        *line = 0;
        *rate = subformat::Rate();
        return;
    }
    const size_t base = static_cast<size_t>(inTop - top_.begin() - 1);
    const size_t first = base * kBlock;
    const size_t last = std::min(first + kBlock, keys_.size());
    // The block's points are fetched while its keys are counted, not after.
    const char* block = reinterpret_cast<const char*>(points_.data() + first);
    for (size_t at = 0; at < (last - first) * sizeof(Point); at += 64)
        __builtin_prefetch(block + at);
    const int64_t* keys = keys_.data();
    size_t within = 0;
    for (size_t i = first; i < last; ++i)
        within += keys[i] <= ms;
    const Point& at = points_[first + within - 1]; // keys[first] <= ms
    // The search reads this line's text next: fetched alongside the line
    // pointer rather than after it.
    __builtin_prefetch(at.text);
    *line = at.line;
    *rate = rates_[static_cast<size_t>(at.rate)];
}
