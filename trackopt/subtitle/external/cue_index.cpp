#include "subtitle/external/cue_index.h"

#include "korvel/external_subtitle.h"

#include <algorithm>
#include <numeric>

namespace {

uint32_t clock32(int64_t ms)
{
    return ms <= 0 ? 0 : ms >= int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// Puts `values` in the order `order` names.
template <typename T>
void permute(std::vector<T>* values, const std::vector<int32_t>& order)
{
    if (values->empty())
        return;
    std::vector<T> sorted;
    sorted.reserve(values->size());
    for (const int32_t i : order)
        sorted.push_back((*values)[static_cast<size_t>(i)]);
    values->swap(sorted);
}

} // namespace

void CueIndex::build(const SubtitleLines& lines, const subformat::Format& format)
{
    starts_.clear();
    ends_.clear();
    lines_.clear();
    pos_.clear();
    levels_.clear();
    buckets_.clear();
    std::vector<int32_t> open; // the cues without an end of their own
    bool anyPos = false;
    bool ordered = true;
    format.forEachCue(lines, [&](const subformat::Cue& cue) {
        if (cue.end <= 0 || cue.end < cue.start)
            return true; // never on screen
        const uint32_t start = clock32(cue.start);
        if (!starts_.empty() && start < starts_.back())
            ordered = false;
        if (cue.open)
            open.push_back(static_cast<int32_t>(starts_.size()));
        starts_.push_back(start);
        ends_.push_back(clock32(cue.end));
        lines_.push_back(cue.line);
        pos_.push_back(cue.pos);
        anyPos |= cue.pos != 0;
        return true;
    });
    if (!anyPos)
        std::vector<int32_t>().swap(pos_);
    const size_t n = starts_.size();
    std::vector<uint8_t> isOpen;
    if (!open.empty()) {
        isOpen.assign(n, 0);
        for (const int32_t i : open)
            isOpen[static_cast<size_t>(i)] = 1;
        std::vector<int32_t>().swap(open);
    }
    if (!ordered) {
        // By start; equal starts keep their file order.
        std::vector<int32_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](int32_t a, int32_t b) { return starts_[static_cast<size_t>(a)] < starts_[static_cast<size_t>(b)]; });
        permute(&starts_, order);
        permute(&ends_, order);
        permute(&lines_, order);
        permute(&pos_, order);
        permute(&isOpen, order);
    }
    // A cue without an end lasts up to the next later start.
    if (!isOpen.empty()) {
        size_t next = n; // the first cue after i with a later start
        for (size_t i = n; i-- > 0;) {
            if (i + 1 < n && starts_[i + 1] > starts_[i])
                next = i + 1;
            if (isOpen[i] && next < n)
                ends_[i] = starts_[next] - 1;
        }
    }
    starts_.shrink_to_fit();
    ends_.shrink_to_fit();
    lines_.shrink_to_fit();
    pos_.shrink_to_fit();
    if (n == 0)
        return;

    // The tree of largest ends, 16 to a node.
    const std::vector<uint32_t>* below = &ends_;
    do {
        std::vector<uint32_t> level((below->size() + 15) >> kFanBits, 0);
        for (size_t i = 0; i < below->size(); ++i)
            level[i >> kFanBits] = std::max(level[i >> kFanBits], (*below)[i]);
        levels_.push_back(std::move(level));
        below = &levels_.back();
    } while (below->size() > 16);

    // Buckets as wide as the time the starts span over half their count, to
    // the next power of two.
    const uint64_t lastStart = starts_.back();
    const uint64_t wanted = std::max<uint64_t>(1, n / 2);
    bucketShift_ = 0;
    while ((lastStart >> bucketShift_) >= wanted)
        ++bucketShift_;
    const size_t count = static_cast<size_t>(lastStart >> bucketShift_) + 1;
    buckets_.resize(count + 1);
    size_t k = 0;
    for (size_t b = 0; b <= count; ++b) {
        const uint64_t from = static_cast<uint64_t>(b) << bucketShift_;
        while (k < n && starts_[k] < from)
            ++k;
        buckets_[b] = static_cast<uint32_t>(k);
    }
}

