// Restart points for lookups that jump in time, back or far forward. A
// search from the first line passes over every cue that ends before the
// query time, until a cue that covers it or starts after it; so it may as
// well start at the last of these points above which every cue both ended
// before the time and started at or before it (a cue whose end is before
// its start, a typo in a timing line, stops the search too). Each point
// keeps the largest cue end and start above it and the frame rate in force
// there, so a search from it gives the very answer a search from the first
// line gives, without reading the lines above it again. A point sits on
// every cue line, so a jump reads only the cue it lands on. Built on the
// first step back, in one pass; found by binary search.
#ifndef KORVEL_LOOKUP_RESTART_INDEX_H
#define KORVEL_LOOKUP_RESTART_INDEX_H

#include "subtitle/subtitle_format.h"

#include <cstdint>
#include <vector>

struct SubtitleLines;

class LookupRestartIndex {
public:
    // One pass over the lines with the format's cue grammar.
    void build(const SubtitleLines& lines, const subformat::Format& format);
    bool built() const { return built_; }
    // Where a search for time ms can start, and the frame rate there.
    void restartFor(int64_t ms, int32_t* line, subformat::Rate* rate) const;

private:
    // One point per cue line. Its key is the earliest time the point serves:
    // max(largest cue end above + 1, largest cue start above), so that the
    // keys grow from point to point and a search for ms may start at the
    // last point whose key is at most ms. The keys are kept apart from the
    // rest, so that a block of them is a few cache lines read at once.
    struct Point {
        int32_t line;
        int32_t rate;     // index into rates_
        const char* text; // the line's text when the index was made: only
                          // ever a hint to the cache, never read through
    };
    static const size_t kBlock = 16; // points per entry of the top level
    std::vector<int64_t> keys_;
    std::vector<Point> points_;
    std::vector<int64_t> top_; // every kBlock-th key: a small array the cache keeps
    std::vector<subformat::Rate> rates_; // the frame rates met, in file order
    bool built_ = false;
};

#endif
