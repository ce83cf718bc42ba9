// JACOSub (file type 14): "h:mm:ss.ff h:mm:ss.ff directive text" or
// "@start @end directive text" lines, "ff" and "@" counting units of the
// time resolution ("#TIMERES n", 30 a second unless the file says
// otherwise); "#SHIFT t" (a clock time "[-]h:mm:ss.ff" or a number of
// units) moves the cues after it. A directive field that does not start
// with "{" is skipped. A
// line ending in "\" goes on on the next one. In the text "\n" is a line
// break, "\i", "\b", "\u" switch italics, bold and underline, "{...}" is a
// comment, "~" a blank, and other "\x" codes are removed.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/subtitle_time.h"

#include <cstring>

namespace subformat {

namespace {

// "#TIMERES n", or an abbreviation of it down to "#T n".
bool resolutionLine(const char* line, int32_t* units)
{
    if (line[0] != '#' || (line[1] != 'T' && line[1] != 't'))
        return false;
    const char* p = line + 2;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
        ++p;
    int32_t n;
    if (linescan::scan(p, "%d", &n) != 1 || n <= 0)
        return false;
    *units = n;
    return true;
}

int64_t unitsMs(int64_t units, int32_t resolution)
{
    return units * 1000 / resolution;
}

// "#SHIFT t", or an abbreviation of it down to "#S t": the shift in ms.
bool shiftLine(const char* line, int32_t resolution, int64_t* shift)
{
    if (line[0] != '#' || (line[1] != 'S' && line[1] != 's'))
        return false;
    const char* p = line + 2;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
        ++p;
    int32_t h, m, s, f;
    if (linescan::scan(p, "%d:%d:%d.%d", &h, &m, &s, &f) == 4)
        *shift = grammar::signedClock(grammar::minusAt(p), h, m, s, unitsMs(f, resolution));
    else if (linescan::scan(p, "%d", &f) == 1)
        *shift = unitsMs(f, resolution);
    else
        return false;
    return true;
}

// A cue line: its times and where its text begins.
bool cueLine(const char* line, int32_t resolution, int64_t* start, int64_t* end, int32_t* pos)
{
    int32_t h1, m1, s1, f1, h2, m2, s2, f2;
    linescan::Text rest;
    const int clock = linescan::scan(line, "%d:%d:%d.%d %d:%d:%d.%d%[^\r\n]", &h1, &m1, &s1, &f1, &h2, &m2, &s2, &f2,
                                     &rest);
    if (clock >= 8) {
        // The end time is the second field of the line.
        const char* second = line;
        while (*second == ' ' || *second == '\t')
            ++second;
        while (*second && *second != ' ' && *second != '\t')
            ++second;
        *start = grammar::signedClock(grammar::minusAt(line), h1, m1, s1, unitsMs(f1, resolution));
        *end = grammar::signedClock(grammar::minusAt(second), h2, m2, s2, unitsMs(f2, resolution));
    } else {
        const int frames = linescan::scan(line, "@%d @%d%[^\r\n]", &f1, &f2, &rest);
        if (frames < 2)
            return false;
        *start = unitsMs(f1, resolution);
        *end = unitsMs(f2, resolution);
        if (frames == 2)
            rest = linescan::Text();
    }
    if (!rest.data) {
        *pos = static_cast<int32_t>(std::strlen(line));
        return true;
    }
    const char* p = rest.data;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p && *p != '{') {
        while (*p && *p != ' ' && *p != '\t')
            ++p; // the directive
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    *pos = static_cast<int32_t>(p - line);
    return true;
}

// The raw text from (line, pos), continuation lines joined (a cue line
// ends the text, continued or not).
QByteArray rawText(const SubtitleLines& lines, int32_t line, int32_t pos)
{
    QByteArray raw(lines.at(line) + pos);
    int64_t start, end;
    int32_t at;
    for (int32_t i = line + 1;
         raw.endsWith('\\') && !raw.endsWith("\\\\") && i < lines.count && !cueLine(lines.at(i), 30, &start, &end, &at);
         ++i) {
        raw.chop(1);
        const char* next = lines.at(i);
        while (*next == ' ' || *next == '\t')
            ++next;
        raw += next;
    }
    return raw;
}

QByteArray cueText(const QByteArray& raw, bool srtTags)
{
    QByteArray out;
    bool italic = false, bold = false, underline = false;
    const auto toggle = [&](bool& on, const char* tag) {
        on = !on;
        if (srtTags)
            out += QByteArray(on ? "<" : "</") + tag + ">";
    };
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '{') {
            const int close = raw.indexOf('}', i);
            if (close < 0)
                break;
            i = close;
        } else if (c == '~') {
            out += ' ';
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char code = raw[++i];
            switch (code) {
            case 'n':
            case 'N':
                out += '\n';
                break;
            case 'i':
            case 'I':
                toggle(italic, "i");
                break;
            case 'b':
            case 'B':
                toggle(bold, "b");
                break;
            case 'u':
            case 'U':
                toggle(underline, "u");
                break;
            case '\\':
            case '~':
            case '{':
            case '}':
                out += code;
                break;
            default:
                break; // a code the SubRip text has no form for
            }
        } else if (c != '\\') {
            out += c;
        }
    }
    if (srtTags) {
        if (underline)
            out += "</u>";
        if (bold)
            out += "</b>";
        if (italic)
            out += "</i>";
    }
    return out.trimmed();
}

class JacoSubFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        int32_t resolution = 30;
        int64_t shift = 0;
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            if (resolutionLine(line, &resolution) || shiftLine(line, resolution, &shift))
                continue;
            Cue cue;
            if (!cueLine(line, resolution, &cue.start, &cue.end, &cue.pos))
                continue;
            cue.start = subtime::add(cue.start, shift);
            cue.end = subtime::add(cue.end, shift);
            cue.line = i;
            if (cueText(rawText(lines, i, cue.pos), false).isEmpty())
                continue;
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        return cueText(rawText(lines, cue.line, cue.pos), true);
    }
};

} // namespace

const Format& jacoSub()
{
    static const JacoSubFormat format;
    return format;
}

} // namespace subformat
