// MPSub (file type 13): a "FORMAT=TIME" header (seconds) or "FORMAT=fps"
// (frames); each cue is a line of two numbers, the wait since the previous
// cue's end and the cue's duration, followed by its text lines up to the
// first empty line (or the next timing line). Other "KEY=value" header lines and "#" comments are not
// read.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/subtitle_time.h"

#include <cstring>

namespace subformat {

namespace {

bool blanks(const char** p)
{
    const char* at = *p;
    while (*at == ' ' || *at == '\t')
        ++at;
    const bool any = at != *p;
    *p = at;
    return any;
}

// "wait duration" alone on its line, in millionths of the format's unit.
bool timingLine(const char* line, int64_t* wait, int64_t* duration)
{
    const char* p = line;
    blanks(&p);
    if (!grammar::readDecimal(&p, wait) || !blanks(&p) || !grammar::readDecimal(&p, duration))
        return false;
    blanks(&p);
    return *p == 0;
}

class MpSubFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        // Millionths of a second, or of a frame at `fps` (millionths too).
        int64_t fps = 0;
        int64_t clock = 0;
        const auto ms = [&fps](int64_t t) {
            return fps > 0 ? subtime::truncate(static_cast<double>(t) * 1000.0 / static_cast<double>(fps)) : t / 1000;
        };
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            if (std::strncmp(line, "FORMAT=", 7) == 0) {
                const char* p = line + 7;
                int64_t rate;
                if (std::strncmp(p, "TIME", 4) == 0)
                    fps = 0;
                else if (grammar::readDecimal(&p, &rate) && rate > 0)
                    fps = rate;
                continue;
            }
            int64_t wait, duration;
            if (!timingLine(line, &wait, &duration))
                continue;
            clock = subtime::add(clock, wait);
            Cue cue;
            cue.start = ms(clock);
            clock = subtime::add(clock, duration);
            cue.end = ms(clock);
            cue.line = i + 1;
            if (i + 1 < lines.count && *lines.at(i + 1) && !sink(cue))
                return true;
        }
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return text(lines, cue); }

private:
    static QByteArray text(const SubtitleLines& lines, const Cue& cue)
    {
        // Up to the first empty line, or a timing line that follows without
        // one.
        return joinedLines(lines, cue.line, [](const char* line) {
            int64_t wait, duration;
            return !*line || timingLine(line, &wait, &duration);
        });
    }
};

} // namespace

const Format& mpSub()
{
    static const MpSubFormat format;
    return format;
}

} // namespace subformat
