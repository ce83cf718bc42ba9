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
// first step back, in one pass; found through a table by time.
#ifndef KORVEL_LOOKUP_RESTART_INDEX_H
#define KORVEL_LOOKUP_RESTART_INDEX_H

#include "subtitle/formats/subtitle_format.h"

#include <cstdint>
#include <vector>

struct SubtitleLines;

class LookupRestartIndex {
public:
    // One pass over the lines with the format's cue grammar.
    void build(const SubtitleLines& lines, const subformat::Format& format);
    bool built() const { return built_; }
    // Where a search for time ms in `lines` (the lines the index was made
    // from) can start, and the frame rate there.
    void restartFor(const SubtitleLines& lines, int64_t ms, int32_t* line, subformat::Rate* rate) const;

private:
    // One point per cue line. Its key is the earliest time the point serves:
    // max(largest cue end above + 1, largest cue start above), so that the
    // keys grow from point to point and a search for ms may start at the
    // last point whose key is at most ms. A key is at most 2^32 (33 bits)
    // and a line below 2^31, so each point is one number, key above line:
    // the numbers grow as the keys do, and a block of them is two cache
    // lines read at once.
    static const int kLineBits = 31;
    static const size_t kBlock = 16; // points per entry of the top level
    // Every kBlock-th point, and the text of its line when the index was
    // made: a small array the cache keeps, which tells where the block's
    // line pointers and text lie, so that a lookup asks for them and for
    // the block's points all at once and waits for memory once, not twice
    // (the points first, then the line they name). The text is only ever
    // a hint to the cache, never read through.
    struct Block {
        uint64_t point;
        const char* text;
    };
    std::vector<uint64_t> points_;
    std::vector<Block> top_;
    // The top level by time: entry b counts the blocks whose first key is
    // at most b << bucketShift_, so the block for ms lies between the counts
    // of its bucket and the next one, most often one or two blocks apart,
    // found without a search through the whole top level. About one bucket
    // a block.
    std::vector<uint32_t> buckets_;
    int bucketShift_ = 0;
    std::vector<int32_t> pointRates_; // per point, an index into rates_; empty when
                                      // one rate holds throughout
    std::vector<subformat::Rate> rates_; // the frame rates met, in file order
    bool built_ = false;
};

#endif
