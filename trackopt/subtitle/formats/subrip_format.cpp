// SubRip: "h:m:s,f --> h:m:s,f" timing lines (or the dot form), each
// followed by its text lines up to the first empty line. The fraction counts
// as milliseconds as written.
#include "subtitle/formats/subtitle_format.h"
#include "subtitle/formats/cue_search.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/external/srt_block_writer.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/subtitle_time.h"

#include <cstring>

namespace subformat {

const char* const kSubRipCommaTiming = "%d:%d:%d,%d --> %d:%d:%d,%d";
const char* const kSubRipDotTiming = "%d:%d:%d.%d --> %d:%d:%d.%d";

namespace {

// The timing line as nearly every file writes it, "d:d:d,d --> d:d:d,d"
// (each number of 1 to 9 digits, no sign, one space around the arrow, the
// fraction after "," or "." as the pattern says), read straight into v: the
// values the matcher gives for such a line, at a fraction of its cost.
enum class Canonical {
    Timing,   // read into v
    NoTiming, // the matcher would stop short too: a number right at a field
              // start runs into a character other than the ":" or fraction
              // that must follow it (a cue number line, nearly always)
    Unsure    // any other line, which the matcher then reads
};

Canonical canonicalTiming(const char* line, const char* pattern, int32_t* v)
{
    char fraction;
    if (pattern == kSubRipCommaTiming)
        fraction = ',';
    else if (pattern == kSubRipDotTiming)
        fraction = '.';
    else
        return Canonical::Unsure;
    // The layout of nearly every line, "hh:mm:ss,fff --> hh:mm:ss,fff",
    // read in straight-line code; the general reading below gives the same
    // values for it. Each test stops at the first character that fails, so
    // nothing past the line's terminator is read.
    const auto digit = [line](int at) { return static_cast<unsigned>(line[at] - '0') <= 9; };
    const auto number = [line](int at, int digits) {
        int32_t value = 0;
        for (int k = 0; k < digits; ++k)
            value = value * 10 + (line[at + k] - '0');
        return value;
    };
    if (digit(0) && digit(1) && line[2] == ':' && digit(3) && digit(4) && line[5] == ':' && digit(6) && digit(7)
        && line[8] == fraction && digit(9) && digit(10) && digit(11) && line[12] == ' ' && line[13] == '-'
        && line[14] == '-' && line[15] == '>' && line[16] == ' ' && digit(17) && digit(18) && line[19] == ':'
        && digit(20) && digit(21) && line[22] == ':' && digit(23) && digit(24) && line[25] == fraction
        && digit(26) && digit(27) && digit(28) && !digit(29)) {
        v[0] = number(0, 2);
        v[1] = number(3, 2);
        v[2] = number(6, 2);
        v[3] = number(9, 3);
        v[4] = number(17, 2);
        v[5] = number(20, 2);
        v[6] = number(23, 2);
        v[7] = number(26, 3);
        return Canonical::Timing;
    }
    const char* p = line;
    const char separators[8] = {':', ':', fraction, ' ', ':', ':', fraction, 0};
    for (int i = 0; i < 8; ++i) {
        int64_t value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 10) {
            value = value * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0)
            return Canonical::Unsure;
        if (digits > 9) {
            // Ten digits or more: the matcher's rules for large numbers,
            // unless the literal after the number fails anyway (the matcher
            // takes every digit, then needs that literal exactly).
            while (*p >= '0' && *p <= '9')
                ++p;
            return i != 3 && i != 7 && *p != separators[i] ? Canonical::NoTiming : Canonical::Unsure;
        }
        v[i] = static_cast<int32_t>(value);
        if (i == 7)
            return Canonical::Timing; // the line may go on after the pattern
        if (*p != separators[i])
            // The matcher, too, has read every digit here and compares the
            // next character with a literal, except for the blank before the
            // arrow (any run of white space, none included).
            return i != 3 ? Canonical::NoTiming : Canonical::Unsure;
        ++p;
        if (i == 3) {
            if (p[0] != '-' || p[1] != '-' || p[2] != '>' || p[3] != ' ')
                return Canonical::Unsure;
            p += 4;
        }
    }
    return Canonical::Unsure;
}

// A timing line gives 8 conversions with the pattern; readTiming below
// tells most other lines at their first character, without a call.
__attribute__((noinline)) bool readTimingAt(const char* line, const char* pattern, grammar::CueTimes* times)
{
    // Both patterns start with %d: a line whose first character after white
    // space is no sign or digit (every text line, nearly) gives no
    // conversion, and is told so without running the matcher.
    const char* p = line;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if ((*p < '0' || *p > '9') && pattern[0] == '%' && pattern[1] == 'd')
        return false;
    int32_t v[8];
    switch (canonicalTiming(line, pattern, v)) {
    case Canonical::Timing:
        break;
    case Canonical::NoTiming:
        return false;
    case Canonical::Unsure:
        if (linescan::scan(line, pattern, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            return false;
        break;
    }
    times->start = grammar::clockTime(v[0], v[1], v[2], v[3], 1);
    times->end = grammar::clockTime(v[4], v[5], v[6], v[7], 1);
    return true;
}

inline bool readTiming(const char* line, const char* pattern, grammar::CueTimes* times)
{
    // An empty line, or a first character past the blanks and controls that
    // is no sign or digit: no conversion for a pattern that starts with %d.
    const unsigned char c = static_cast<unsigned char>(*line);
    if ((c == 0 || (c > ' ' && (c < '0' || c > '9') && c != '+' && c != '-')) && pattern[0] == '%'
        && pattern[1] == 'd')
        return false;
    return readTimingAt(line, pattern, times);
}

} // namespace

uint32_t SubRipFormat::endTime(const SubtitleLines& lines) const
{
    uint32_t latest = 0;
    grammar::CueTimes times;
    for (int32_t i = 0; i < lines.count; ++i) {
        if (readTiming(lines.at(i), pattern_, &times) && static_cast<uint32_t>(times.end) > latest)
            latest = static_cast<uint32_t>(times.end);
    }
    return latest;
}

bool SubRipFormat::cueTimes(const char* line, Rate*, uint32_t* start, uint32_t* end) const
{
    grammar::CueTimes times;
    if (!readTiming(line, pattern_, &times))
        return false;
    *start = static_cast<uint32_t>(times.start);
    *end = static_cast<uint32_t>(times.end);
    return true;
}

Step SubRipFormat::search(const SubtitleLines& lines, int32_t line, Rate rate, int64_t ms, bool breakTags) const
{
    Step step;
    step.rate = rate;
    const auto cueAt = [this](const char* text, uint32_t* start, uint32_t* end) {
        return cueTimes(text, nullptr, start, end);
    };
    if (firstCueNotPassed(lines, line, ms, cueAt, &step) != Step::Found)
        return step;
    // The text: the lines up to the first empty one (which is read), joined
    // by line breaks.
    int32_t i = step.next;
    bool first = true;
    // A timing line inside the text (no empty line before it) is text here,
    // and the cue of its own that a search from the first line meets: the
    // next search resumes on it, not after the text.
    int32_t timingInText = -1;
    grammar::CueTimes inner;
    while (i < lines.count) {
        const char* textLine = lines.at(i++);
        if (!*textLine)
            break;
        if (timingInText < 0 && readTiming(textLine, pattern_, &inner))
            timingInText = i - 1;
        if (!first)
            step.text += '\n';
        step.text += textLine;
        first = false;
        if (breakTags)
            step.text.replace("[br]", "\n");
    }
    step.next = timingInText >= 0 ? timingInText + 1 : i;
    return step;
}

void SubRipFormat::convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const
{
    grammar::CueTimes times;
    int number = 0;
    int64_t previousEnd = 0;
    bool copying = false;
    for (int32_t i = 0; i < lines.count; ++i) {
        const char* line = lines.at(i);
        // The text of the block just written: every line up to the first
        // empty one, except override lines that start with "{".
        if (copying) {
            if (!*line) {
                out.write("\n", 1);
                copying = false;
            } else if (line[0] != '{') {
                out.write(line, std::strlen(line));
                out.write("\n", 1);
            }
        }
        // Every line may also start a block, so a timing line right after
        // a text line is both copied and a block of its own.
        if (!readTiming(line, pattern_, &times))
            continue;
        copying = false;
        const int64_t start = subtime::add(times.start, w.delayMs);
        const int64_t end = subtime::add(times.end, w.delayMs);
        int64_t blockStart, blockEnd;
        // A cue after the window is passed over; later ones may still fit.
        if (placeInWindow(start, end, w, &blockStart, &blockEnd) != Placement::Inside)
            continue;
        // Numbering starts again when a block ends before the one before.
        number = number > 0 && blockEnd < previousEnd ? 1 : number + 1;
        previousEnd = blockEnd;
        out.beginBlock(number, blockStart, blockEnd);
        copying = true;
    }
}

} // namespace subformat
