// One reader per external subtitle format. Each format owns its cue grammar
// and everything done with it: the end-time scan, the search step of a
// lookup, the restart-point scan and the SubRip conversion loop. The track
// object picks the format's entry once by its file type code; the scans
// take the line to start at and say where they stopped, so no stage depends
// on where another one left a shared cursor.
#ifndef KORVEL_SUBTITLE_FORMAT_H
#define KORVEL_SUBTITLE_FORMAT_H

#include <QByteArray>

#include <cstdint>
#include <functional>

struct SubtitleLines;
class SrtBlockWriter;

namespace subformat {

// The frame rate in force at a line (MicroDVD; the other formats carry it
// untouched): frames per second as the last frame-rate line above set it,
// 23.976 before the first one (and in a file without one).
struct Rate {
    static constexpr double kDefaultFps = 23.976;
    double fps = kDefaultFps;
};

// What a lookup's search found, reading from its start line on.
struct Step {
    enum Outcome {
        Found,       // a cue covers the time: start, end and text are set
        StartsLater, // the first cue not passed starts after the time (start set)
        Exhausted,   // the lines ran out
    } outcome = Exhausted;
    uint32_t start = 0;
    uint32_t end = 0;
    QByteArray text;
    int32_t next = 0; // the line after the last one read
    Rate rate;        // in force at `next`
};

// A SubRip conversion's window on the delayed time line and the delay.
struct Window {
    int64_t from = 0;
    int64_t to = 0;
    int64_t delayMs = 0;
};

// Where a cue (delayed times) stands against a conversion's window, and its
// block times when it is inside: from the window's beginning on, never past
// its end; a cue that ends at the window's beginning takes no block.
enum class Placement { AfterWindow, Outside, Inside };
Placement placeInWindow(int64_t start, int64_t end, const Window& w, int64_t* blockStart, int64_t* blockEnd);

// One cue as a reader finds it, wherever it stands in the file: its times
// in milliseconds on the file's own time line as the format defines them
// (signed: a file may hold times before 0), the line its text begins on and
// the byte in that line where the text begins (0 for formats whose text
// starts a line of its own). The reader's text calls take the cue back.
struct Cue {
    int64_t start = 0;
    int64_t end = 0;
    int32_t line = 0;
    int32_t pos = 0;
};
// Called for every cue in file order; returning false stops the walk.
using CueSink = std::function<bool(const Cue&)>;

class Format {
public:
    virtual ~Format() = default;
    // Every cue of the file in file order, for lookups and conversions that
    // do not depend on the file's order. False when this reader has no cue
    // walk (nothing is called).
    virtual bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const
    {
        (void)lines;
        (void)sink;
        return false;
    }
    // A cue's text as a lookup shows it, and as a SubRip block carries it
    // (the format's tags turned into SubRip's <i>, <b>, <u> or removed).
    virtual QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const
    {
        (void)lines;
        (void)cue;
        return {};
    }
    virtual QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const
    {
        (void)lines;
        (void)cue;
        return {};
    }
    // The largest cue end over every line, as an unsigned millisecond count.
    virtual uint32_t endTime(const SubtitleLines& lines) const = 0;
    // A lookup's search for time ms from `line`, with `rate` in force there.
    // breakTags turns "[br]" into line breaks (SubRip only).
    virtual Step search(const SubtitleLines& lines, int32_t line, Rate rate, int64_t ms, bool breakTags) const = 0;
    // For the restart points: the end and start (unsigned ms, as lookups
    // compare them) of the cue on one line, or false when it holds none. A
    // frame-rate line updates *rate.
    virtual bool cueTimes(const char* line, Rate* rate, uint32_t* start, uint32_t* end) const = 0;
    // Writes the cues that touch the window as SubRip blocks.
    virtual void convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const = 0;
};

// The reader of a file type code; null for a format without one.
const Format* formatFor(int fileType);

// The readers themselves, for the track's per-format members.
const Format& microDvd();
const Format& subStationAlpha();
// The cue-walk readers (cue_walk_format.h), one file each.
const Format& tmPlayer();   // h:m:s:text lines
const Format& sami();
const Format& subViewer2();
const Format& mpl2();       // [start][end] lines, or SubViewer 1 laid out so
const Format& aqTitle();
const Format& pjs();
const Format& mpSub();
const Format& jacoSub();
const Format& realText();
const Format& subViewer1();
const Format& webVtt();
// SubRip with a timing-line pattern (the comma and the dot forms are the
// file types' own; any other pattern is read the same way).
class SubRipFormat final : public Format {
public:
    explicit SubRipFormat(const char* timingPattern) : pattern_(timingPattern) {}
    uint32_t endTime(const SubtitleLines& lines) const override;
    Step search(const SubtitleLines& lines, int32_t line, Rate rate, int64_t ms, bool breakTags) const override;
    bool cueTimes(const char* line, Rate* rate, uint32_t* start, uint32_t* end) const override;
    void convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const override;

private:
    const char* pattern_;
};
extern const char* const kSubRipCommaTiming; // "%d:%d:%d,%d --> %d:%d:%d,%d"
extern const char* const kSubRipDotTiming;   // "%d:%d:%d.%d --> %d:%d:%d.%d"

} // namespace subformat

#endif
