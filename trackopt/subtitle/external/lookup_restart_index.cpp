#include "subtitle/external/lookup_restart_index.h"

#include "korvel/external_subtitle.h"

#include <algorithm>

void LookupRestartIndex::build(const SubtitleLines& lines, const subformat::Format& format)
{
    points_.clear();
    top_.clear();
    buckets_.clear();
    pointRates_.clear();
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
        const uint64_t point = static_cast<uint64_t>(key) << kLineBits | static_cast<uint32_t>(i);
        if (points_.size() % kBlock == 0)
            top_.push_back({point, lines.at(i)});
        points_.push_back(point);
        pointRates_.push_back(static_cast<int32_t>(rates_.size() - 1));
        maxEnd = std::max<int64_t>(maxEnd, end);
        maxStart = std::max<int64_t>(maxStart, start);
    }
    if (rates_.size() == 1)
        pointRates_.clear();
    points_.shrink_to_fit();
    top_.shrink_to_fit();
    pointRates_.shrink_to_fit();
    if (top_.empty())
        return;
    // Buckets as wide as the time the blocks span over their count, to the
    // next power of two.
    const uint64_t lastKey = top_.back().point >> kLineBits;
    bucketShift_ = 0;
    while ((lastKey >> bucketShift_) >= top_.size())
        ++bucketShift_;
    const size_t count = static_cast<size_t>(lastKey >> bucketShift_) + 1;
    buckets_.resize(count + 1);
    size_t blocks = 0;
    for (size_t b = 0; b < count; ++b) {
        const uint64_t key = static_cast<uint64_t>(b) << bucketShift_;
        while (blocks < top_.size() && (top_[blocks].point >> kLineBits) <= key)
            ++blocks;
        buckets_[b] = static_cast<uint32_t>(blocks);
    }
    buckets_[count] = static_cast<uint32_t>(top_.size());
}

namespace {

// Asks the cache for the bytes [from, to), or only the first line of them
// when they are not a short run.
inline void prefetchRange(uintptr_t from, uintptr_t to, uintptr_t limit)
{
    if (to <= from || to - from > limit)
        to = from + 1;
    for (uintptr_t at = from & ~uintptr_t(63); at < to; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

} // namespace

void LookupRestartIndex::restartFor(const SubtitleLines& lines, int64_t ms, int32_t* line,
                                    subformat::Rate* rate) const
{
    // The points whose key is at most ms are those below (ms + 1) << kLineBits
    // (every key is at most 2^32).
    const uint64_t below = ms >= (int64_t(1) << 32) ? UINT64_MAX
                           : ms < 0                 ? 0
                                                    : static_cast<uint64_t>(ms + 1) << kLineBits;
    if (top_.empty() || top_[0].point >= below) {
        *line = 0;
        *rate = subformat::Rate();
        return;
    }
    // The last block whose first point is below: the blocks with a key up
    // to the start of ms's bucket are counted in it, those with a key up to
    // the start of the next one in that; the few between are halved down
    // without a branch to mispredict.
    const size_t bucket = std::min<size_t>(static_cast<size_t>(std::min<int64_t>(ms, int64_t(1) << 32) >> bucketShift_),
                                           buckets_.size() - 2);
    size_t low = buckets_[bucket];
    size_t high = buckets_[bucket + 1];
    // top_[low - 1] is below (or low is 0 and top_[0] is: checked above);
    // top_[high] is not, where there is one.
    const Block* block = top_.data() + (low > 0 ? low - 1 : 0);
    size_t n = high - (low > 0 ? low - 1 : 0);
    while (n > 1) {
        const size_t half = n / 2;
        block = block[half].point < below ? block + half : block;
        n -= half;
    }
    const size_t base = static_cast<size_t>(block - top_.data());
    const size_t first = base * kBlock;
    const size_t last = std::min(first + kBlock, points_.size());
    // Everything the lookup reads next is asked for now, together: the
    // block's points, and the line pointers and the text from the block's
    // first point to the next block's.
    const uint64_t* points = points_.data();
    prefetchRange(reinterpret_cast<uintptr_t>(points + first), reinterpret_cast<uintptr_t>(points + last), 256);
    const uint32_t mask = (uint32_t(1) << kLineBits) - 1;
    const bool lastBlock = base + 1 == top_.size();
    const int32_t firstLine = static_cast<int32_t>(block->point & mask);
    const int32_t lineEnd = lastBlock ? std::min(firstLine + 8, lines.count)
                                      : static_cast<int32_t>(block[1].point & mask);
    const uintptr_t text = reinterpret_cast<uintptr_t>(block->text);
    prefetchRange(text, lastBlock ? text + 256 : reinterpret_cast<uintptr_t>(block[1].text), 2048);
    const uintptr_t items = reinterpret_cast<uintptr_t>(lines.items);
    prefetchRange(items + sizeof(char*) * static_cast<uint32_t>(firstLine),
                  items + sizeof(char*) * static_cast<uint32_t>(lineEnd), 1024);
    size_t within = 0;
    for (size_t i = first; i < last; ++i)
        within += points[i] < below;
    const size_t at = first + within - 1; // points[first] < below
    *line = static_cast<int32_t>(points[at] & mask);
    *rate = pointRates_.empty() ? rates_[0] : rates_[static_cast<size_t>(pointRates_[at])];
}
