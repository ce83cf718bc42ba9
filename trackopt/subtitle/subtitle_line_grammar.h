// The cue lines of the three read formats, written once and shared by the
// end-time scans, the lookup and the SubRip conversion. Each reader answers
// what a line is and the raw 32-bit values it holds; what a cue's times mean
// for an operation (unsigned in lookups, signed in conversions) and how its
// text is assembled stays with the operation.
#ifndef KORVEL_SUBTITLE_LINE_GRAMMAR_H
#define KORVEL_SUBTITLE_LINE_GRAMMAR_H

#include "subtitle/line_scan.h"

#include <QByteArray>

#include <cstdint>

namespace grammar {

// Timing-line patterns of SubRip, with a comma or a dot before the fraction.
extern const char* const kSubRipCommaTiming; // "%d:%d:%d,%d --> %d:%d:%d,%d"
extern const char* const kSubRipDotTiming;   // "%d:%d:%d.%d --> %d:%d:%d.%d"

// 32-bit signed arithmetic as the file formats define it, wrapping instead
// of overflowing.
int32_t add32(int32_t a, int32_t b);
int32_t mul32(int32_t a, int32_t b);
// ((h * 60 + m) * 60 + s) * 1000 + fraction * fractionUnit
int32_t clockTime(int32_t h, int32_t m, int32_t s, int32_t fraction, int32_t fractionUnit);

struct CueTimes {
    int32_t start = 0;
    int32_t end = 0;
};

// SubRip: a timing line gives 8 conversions with the pattern; the fraction
// counts as milliseconds as written.
bool readSubRipTiming(const char* line, const char* pattern, CueTimes* times);

// MicroDVD: "{start}{}text" or "{start}{end}text" with a non-empty text. A
// line whose start frame is 1 sets the frame duration from its text (frames
// per second) and is never a cue.
struct MicroDvdCue {
    int32_t startFrame = 0;
    int32_t endFrame = -1; // -1 when the line has no end frame
    bool hasEndFrame = false;
    linescan::Text text;
};
enum class MicroDvdLine { Other, FrameRate, Cue };
// Reads one line; a frame-rate line with a positive rate updates
// *frameDuration (whole milliseconds per frame).
MicroDvdLine readMicroDvdLine(const char* line, int32_t* frameDuration, MicroDvdCue* cue);
// The cue's text with "|" as line breaks.
QByteArray microDvdText(const linescan::Text& text);

// Sub Station Alpha: "Dialogue: Marked-or-Layer,start,end,rest" with times
// h:mm:ss.cc (hundredths as written).
struct SsaDialogue {
    CueTimes times;
    linescan::Text rest; // Style, Name, MarginL, MarginR, MarginV, Effect, Text
};
enum class SsaLine { Other, TimesOnly, Cue };
// TimesOnly: both times were read but no rest follows the end time's comma
// (it counts for the end time, it is no cue).
SsaLine readSsaDialogue(const char* line, SsaDialogue* dialogue);
// A dialogue's rest with its markup handled: "\N" becomes a line break,
// "{\r}" a carriage return, and everything from the first "{" to the last
// "}" is removed.
QByteArray ssaCleanRest(const linescan::Text& rest);
// Where the text starts in a cleaned rest: after its sixth comma, or -1 when
// it has fewer (the text is then empty).
int ssaTextStart(const QByteArray& cleanedRest);

} // namespace grammar

#endif
