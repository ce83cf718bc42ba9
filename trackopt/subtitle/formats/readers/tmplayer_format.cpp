// "h:m:s:text" lines (file type 6; TMPlayer, and VPlayer's "h:m:s text",
// "h:m:s=text" and "h:m:s.cc:text"): each cue shows from its time until the
// next line's time, the last one for a few seconds; a line without text
// only ends the cue before it. "|" separates a text's lines.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace subformat {

namespace {

// A timed line: its time and where its text begins (the text may be empty).
bool readLine(const char* line, int64_t* ms, const char** text)
{
    int32_t h, m, s;
    linescan::Text rest;
    if (linescan::scan(line, "%d:%d:%d%[^\r\n]", &h, &m, &s, &rest) != 4)
        return false;
    const char* p = rest.data;
    int32_t fraction = 0;
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        linescan::Text digits;
        linescan::scan(p + 1, "%9[0123456789]", &digits);
        fraction = markup::fractionMs(digits);
        p = digits.data + digits.size;
    }
    if (*p != ':' && *p != ' ' && *p != '=')
        return false;
    *ms = grammar::signedClock(grammar::minusAt(line), h, m, s, fraction);
    *text = p + 1;
    return true;
}

QByteArray lineText(const char* text)
{
    QByteArray out(text);
    out.replace('|', '\n');
    return out;
}

class TmPlayerFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        OpenEnds cues(sink);
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            int64_t ms;
            const char* text;
            if (!readLine(line, &ms, &text))
                continue;
            if (markup::hasText(lineText(text)))
                cues.cue(ms, false, 0, i, static_cast<int32_t>(text - line));
            else
                cues.clear(ms);
        }
        cues.finish();
        return true;
    }


    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        return lineText(lines.at(cue.line) + cue.pos);
    }
};

} // namespace

const Format& tmPlayer()
{
    static const TmPlayerFormat format;
    return format;
}

} // namespace subformat
