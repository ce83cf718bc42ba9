#include "subtitle/subtitle_line_grammar.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace grammar {

const char* const kSubRipCommaTiming = "%d:%d:%d,%d --> %d:%d:%d,%d";
const char* const kSubRipDotTiming = "%d:%d:%d.%d --> %d:%d:%d.%d";

int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t clockTime(int32_t h, int32_t m, int32_t s, int32_t fraction, int32_t fractionUnit)
{
    const int32_t seconds = add32(mul32(add32(mul32(h, 60), m), 60), s);
    return add32(mul32(seconds, 1000), mul32(fraction, fractionUnit));
}

bool readSubRipTiming(const char* line, const char* pattern, CueTimes* times)
{
    int32_t v[8];
    if (linescan::scan(line, pattern, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
        return false;
    times->start = clockTime(v[0], v[1], v[2], v[3], 1);
    times->end = clockTime(v[4], v[5], v[6], v[7], 1);
    return true;
}

namespace {

// The frames per second at the start of a frame-rate line's text, read by
// strtod in the C locale whatever locale the host has set. Frame-rate lines
// are rare, so the text is copied to end the number where the text ends.
double leadingNumber(const linescan::Text& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const QByteArray copy(text.data, static_cast<int>(text.size));
    return strtod_l(copy.constData(), nullptr, cLocale);
}

int32_t frameDurationOf(double fps)
{
    const double ms = std::trunc(1000.0 / fps);
    if (!(ms < 2147483647.0))
        return INT32_MAX; // a rate so small that a frame outlasts any time
    return static_cast<int32_t>(ms);
}

} // namespace

MicroDvdLine readMicroDvdLine(const char* line, int32_t* frameDuration, MicroDvdCue* cue)
{
    MicroDvdCue c;
    if (linescan::scan(line, "{%d}{}%[^\r\n]", &c.startFrame, &c.text) == 2) {
        c.hasEndFrame = false;
        c.endFrame = -1;
    } else if (linescan::scan(line, "{%d}{%d}%[^\r\n]", &c.startFrame, &c.endFrame, &c.text) == 3) {
        c.hasEndFrame = true;
    } else {
        return MicroDvdLine::Other;
    }
    if (c.startFrame == 1) {
        const double fps = leadingNumber(c.text);
        if (fps > 0)
            *frameDuration = frameDurationOf(fps);
        return MicroDvdLine::FrameRate;
    }
    *cue = c;
    return MicroDvdLine::Cue;
}

QByteArray microDvdText(const linescan::Text& text)
{
    QByteArray out(text.data, static_cast<int>(text.size));
    out.replace('|', '\n');
    return out;
}

SsaLine readSsaDialogue(const char* line, SsaDialogue* dialogue)
{
    linescan::Text first;
    int32_t v[8];
    linescan::Text rest;
    const int n = linescan::scan(line, "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,%[^\r\n]", &first,
                                 &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &rest);
    if (n < 9)
        return SsaLine::Other;
    dialogue->times.start = clockTime(v[0], v[1], v[2], v[3], 10);
    dialogue->times.end = clockTime(v[4], v[5], v[6], v[7], 10);
    dialogue->rest = n == 10 ? rest : linescan::Text();
    return n == 10 ? SsaLine::Cue : SsaLine::TimesOnly;
}

QByteArray ssaCleanRest(const linescan::Text& rest)
{
    QByteArray text(rest.data, static_cast<int>(rest.size));
    if (text.indexOf('\\') >= 0) { // most texts have no escapes to replace
        text.replace("\\N", "\n");
        text.replace("{\\r}", "\r");
    }
    // The override-block removal is one greedy match of "\{.*\}" with a dot
    // that also matches line breaks: from the first "{" to the last "}"
    // when that one comes after it.
    const int open = text.indexOf('{');
    const int close = text.lastIndexOf('}');
    if (open >= 0 && close > open)
        text.remove(open, close - open + 1);
    return text;
}

int ssaTextStart(const QByteArray& cleanedRest)
{
    int at = -1;
    for (int commas = 0; commas < 6; ++commas) {
        at = cleanedRest.indexOf(',', at + 1);
        if (at < 0)
            return -1;
    }
    return at + 1;
}

} // namespace grammar
