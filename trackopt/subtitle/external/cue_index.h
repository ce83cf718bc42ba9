// The cues of a loaded file ordered by start, for lookups that find what is
// on screen at a time whatever the order of the file: every cue that covers
// the time, and the span around it in which exactly those cues are on
// screen. Made once, in one walk over the lines with the format's reader,
// on the first lookup that needs it (16 bytes a cue and a table of 2); a
// lookup then costs a table step, a short scan and a descent through a
// small tree of the largest ends, never a pass over the file.
//
// The rules every format shares: a cue that ends at or before 0, or before
// it starts, is never on screen and is left out; one that starts before 0
// starts at 0; times are held as unsigned 32-bit milliseconds (the lookups'
// clock), later ones at its end. An end is the cue's last millisecond on
// screen, except where a later cue starts at that very time: there the cue
// hands over and ends a millisecond before. A cue without an end of its own
// lasts up to the next later start, the last one up to its given end.
#ifndef KORVEL_CUE_INDEX_H
#define KORVEL_CUE_INDEX_H

#include "subtitle/formats/subtitle_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SubtitleLines;

class CueIndex {
public:
    struct Answer {
        std::vector<int32_t> shown; // the covering cues, in file order
        bool later = false;         // some cue starts after the time
        int32_t next = -1;          // the first of them in start order
        uint32_t start = 0;         // the span in which exactly `shown` is
        uint32_t end = 0;           // on screen (when shown is not empty)
    };

    // One walk over the lines with the format's reader (the lines must stay
    // as they are while the index is used).
    void build(const SubtitleLines& lines, const subformat::Format& format);
    // The cues on screen at ms.
    void at(uint32_t ms, Answer* answer) const;
    // Where cue i's text is, for the reader's text calls.
    subformat::Cue cue(int32_t i) const;
    size_t size() const { return entries_.size(); }
    size_t memoryUsed() const;

private:
    // The cues below k whose end is at least `least`, in index order.
    void collect(uint32_t least, size_t k, std::vector<int32_t>* out) const;
    void collectIn(size_t level, size_t node, uint32_t least, size_t k, std::vector<int32_t>* out) const;
    // The number of cues that start at or before ms.
    size_t startsUpTo(uint32_t ms) const;

    // Per cue, in start order (file order among equal starts): one record,
    // so that a lookup that found its cue by start has the rest with it.
    struct Entry {
        uint32_t start;
        uint32_t end;
        int32_t line;
        int32_t pos;
    };
    std::vector<Entry> entries_;
    const SubtitleLines* lines_ = nullptr; // the lines the index was made from
    // levels_[l][j]: the largest end among the cues j * 16^(l+1) to
    // (j + 1) * 16^(l+1) - 1; the last level has at most 16 entries.
    static const int kFanBits = 4;
    std::vector<std::vector<uint32_t>> levels_;
    // buckets_[b]: the number of cues that start before b << bucketShift_,
    // about one bucket for two cues, so that the cues starting near a time
    // are found without a search through them all.
    std::vector<uint32_t> buckets_;
    int bucketShift_ = 0;
};

#endif
