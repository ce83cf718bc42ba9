// PJS (file type 12): 'start,end,"text"' lines, times in tenths of a second
// as FFmpeg reads them, the text between the first and the last quote (the
// rest of the line without quotes), "|" between its lines.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"

#include <cstring>

namespace subformat {

namespace {

bool readLine(const char* line, int64_t* start, int64_t* end, int32_t* pos)
{
    int32_t s, e;
    linescan::Text rest;
    if (linescan::scan(line, "%d,%d,%[^\r\n]", &s, &e, &rest) != 3)
        return false;
    const char* p = rest.data;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '"')
        ++p;
    *start = static_cast<int64_t>(s) * 100;
    *end = static_cast<int64_t>(e) * 100;
    *pos = static_cast<int32_t>(p - line);
    return true;
}

QByteArray lineText(const char* line, int32_t pos)
{
    const char* text = line + pos;
    const char* quote = pos > 0 && line[pos - 1] == '"' ? std::strrchr(text, '"') : nullptr;
    QByteArray out = quote ? QByteArray(text, static_cast<int>(quote - text)) : QByteArray(text).trimmed();
    out.replace('|', '\n');
    return out;
}

class PjsFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        for (int32_t i = 0; i < lines.count; ++i) {
            Cue cue;
            if (!readLine(lines.at(i), &cue.start, &cue.end, &cue.pos) || lineText(lines.at(i), cue.pos).isEmpty())
                continue;
            cue.line = i;
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        return lineText(lines.at(cue.line), cue.pos);
    }
};

} // namespace

const Format& pjs()
{
    static const PjsFormat format;
    return format;
}

} // namespace subformat
