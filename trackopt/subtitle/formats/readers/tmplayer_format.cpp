// "h:m:s:text" lines (file type 6; TMPlayer, and VPlayer's "h:m:s text",
// "h:m:s=text" and "h:m:s.cc:text"): each cue shows from its time until the
// next line's time, the last one for a few seconds; a line without text
// only ends the cue before it. "|" separates a text's lines. The same
// detection test also catches SubViewer 2 files written without their
// [INFORMATION] header ("h:m:s.cc,h:m:s.cc" timing lines, the text on the
// lines below), and SubRip files whose first timing line lacks its
// fractions; the first timed line tells which layout a file has, and the
// SubViewer 2 or SubRip reader reads the others.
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

// A SubViewer 2 timing line, "h:m:s.cc,h:m:s.cc" (never a TMPlayer line:
// a fraction there is followed by ":").
bool subViewer2Timing(const char* line)
{
    int32_t h1, m1, s1, h2, m2, s2;
    linescan::Text f1, f2;
    return linescan::scan(line, "%d:%d:%d.%9[0123456789],%d:%d:%d.%9[0123456789]", &h1, &m1, &s1, &f1, &h2, &m2, &s2,
                          &f2)
        == 8;
}

enum class Layout { TmPlayer, SubViewer2, SubRip };

// The file's layout, by its first timed line: a SubViewer 2 timing line, a
// SubRip timing line whose start lacks its fraction ("h:m:s --> ...", which
// the h:m:s test takes too), or a TMPlayer line.
Layout layoutOf(const SubtitleLines& lines)
{
    for (int32_t i = 0; i < lines.count; ++i) {
        const char* line = lines.at(i);
        if (subViewer2Timing(line))
            return Layout::SubViewer2;
        int64_t ms;
        const char* text;
        if (readLine(line, &ms, &text))
            return std::strncmp(text, "-->", 3) == 0 ? Layout::SubRip : Layout::TmPlayer;
    }
    return Layout::TmPlayer;
}

// The reader of another layout, or null for TMPlayer's own.
const Format* otherReader(const SubtitleLines& lines)
{
    switch (layoutOf(lines)) {
    case Layout::SubViewer2:
        return &subViewer2();
    case Layout::SubRip:
        return &subRip();
    case Layout::TmPlayer:
        break;
    }
    return nullptr;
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
        if (const Format* other = otherReader(lines))
            return other->forEachCue(lines, sink);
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

    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override
    {
        if (const Format* other = otherReader(lines))
            return other->lookupText(lines, cue);
        return CueWalkFormat::lookupText(lines, cue);
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        if (const Format* other = otherReader(lines))
            return other->srtText(lines, cue);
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