size_t CueIndex::startsUpTo(uint32_t ms) const
{
    const size_t n = starts_.size();
    const size_t b = static_cast<size_t>(static_cast<uint64_t>(ms) >> bucketShift_); // the shift may be 32
    if (b + 1 >= buckets_.size())
        return n; // after the last bucket's start: every cue starts before
    // Every cue below buckets_[b] starts before ms, none from
    // buckets_[b + 1] on starts at or before it.
    const uint32_t* first = starts_.data() + buckets_[b];
    const uint32_t* last = starts_.data() + buckets_[b + 1];
    if (last - first <= 8) {
        while (first < last && *first <= ms)
            ++first;
        return static_cast<size_t>(first - starts_.data());
    }
    return static_cast<size_t>(std::upper_bound(first, last, ms) - starts_.data());
}

void CueIndex::collectIn(size_t level, size_t node, uint32_t least, size_t k, std::vector<int32_t>* out) const
{
    // node is an entry of levels_[level]; its children are entries of the
    // level below (the cues themselves below level 0).
    const size_t first = node << kFanBits;
    if (level == 0) {
        const size_t last = std::min(first + 16, k);
        for (size_t i = first; i < last; ++i) {
            if (ends_[i] >= least)
                out->push_back(static_cast<int32_t>(i));
        }
        return;
    }
    const std::vector<uint32_t>& children = levels_[level - 1];
    const int childBits = kFanBits * static_cast<int>(level);
    const size_t last = std::min(first + 16, children.size());
    for (size_t c = first; c < last && (c << childBits) < k; ++c) {
        if (children[c] >= least)
            collectIn(level - 1, c, least, k, out);
    }
}

void CueIndex::collect(uint32_t least, size_t k, std::vector<int32_t>* out) const
{
    const size_t top = levels_.size() - 1;
    const std::vector<uint32_t>& nodes = levels_[top];
    const int nodeBits = kFanBits * static_cast<int>(top + 1);
    for (size_t j = 0; j < nodes.size() && (j << nodeBits) < k; ++j) {
        if (nodes[j] >= least)
            collectIn(top, j, least, k, out);
    }
}

void CueIndex::at(uint32_t ms, Answer* answer) const
{
    answer->shown.clear();
    answer->start = 0;
    answer->end = 0;
    const size_t n = starts_.size();
    const size_t k = n ? startsUpTo(ms) : 0;
    answer->later = k < n;
    answer->next = k < n ? static_cast<int32_t>(k) : -1;
    if (k == 0)
        return;
    // The cues that ended at or after the last start before ms bound the
    // span from below; those that still run are on screen and bound it
    // from above, as the next start does.
    const uint32_t lastStart = starts_[k - 1];
    std::vector<int32_t>& shown = answer->shown;
    collect(lastStart, k, &shown);
    uint32_t start = lastStart;
    uint32_t end = k < n ? starts_[k] - 1 : UINT32_MAX;
    size_t kept = 0;
    for (const int32_t i : shown) {
        const uint32_t e = ends_[static_cast<size_t>(i)];
        if (e >= ms) {
            shown[kept++] = i;
            end = std::min(end, e);
        } else {
            start = std::max(start, e + 1);
        }
    }
    shown.resize(kept);
    if (answer->shown.empty())
        return;
    answer->start = start;
    answer->end = end;
    // In file order.
    std::sort(answer->shown.begin(), answer->shown.end(), [this](int32_t a, int32_t b) {
        const size_t x = static_cast<size_t>(a), y = static_cast<size_t>(b);
        if (lines_[x] != lines_[y])
            return lines_[x] < lines_[y];
        return !pos_.empty() && pos_[x] < pos_[y];
    });
}

subformat::Cue CueIndex::cue(int32_t i) const
{
    const size_t at = static_cast<size_t>(i);
    subformat::Cue cue;
    cue.start = starts_[at];
    cue.end = ends_[at];
    cue.line = lines_[at];
    cue.pos = pos_.empty() ? 0 : pos_[at];
    return cue;
}

size_t CueIndex::memoryUsed() const
{
    size_t bytes = (starts_.capacity() + ends_.capacity() + buckets_.capacity()) * sizeof(uint32_t)
        + (lines_.capacity() + pos_.capacity()) * sizeof(int32_t);
    for (const auto& level : levels_)
        bytes += level.capacity() * sizeof(uint32_t);
    return bytes;
}
