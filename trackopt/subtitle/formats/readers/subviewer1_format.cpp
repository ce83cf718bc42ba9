// SubViewer 1 (file types 17 and 18, and type 10 files laid out this way):
// a cue starts at a "[h:m:s]" time line and its text is the rest of that
// line or, when the time stands alone, the next line; a time line followed
// by nothing (an empty line, or another time line) ends the cue before it.
// A cue not ended so lasts until the next one begins, the last one a few
// seconds. "[DELAY]" followed by a line with a number of seconds shifts the
// times after it; "|" separates a text's lines. The "*** START SCRIPT"
// header and other lines are not read.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace subformat {

namespace {

// A time line: its time in seconds and the text after the time, if any.
bool readTime(const char* line, int64_t* seconds, const char** rest)
{
    int32_t h, m, s;
    linescan::Text bracket, after;
    const int n = linescan::scan(line, "[%d:%d:%d%1[]]%[^\r\n]", &h, &m, &s, &bracket, &after);
    if (n < 4)
        return false;
    *seconds = static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60 + s;
    *rest = n == 5 ? after.data : "";
    return true;
}

bool blank(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return !*text;
}

QByteArray lineText(const char* text)
{
    QByteArray out(text);
    out.replace('|', '\n');
    return out.trimmed();
}

class SubViewer1Format final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        OpenEnds cues(sink);
        int64_t delay = 0;
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            if (std::strncmp(line, "[DELAY]", 7) == 0) {
                int32_t seconds = 0;
                if (i + 1 < lines.count && linescan::scan(lines.at(i + 1), "%d", &seconds) == 1) {
                    delay = seconds;
                    ++i;
                }
                continue;
            }
            int64_t seconds;
            const char* rest;
            if (!readTime(line, &seconds, &rest))
                continue;
            const int64_t ms = (seconds + delay) * 1000;
            if (!blank(rest)) {
                cues.cue(ms, false, 0, i, static_cast<int32_t>(rest - line));
            } else if (i + 1 < lines.count && !blank(lines.at(i + 1)) && !readTime(lines.at(i + 1), &seconds, &rest)) {
                cues.cue(ms, false, 0, i + 1, 0);
                ++i;
            } else {
                cues.clear(ms);
            }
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

const Format& subViewer1()
{
    static const SubViewer1Format format;
    return format;
}

} // namespace subformat
