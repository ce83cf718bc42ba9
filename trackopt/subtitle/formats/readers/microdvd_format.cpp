// MicroDVD: "{start}{end}text" or "{start}{}text" lines with frame numbers.
// A line at frame 0 or 1 whose text is a rate of more than 3 and less than
// 100 frames per second ("{1}{1}25", "{0}{0}25.0") sets the rate for every
// line after it (23.976 frames per second before the first one, the rate
// most such files are made for); so does a line at frame 1 with any
// positive rate. "|" in a text is a line break; control codes "{x:...}"
// (one letter and a colon: y style, c colour, f font, s size, P position,
// ...) are markup, never shown; lower-case ones hold for their line,
// upper-case ones for the whole cue.
#include "subtitle/formats/subtitle_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/subtitle_time.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace subformat {

namespace {

struct Line {
    int32_t startFrame = 0;
    int32_t endFrame = -1; // -1 when the line has no end frame
    bool hasEndFrame = false;
    linescan::Text text;
};

enum class Kind { Other, FrameRate, Cue };

// The frames per second at the start of a frame-rate line's text, read by
// strtod in the C locale whatever locale the host has set; 0 when the text
// does not start with a number. Frame-rate lines are rare, so the text is
// copied to end the number where the text ends.
double leadingNumber(const linescan::Text& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray copy(text.data, static_cast<int>(text.size));
    return strtod_l(copy.constData(), nullptr, cLocale);
}

// "{%d}{}%[^\r\n]" (no end frame) or "{%d}{%d}%[^\r\n]", with a non-empty
// text. A frame-rate line updates *rate.
Kind readLine(const char* line, Rate* rate, Line* out)
{
    // Every cue line starts so; other lines are told at once.
    if (line[0] != '{')
        return Kind::Other;
    Line c;
    if (linescan::scan(line, "{%d}{}%[^\r\n]", &c.startFrame, &c.text) == 2) {
        c.hasEndFrame = false;
        c.endFrame = -1;
    } else if (linescan::scan(line, "{%d}{%d}%[^\r\n]", &c.startFrame, &c.endFrame, &c.text) == 3) {
        c.hasEndFrame = true;
    } else {
        return Kind::Other;
    }
    if (c.startFrame == 0 || c.startFrame == 1) {
        const double fps = leadingNumber(c.text);
        if ((fps > 3 && fps < 100) || (c.startFrame == 1 && fps > 0)) {
            rate->fps = fps;
            return Kind::FrameRate;
        }
    }
    *out = c;
    return Kind::Cue;
}

// A frame's time in whole milliseconds: trunc(frame * 1000 / fps) in double
// precision (multiplied first, one rounding in the division), so that times
// do not drift as they would with a frame duration cut to whole
// milliseconds.
int64_t frameTime(int32_t frame, const Rate& rate)
{
    return subtime::truncate(std::trunc(static_cast<double>(frame) * 1000.0 / rate.fps));
}

// A control code at p: "{", one letter, ":", up to the next "}". Its letter
// and value, and the character after it.
bool controlCode(const char* p, const char* end, char* letter, const char** value, const char** after)
{
    if (end - p < 4 || p[0] != '{' || p[2] != ':' || !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')))
        return false;
    for (const char* q = p + 3; q < end; ++q) {
        if (*q == '}') {
            *letter = p[1];
            *value = p + 3;
            *after = q + 1;
            return true;
        }
    }
    return false;
}

// Styles of a "y" code value: i, b, u (s, strike-through, has no SubRip tag).
struct Style {
    bool italic = false, bold = false, underline = false;
    void add(const char* value, const char* end)
    {
        for (const char* q = value; q < end && *q != '}'; ++q) {
            const char c = static_cast<char>(*q | 0x20);
            italic |= c == 'i';
            bold |= c == 'b';
            underline |= c == 'u';
        }
    }
    Style with(const Style& o) const
    {
        Style s;
        s.italic = italic || o.italic;
        s.bold = bold || o.bold;
        s.underline = underline || o.underline;
        return s;
    }
};

// The cue's text: each "|"-separated line without its control codes, the
// styles of its "y"/"Y" codes (with SubRip tags when `tags` is set).
QByteArray cueText(const linescan::Text& raw, bool tags)
{
    const char* p = raw.data;
    const char* end = raw.data + raw.size;
    QByteArray out;
    Style cueStyle; // upper-case codes: the whole cue
    bool firstLine = true;
    while (true) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '|')
            ++lineEnd;
        Style lineStyle;
        QByteArray text;
        for (const char* q = p; q < lineEnd;) {
            char letter;
            const char* value;
            const char* after;
            if (*q == '{' && controlCode(q, lineEnd, &letter, &value, &after)) {
                if (letter == 'y')
                    lineStyle.add(value, after);
                else if (letter == 'Y')
                    cueStyle.add(value, after);
                q = after;
                continue;
            }
            text += *q++;
        }
        if (!firstLine)
            out += '\n';
        firstLine = false;
        const Style s = lineStyle.with(cueStyle);
        if (tags && !text.isEmpty()) {
            out += QByteArray(s.underline ? "<u>" : "") + (s.bold ? "<b>" : "") + (s.italic ? "<i>" : "") + text
                + (s.italic ? "</i>" : "") + (s.bold ? "</b>" : "") + (s.underline ? "</u>" : "");
        } else {
            out += text;
        }
        if (lineEnd >= end)
            break;
        p = lineEnd + 1;
    }
    return out;
}

// The cue line a walk found, read again for its text.
linescan::Text textOf(const SubtitleLines& lines, const Cue& cue)
{
    const char* line = lines.at(cue.line) + cue.pos;
    linescan::Text text;
    text.data = line;
    text.size = std::strcspn(line, "\r\n");
    return text;
}

class MicroDvdFormat final : public Format {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        Rate rate;
        Line line;
        for (int32_t i = 0; i < lines.count; ++i) {
            if (readLine(lines.at(i), &rate, &line) != Kind::Cue)
                continue;
            Cue cue;
            cue.start = frameTime(line.startFrame, rate);
            if (line.hasEndFrame) {
                cue.end = frameTime(line.endFrame, rate);
            } else {
                // Lasts on: lookups show it up to the end frame -1 read as
                // an unsigned 32-bit time, the end of their clock.
                cue.open = true;
                cue.end = static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(frameTime(-1, rate))));
            }
            cue.line = i;
            cue.pos = static_cast<int32_t>(line.text.data - lines.at(i));
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override
    {
        return cueText(textOf(lines, cue), false);
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        return cueText(textOf(lines, cue), true);
    }
};

} // namespace

const Format& microDvd()
{
    static const MicroDvdFormat format;
    return format;
}

} // namespace subformat
