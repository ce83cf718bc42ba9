// "[start][end]text" lines (file type 10): MPL2, times in tenths of a
// second, "[start][]" for a cue that lasts until the next one begins, "|"
// between a text's lines, and a leading "/" (italics), "\" (bold) or "_"
// (underline) styling one line. The same detection test also catches
// SubViewer 1 files whose "[h:m:s]" time lines stand alone; the first line
// of either kind tells which layout a file has, and the SubViewer 1 reader
// reads the other.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/readers/text_markup.h"

namespace subformat {

namespace {

enum class Line { Other, Cue, OpenCue, ClockTime };

struct Mpl2Line {
    int32_t start = 0;
    int32_t end = 0;
    linescan::Text text; // empty when the line has none
};

Line readLine(const char* line, Mpl2Line* out)
{
    Mpl2Line l;
    const int closed = linescan::scan(line, "[%d][%d]%[^\r\n]", &l.start, &l.end, &l.text);
    if (closed >= 2) {
        *out = l;
        return Line::Cue;
    }
    linescan::Text open1, open2;
    if (linescan::scan(line, "[%d]%1[[]%1[]]%[^\r\n]", &l.start, &open1, &open2, &l.text) >= 3) {
        *out = l;
        return Line::OpenCue;
    }
    int32_t h, m, s;
    if (linescan::scan(line, "[%d:%d:%d]", &h, &m, &s) == 3)
        return Line::ClockTime;
    return Line::Other;
}

// Whether the file is laid out as SubViewer 1 rather than MPL2.
bool clockLayout(const SubtitleLines& lines)
{
    Mpl2Line l;
    for (int32_t i = 0; i < lines.count; ++i) {
        switch (readLine(lines.at(i), &l)) {
        case Line::ClockTime:
            return true;
        case Line::Cue:
        case Line::OpenCue:
            return false;
        case Line::Other:
            break;
        }
    }
    return false;
}

int64_t tenths(int32_t t)
{
    return static_cast<int64_t>(t) * 100;
}

QByteArray mpl2Text(const char* text, bool srtTags)
{
    QByteArray out;
    bool firstLine = true;
    for (const QByteArray& part : QByteArray(text).split('|')) {
        if (!firstLine)
            out += '\n';
        firstLine = false;
        int at = 0;
        bool italic = false, bold = false, underline = false;
        while (at < part.size() && (part[at] == '/' || part[at] == '\\' || part[at] == '_')) {
            italic |= part[at] == '/';
            bold |= part[at] == '\\';
            underline |= part[at] == '_';
            ++at;
        }
        const QByteArray body = part.mid(at);
        if (!srtTags) {
            out += body;
            continue;
        }
        out += QByteArray(italic ? "<i>" : "") + (bold ? "<b>" : "") + (underline ? "<u>" : "") + body
            + (underline ? "</u>" : "") + (bold ? "</b>" : "") + (italic ? "</i>" : "");
    }
    return out;
}

class Mpl2Format final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        if (clockLayout(lines))
            return subViewer1().forEachCue(lines, sink);
        OpenEnds cues(sink);
        Mpl2Line l;
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            const Line kind = readLine(line, &l);
            if (kind != Line::Cue && kind != Line::OpenCue)
                continue;
            if (l.text.size == 0)
                cues.clear(tenths(l.start));
            else
                cues.cue(tenths(l.start), kind == Line::Cue, tenths(l.end), i,
                         static_cast<int32_t>(l.text.data - line));
        }
        cues.finish();
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        if (clockLayout(lines))
            return subViewer1().srtText(lines, cue);
        return mpl2Text(lines.at(cue.line) + cue.pos, true);
    }
};

} // namespace

const Format& mpl2()
{
    static const Mpl2Format format;
    return format;
}

} // namespace subformat
