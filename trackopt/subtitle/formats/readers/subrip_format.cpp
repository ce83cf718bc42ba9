// SubRip: a timing line "h:m:s,f --> h:m:s,f" (a comma or a dot before each
// fraction, either on either side), usually after a counter line, then the
// cue's text lines. The text ends at the next timing line (and the counter
// line right before it), and at a line that is empty once its white space
// is trimmed when what follows is such a counter or timing line, or
// nothing: an empty line in the middle of a dialogue does not end it. The
// fraction counts as milliseconds as written; a time whose hours carry a
// minus sign lies before 0.
#include "subtitle/formats/subtitle_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"

#include <cstring>

namespace subformat {

const char* const kSubRipTiming = "%d:%d:%d%1[,.]%d --> %d:%d:%d%1[,.]%d";

namespace {

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isMark(char c)
{
    return c == ',' || c == '.';
}

// The timing line as nearly every file writes it, "hh:mm:ss,fff -->
// hh:mm:ss,fff" (a comma or a dot before each fraction), read in
// straight-line code: the values the matcher gives for it. Each test stops
// at the first character that fails, so nothing past the line's terminator
// is read.
bool canonicalTiming(const char* line, int32_t* v)
{
    const auto digit = [line](int at) { return isDigit(line[at]); };
    const auto number = [line](int at, int digits) {
        int32_t value = 0;
        for (int k = 0; k < digits; ++k)
            value = value * 10 + (line[at + k] - '0');
        return value;
    };
    if (!(digit(0) && digit(1) && line[2] == ':' && digit(3) && digit(4) && line[5] == ':' && digit(6) && digit(7)
          && isMark(line[8]) && digit(9) && digit(10) && digit(11) && line[12] == ' ' && line[13] == '-'
          && line[14] == '-' && line[15] == '>' && line[16] == ' ' && digit(17) && digit(18) && line[19] == ':'
          && digit(20) && digit(21) && line[22] == ':' && digit(23) && digit(24) && isMark(line[25]) && digit(26)
          && digit(27) && digit(28) && !digit(29)))
        return false;
    v[0] = number(0, 2);
    v[1] = number(3, 2);
    v[2] = number(6, 2);
    v[3] = number(9, 3);
    v[4] = number(17, 2);
    v[5] = number(20, 2);
    v[6] = number(23, 2);
    v[7] = number(26, 3);
    return true;
}

// The same layout with numbers of any width up to 9 digits (hours past
// 99, fractions of one or two digits): the values the matcher gives. False
// for any other line, which the matcher then reads.
bool plainTiming(const char* p, int32_t* v)
{
    for (int i = 0; i < 8; ++i) {
        // Ten digits are read to tell a number too wide: 64 bits hold them.
        int64_t value = 0;
        int digits = 0;
        while (isDigit(*p) && digits < 10) {
            value = value * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 9)
            return false;
        v[i] = static_cast<int32_t>(value);
        if (i == 7)
            return true; // the line may go on after the pattern
        if (i == 2 || i == 6) {
            if (!isMark(*p++))
                return false;
        } else if (i == 3) {
            if (p[0] != ' ' || p[1] != '-' || p[2] != '-' || p[3] != '>' || p[4] != ' ')
                return false;
            p += 5;
        } else if (*p++ != ':') {
            return false;
        }
    }
    return false;
}

// A timing line, with its times; false for any other line.
bool readTiming(const char* line, grammar::CueTimes* times)
{
    // An empty line, or a first character past the blanks and controls that
    // is no sign or digit (every text line, nearly): no timing line.
    const char* p = line;
    while (isSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (!isDigit(*p))
        return false;
    // The hours run into the ":" that must follow them at once: a counter
    // line (a number alone) is told here, without the matcher.
    while (isDigit(*p))
        ++p;
    if (*p != ':')
        return false;
    int32_t v[8];
    bool startNegative = false, endNegative = false;
    if (!canonicalTiming(line, v) && !plainTiming(line, v)) {
        linescan::Text mark1, mark2;
        if (linescan::scan(line, kSubRipTiming, &v[0], &v[1], &v[2], &mark1, &v[3], &v[4], &v[5], &v[6], &mark2, &v[7])
            != 10)
            return false;
        startNegative = grammar::minusAt(line);
        const char* arrow = std::strstr(line, "-->");
        endNegative = arrow && grammar::minusAt(arrow + 3);
    }
    times->start = grammar::signedClock(startNegative, v[0], v[1], v[2], static_cast<int64_t>(v[3]) * 1);
    times->end = grammar::signedClock(endNegative, v[4], v[5], v[6], static_cast<int64_t>(v[7]) * 1);
    return true;
}

// Empty once its white space is trimmed.
bool isBlank(const char* line)
{
    while (isSpace(*line))
        ++line;
    return *line == 0;
}

// Digits only, white space around them aside.
bool isCounter(const char* line)
{
    while (isSpace(*line))
        ++line;
    if (!isDigit(*line))
        return false;
    while (isDigit(*line))
        ++line;
    while (isSpace(*line))
        ++line;
    return *line == 0;
}

// Whether a cue begins at line i: a timing line, or a counter line right
// before one; *timing is then the timing line and *times its times.
bool cueBeginsAt(const SubtitleLines& lines, int32_t i, int32_t* timing, grammar::CueTimes* times)
{
    const char* line = lines.at(i);
    if (readTiming(line, times)) {
        *timing = i;
        return true;
    }
    if (i + 1 < lines.count && isCounter(line) && readTiming(lines.at(i + 1), times)) {
        *timing = i + 1;
        return true;
    }
    return false;
}

// The line after the last text line of a cue whose text begins at `from`:
// the next cue's counter or timing line, or an empty line followed by one
// (or by nothing but empty lines). *timing is the next cue's timing line
// (with *times), or -1 when no cue follows.
int32_t textEnd(const SubtitleLines& lines, int32_t from, int32_t* timing, grammar::CueTimes* times)
{
    *timing = -1;
    int32_t i = from;
    while (i < lines.count) {
        const char* line = lines.at(i);
        if (isBlank(line)) {
            int32_t next = i + 1;
            while (next < lines.count && isBlank(lines.at(next)))
                ++next;
            if (next >= lines.count || cueBeginsAt(lines, next, timing, times))
                return i;
            i = next; // the dialogue goes on after the empty lines
            continue;
        }
        // A first character that is no sign or digit begins neither a
        // counter nor a timing line: text, told without a call.
        const char c = *line;
        if ((isDigit(c) || c == '+' || c == '-' || isSpace(c)) && cueBeginsAt(lines, i, timing, times))
            return i;
        ++i;
    }
    return i;
}

// Appends the non-empty text lines of the cue, "\n" between them; `line`
// turns each into what is kept (an empty result drops the line).
template <typename Keep>
QByteArray joinText(const SubtitleLines& lines, const Cue& cue, Keep keep)
{
    QByteArray text;
    int32_t timing;
    grammar::CueTimes times;
    const int32_t end = textEnd(lines, cue.line, &timing, &times);
    bool first = true;
    for (int32_t i = cue.line; i < end; ++i) {
        const char* line = lines.at(i);
        if (isBlank(line))
            continue;
        const char* kept = keep(line);
        if (!*kept)
            continue;
        if (!first)
            text += '\n';
        text += kept;
        first = false;
    }
    return text;
}

class SubRipFormat final : public Format {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        // The first timing line; after it, each text's end names the next
        // one, read once.
        grammar::CueTimes times;
        int32_t timing = 0;
        while (timing < lines.count && !readTiming(lines.at(timing), &times))
            ++timing;
        while (timing >= 0 && timing < lines.count) {
            Cue cue;
            cue.start = times.start;
            cue.end = times.end;
            cue.line = timing + 1;
            if (!sink(cue))
                return true;
            textEnd(lines, timing + 1, &timing, &times);
        }
        return true;
    }

    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override
    {
        // Shown as written, tags included.
        return joinText(lines, cue, [](const char* line) { return line; });
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        // Override blocks at the start of a line ("{\an8}") are for
        // renderers of other formats: removed, the text after them kept.
        return joinText(lines, cue, [](const char* line) {
            while (*line == '{') {
                const char* close = std::strchr(line, '}');
                if (!close)
                    break;
                line = close + 1;
            }
            return line;
        });
    }
};

} // namespace

const Format& subRip()
{
    static const SubRipFormat format;
    return format;
}

} // namespace subformat
