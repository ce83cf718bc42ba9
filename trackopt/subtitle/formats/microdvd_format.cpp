// MicroDVD: "{start}{end}text" or "{start}{}text" lines with frame numbers;
// a line whose start frame is 1 is a frame-rate line that sets the rate for
// every line after it (23.976 frames per second before the first one, the
// rate most such files are made for). "|" in a text is a line break.
#include "subtitle/formats/subtitle_format.h"
#include "subtitle/formats/cue_search.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/external/srt_block_writer.h"
#include "subtitle/subtitle_time.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace subformat {

namespace {

struct Cue {
    int32_t startFrame = 0;
    int32_t endFrame = -1; // -1 when the line has no end frame
    bool hasEndFrame = false;
    linescan::Text text;
};

enum class Line { Other, FrameRate, Cue };

// The frames per second at the start of a frame-rate line's text, read by
// strtod in the C locale whatever locale the host has set. Frame-rate lines
// are rare, so the text is copied to end the number where the text ends.
double leadingNumber(const linescan::Text& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray copy(text.data, static_cast<int>(text.size));
    return strtod_l(copy.constData(), nullptr, cLocale);
}

// "{%d}{}%[^\r\n]" (no end frame) or "{%d}{%d}%[^\r\n]", with a non-empty
// text. A frame-rate line with a positive rate updates *rate.
Line readLine(const char* line, Rate* rate, Cue* cue)
{
    Cue c;
    if (linescan::scan(line, "{%d}{}%[^\r\n]", &c.startFrame, &c.text) == 2) {
        c.hasEndFrame = false;
        c.endFrame = -1;
    } else if (linescan::scan(line, "{%d}{%d}%[^\r\n]", &c.startFrame, &c.endFrame, &c.text) == 3) {
        c.hasEndFrame = true;
    } else {
        return Line::Other;
    }
    if (c.startFrame == 1) {
        const double fps = leadingNumber(c.text);
        if (fps > 0)
            rate->fps = fps;
        return Line::FrameRate;
    }
    *cue = c;
    return Line::Cue;
}

// A frame's time in whole milliseconds: trunc(frame * 1000 / fps) in double
// precision (multiplied first, one rounding in the division), so that times
// do not drift as they would with a frame duration cut to whole
// milliseconds.
int64_t frameTime(int32_t frame, const Rate& rate)
{
    return subtime::truncate(std::trunc(static_cast<double>(frame) * 1000.0 / rate.fps));
}

// As lookups compare it: wrapped to 32 bits and read unsigned, so a cue
// without an end frame (-1) lasts on from its start.
uint32_t lookupTime(int32_t frame, const Rate& rate)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(frameTime(frame, rate)));
}

// In a conversion: the 64-bit time.
int64_t conversionTime(int32_t frame, const Rate& rate)
{
    return frameTime(frame, rate);
}

QByteArray cueText(const linescan::Text& text)
{
    QByteArray out(text.data, static_cast<int>(text.size));
    out.replace('|', '\n');
    return out;
}

class MicroDvdFormat final : public Format {
public:
    uint32_t endTime(const SubtitleLines& lines) const override
    {
        uint32_t latest = 0;
        Rate rate;
        Cue cue;
        for (int32_t i = 0; i < lines.count; ++i) {
            if (readLine(lines.at(i), &rate, &cue) != Line::Cue)
                continue;
            // A cue without an end frame lasts on from its start; its start
            // is the last time it is known to show.
            const uint32_t end = lookupTime(cue.hasEndFrame ? cue.endFrame : cue.startFrame, rate);
            if (end > latest)
                latest = end;
        }
        return latest;
    }

    Step search(const SubtitleLines& lines, int32_t line, Rate rate, int64_t ms, bool) const override
    {
        // The rate in force where the search starts; the frame-rate lines
        // it meets keep it up to date.
        Step step;
        Cue cue;
        const auto cueAt = [&rate, &cue](const char* text, uint32_t* start, uint32_t* end) {
            if (readLine(text, &rate, &cue) != Line::Cue)
                return false;
            *start = lookupTime(cue.startFrame, rate);
            *end = lookupTime(cue.endFrame, rate);
            return true;
        };
        if (firstCueNotPassed(lines, line, ms, cueAt, &step) == Step::Found)
            step.text = cueText(cue.text);
        step.rate = rate;
        return step;
    }

    bool cueTimes(const char* line, Rate* rate, uint32_t* start, uint32_t* end) const override
    {
        Cue cue;
        if (readLine(line, rate, &cue) != Line::Cue)
            return false;
        *start = lookupTime(cue.startFrame, *rate);
        *end = lookupTime(cue.endFrame, *rate);
        return true;
    }

    void convert(const SubtitleLines& lines, const Window& w, SrtBlockWriter& out) const override
    {
        Rate rate;
        Cue cue;
        int number = 0;
        for (int32_t i = 0; i < lines.count; ++i) {
            if (readLine(lines.at(i), &rate, &cue) != Line::Cue)
                continue;
            const int64_t start = subtime::add(conversionTime(cue.startFrame, rate), w.delayMs);
            // A cue without an end frame lasts to the window's end.
            const int64_t end = cue.hasEndFrame ? subtime::add(conversionTime(cue.endFrame, rate), w.delayMs) : w.to;
            int64_t blockStart, blockEnd;
            const Placement placement = placeInWindow(start, end, w, &blockStart, &blockEnd);
            if (placement == Placement::AfterWindow)
                break; // the first cue after the window ends the conversion
            if (placement == Placement::Outside)
                continue;
            out.beginBlock(++number, blockStart, blockEnd);
            out.write(cueText(cue.text));
            out.write("\n\n", 2);
        }
    }
};

} // namespace

const Format& microDvd()
{
    static const MicroDvdFormat format;
    return format;
}

} // namespace subformat
