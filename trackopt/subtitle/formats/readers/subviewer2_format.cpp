// SubViewer 2 (file type 8): an [INFORMATION] header, then each cue as a
// timing line "h:m:s.cc,h:m:s.cc" followed by its text lines up to the first
// empty line (or the next timing line); "[br]" is a line break.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/formats/readers/text_markup.h"

namespace subformat {

namespace {

bool readTiming(const char* line, int64_t* start, int64_t* end)
{
    int32_t h1, m1, s1, h2, m2, s2;
    linescan::Text f1, f2;
    if (linescan::scan(line, "%d:%d:%d.%9[0123456789],%d:%d:%d.%9[0123456789]", &h1, &m1, &s1, &f1, &h2, &m2, &s2, &f2)
        != 8)
        return false;
    *start = grammar::signedClock(grammar::minusAt(line), h1, m1, s1, markup::fractionMs(f1));
    *end = grammar::signedClock(grammar::minusAt(f1.data + f1.size + 1), h2, m2, s2, markup::fractionMs(f2));
    return true;
}

bool endsText(const char* line)
{
    int64_t a, b;
    return !*line || readTiming(line, &a, &b);
}

class SubViewer2Format final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        for (int32_t i = 0; i < lines.count; ++i) {
            Cue cue;
            if (!readTiming(lines.at(i), &cue.start, &cue.end))
                continue;
            // A timing line without text lines is no cue.
            if (i + 1 >= lines.count || endsText(lines.at(i + 1)))
                continue;
            cue.line = i + 1;
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return text(lines, cue); }

private:
    static QByteArray text(const SubtitleLines& lines, const Cue& cue)
    {
        QByteArray out = joinedLines(lines, cue.line, endsText);
        // "[br]" as the format writes it, in either case.
        for (const char* tag : {"[br]", "[BR]", "[Br]", "[bR]"})
            out.replace(tag, "\n");
        return out;
    }
};

} // namespace

const Format& subViewer2()
{
    static const SubViewer2Format format;
    return format;
}

} // namespace subformat
