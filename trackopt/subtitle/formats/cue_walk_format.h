// The readers whose grammar is a cue walk: each yields every cue of the file
// with its times and where its text begins, and gives the cue's text back,
// and this base derives the rest from that walk, the same for all of them:
// the end time, the search step of a lookup and the SubRip conversion. The
// walk reads from the first line, because in these formats a cue's times
// depend on lines above it (a frame rate, a time resolution, the previous
// cue's end, the next cue's start).
#ifndef KORVEL_CUE_WALK_FORMAT_H
#define KORVEL_CUE_WALK_FORMAT_H

#include "subtitle/formats/subtitle_format.h"

#include <cstdint>
#include <vector>

namespace subformat {

class CueWalkFormat : public Format {
public:
    // Every cue of the file, in file order (each reader's own grammar).
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override = 0;
    // The cue's text as a lookup shows it: plain text, line breaks as "\n":
    // the SubRip text without its <i>, <b>, <u> (the format's own styles,
    // and those that files of most of these formats carry as written).
    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override;
    // The cue's text for a SubRip block: italics, bold and underline as
    // <i>, <b>, <u>, every other tag removed.
    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override = 0;

    // The largest cue end; cues that end at or before 0 count nothing.
    uint32_t endTime(const SubtitleLines& lines) const override;
    // The first cue in file order that the time does not pass over (a cue
    // that starts before 0 starts at 0 here, one that ends at or before 0
    // is passed over). `line` is only where the previous search stopped:
    // the walk starts from the first line either way, so any sequence of
    // lookups answers as a fresh track does.
    Step search(const SubtitleLines& lines, int32_t line, Rate rate, int64_t ms, bool breakTags) const override;
    // No cue is known from one line alone: no restart points, a step back
    // searches from the first line.
    bool cueTimes(const char* line, Rate* rate, uint32_t* start, uint32_t* end) const override;
    // The cues that touch the window in order of start time (cues with the
    // same start in file order), numbered from 1.
    void convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const override;
};

// How long the last cue of a format whose cues end where the next one
// begins stays on screen.
constexpr int64_t kLastCueMs = 5000;

// For walks whose cues may lack an end: each such cue ends where the next
// cue or clear mark in order of start time begins (the next in the file
// among those with the same start), the last one at a limit the file gives
// or kLastCueMs after its start. The walk's cues are held until finish(),
// which passes them on in file order.
class OpenEnds {
public:
    explicit OpenEnds(const CueSink& sink) : sink_(sink) {}
    // A cue, with its own end when hasEnd.
    void cue(int64_t start, bool hasEnd, int64_t end, int32_t line, int32_t pos);
    // A mark with no text that only ends an open cue before it.
    void clear(int64_t at);
    // Ends the open cues and passes every cue on; limit, when it lies after
    // an open last cue's start, ends that cue (the file's own duration).
    void finish(int64_t limit = INT64_MIN);

private:
    struct Entry {
        Cue cue;
        bool open;
        bool mark;
    };
    const CueSink& sink_;
    std::vector<Entry> entries_;
};

} // namespace subformat

#endif
