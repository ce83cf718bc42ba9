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
    entries_.clear();
    lines_ = &lines;
    levels_.clear();
    buckets_.clear();
    std::vector<int32_t> open; // the cues without an end of their own
    bool ordered = true;
    format.forEachCue(lines, [&](const subformat::Cue& cue) {
        if (cue.end <= 0 || cue.end < cue.start)
            return true; // never on screen
        const uint32_t start = clock32(cue.start);
        if (!entries_.empty() && start < entries_.back().start)
            ordered = false;
        if (cue.open)
            open.push_back(static_cast<int32_t>(entries_.size()));
        entries_.push_back({start, clock32(cue.end), cue.line, cue.pos});
        return true;
    });
    const size_t n = entries_.size();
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
        std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
            return entries_[static_cast<size_t>(a)].start < entries_[static_cast<size_t>(b)].start;
        });
        permute(&entries_, order);
        permute(&isOpen, order);
    }
    // A cue without an end lasts up to the next later start.
    if (!isOpen.empty()) {
        size_t next = n; // the first cue after i with a later start
        for (size_t i = n; i-- > 0;) {
            if (i + 1 < n && entries_[i + 1].start > entries_[i].start)
                next = i + 1;
            if (isOpen[i] && next < n)
                entries_[i].end = entries_[next].start - 1;
        }
    }
    // A cue that ends where a later one starts hands over to it there: it
    // ends a millisecond before, so that back-to-back cues never show
    // together (an end is the cue's last millisecond otherwise).
    for (Entry& e : entries_) {
        if (e.end <= e.start)
            continue;
        const auto later = std::lower_bound(entries_.begin(), entries_.end(), e.end,
                                            [](const Entry& x, uint32_t t) { return x.start < t; });
        if (later != entries_.end() && later->start == e.end)
            --e.end;
    }
    entries_.shrink_to_fit();
    if (n == 0)
        return;

    // The tree of largest ends, 16 to a node.
    std::vector<uint32_t> level((n + 15) >> kFanBits, 0);
    for (size_t i = 0; i < n; ++i)
        level[i >> kFanBits] = std::max(level[i >> kFanBits], entries_[i].end);
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 16) {
        const std::vector<uint32_t>& below = levels_.back();
        std::vector<uint32_t> up((below.size() + 15) >> kFanBits, 0);
        for (size_t i = 0; i < below.size(); ++i)
            up[i >> kFanBits] = std::max(up[i >> kFanBits], below[i]);
        levels_.push_back(std::move(up));
    }

    // Buckets as wide as the time the starts span over half their count, to
    // the next power of two.
    const uint64_t lastStart = entries_.back().start;
    const uint64_t wanted = std::max<uint64_t>(1, n / 2);
    bucketShift_ = 0;
    while ((lastStart >> bucketShift_) >= wanted)
        ++bucketShift_;
    const size_t count = static_cast<size_t>(lastStart >> bucketShift_) + 1;
    buckets_.resize(count + 1);
    size_t k = 0;
    for (size_t b = 0; b <= count; ++b) {
        const uint64_t from = static_cast<uint64_t>(b) << bucketShift_;
        while (k < n && entries_[k].start < from)
            ++k;
        buckets_[b] = static_cast<uint32_t>(k);
    }
}

size_t CueIndex::startsUpTo(uint32_t ms) const
{
    const size_t n = entries_.size();
    const size_t b = static_cast<size_t>(static_cast<uint64_t>(ms) >> bucketShift_); // the shift may be 32
    if (b + 1 >= buckets_.size())
        return n; // after the last bucket's start: every cue starts before
    // Every cue below buckets_[b] starts before ms, none from
    // buckets_[b + 1] on starts at or before it.
    const Entry* first = entries_.data() + buckets_[b];
    const Entry* last = entries_.data() + buckets_[b + 1];
    if (last - first <= 8) {
        while (first < last && first->start <= ms)
            ++first;
        return static_cast<size_t>(first - entries_.data());
    }
    return static_cast<size_t>(std::upper_bound(first, last, ms, [](uint32_t t, const Entry& e) { return t < e.start; })
                               - entries_.data());
}

void CueIndex::collectIn(size_t level, size_t node, uint32_t least, size_t k, std::vector<int32_t>* out) const
{
    // node is an entry of levels_[level]; its children are entries of the
    // level below (the cues themselves below level 0).
    const size_t first = node << kFanBits;
    if (level == 0) {
        const size_t last = std::min(first + 16, k);
        for (size_t i = first; i < last; ++i) {
            if (entries_[i].end >= least)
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
    const size_t n = entries_.size();
    const size_t k = n ? startsUpTo(ms) : 0;
    answer->later = k < n;
    answer->next = k < n ? static_cast<int32_t>(k) : -1;
    if (k == 0)
        return;
    // The cues that ended at or after the last start before ms bound the
    // span from below; those that still run are on screen and bound it
    // from above, as the next start does.
    const Entry& last = entries_[k - 1];
    // Most often the cue shown: its line's pointer is asked for now, while
    // the others are gathered.
    __builtin_prefetch(lines_->items + last.line);
    const uint32_t lastStart = last.start;
    std::vector<int32_t>& shown = answer->shown;
    collect(lastStart, k, &shown);
    uint32_t start = lastStart;
    uint32_t end = k < n ? entries_[k].start - 1 : UINT32_MAX;
    size_t kept = 0;
    for (const int32_t i : shown) {
        const uint32_t e = entries_[static_cast<size_t>(i)].end;
        if (e >= ms) {
            shown[kept++] = i;
            end = std::min(end, e);
        } else {
            start = std::max(start, e + 1);
        }
    }
    shown.resize(kept);
    if (shown.empty())
        return;
    answer->start = start;
    answer->end = end;
    // In file order.
    if (shown.size() > 1) {
        std::sort(shown.begin(), shown.end(), [this](int32_t a, int32_t b) {
            const Entry& x = entries_[static_cast<size_t>(a)];
            const Entry& y = entries_[static_cast<size_t>(b)];
            return x.line != y.line ? x.line < y.line : x.pos < y.pos;
        });
    }
}

subformat::Cue CueIndex::cue(int32_t i) const
{
    const Entry& e = entries_[static_cast<size_t>(i)];
    subformat::Cue cue;
    cue.start = e.start;
    cue.end = e.end;
    cue.line = e.line;
    cue.pos = e.pos;
    return cue;
}

size_t CueIndex::memoryUsed() const
{
    size_t bytes = entries_.capacity() * sizeof(Entry) + buckets_.capacity() * sizeof(uint32_t);
    for (const auto& level : levels_)
        bytes += level.capacity() * sizeof(uint32_t);
    return bytes;
}
