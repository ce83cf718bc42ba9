// One reader per external subtitle format. A reader knows its cue grammar
// and nothing else: it walks every cue of a file in file order (times,
// where its text begins) and gives a cue's text as a lookup shows it and as
// a SubRip block carries it. Everything done with the cues (the end time,
// lookups in any order, the SubRip conversion in start order) is shared
// code over that walk (subtitle/external/), the same for every format.
#ifndef KORVEL_SUBTITLE_FORMAT_H
#define KORVEL_SUBTITLE_FORMAT_H

#include <QByteArray>

#include <cstdint>
#include <functional>

struct SubtitleLines;

namespace subformat {

// The frame rate in force at a line (MicroDVD): frames per second as the
// last frame-rate line above set it, 23.976 before the first one (and in a
// file without one).
struct Rate {
    static constexpr double kDefaultFps = 23.976;
    double fps = kDefaultFps;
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
// A cue without an end of its own (`open`) lasts on from its start: lookups
// show it up to `end`, the end time of the file counts its start, and a
// conversion ends it with the window.
struct Cue {
    int64_t start = 0;
    int64_t end = 0;
    int32_t line = 0;
    int32_t pos = 0;
    bool open = false;
};
// Called for every cue in file order; returning false stops the walk.
using CueSink = std::function<bool(const Cue&)>;

class Format {
public:
    virtual ~Format() = default;
    // Every cue of the file in file order; true (a reader has its walk).
    virtual bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const = 0;
    // A cue's text as a lookup shows it, lines separated by "\n".
    virtual QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const = 0;
    // The same text as a SubRip block carries it (the format's tags turned
    // into SubRip's <i>, <b>, <u> or removed), lines separated by "\n".
    virtual QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const = 0;
};

// The reader of a file type code; null for a format without one.
const Format* formatFor(int fileType);

// The readers themselves, for the track's per-format members. SubRip reads
// its comma and dot codes alike (either mark on either side of a timing
// line).
const Format& microDvd();
const Format& subRip();
const Format& subStationAlpha();
// The further readers, one file each.
const Format& tmPlayer(); // h:m:s:text lines
const Format& sami();
const Format& subViewer2();
const Format& mpl2(); // [start][end] lines, or SubViewer 1 laid out so
const Format& aqTitle();
const Format& pjs();
const Format& mpSub();
const Format& jacoSub();
const Format& realText();
const Format& subViewer1();
const Format& webVtt();

// The SubRip timing line: a comma or a dot before each fraction (the
// marks are the fourth and the ninth of its ten conversions).
extern const char* const kSubRipTiming; // "%d:%d:%d%1[,.]%d --> %d:%d:%d%1[,.]%d"

// The text with every override block ("{" to the next "}") removed (a "{"
// without a later "}" stays): the Sub Station Alpha text rule, and the way
// lookups tell apart texts that only their markup sets apart.
QByteArray withoutOverrideBlocks(const QByteArray& text);

} // namespace subformat

#endif
