// Sub Station Alpha (v1, v4 and v4+ alike): "Dialogue:" lines with the
// times h:mm:ss.cc (hundredths as written) and the fields Style, Name,
// MarginL, MarginR, MarginV, Effect and Text; the text is everything after
// the sixth comma, with the format's markup handled.
#include "subtitle/formats/subtitle_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/subtitle_time.h"

#include "log.h"

#include <cstring>

namespace subformat {

namespace {

struct Dialogue {
    grammar::CueTimes times;
    linescan::Text rest; // Style, Name, MarginL, MarginR, MarginV, Effect, Text
};

// TimesOnly: both times were read but no rest follows the end time's comma
// (a cue without text).
enum class Line { Other, TimesOnly, Cue };

// Reads n digits (1 to 9, no sign) at *p into *value.
bool plainNumber(const char** p, int32_t* value)
{
    int32_t v = 0;
    int digits = 0;
    const char* at = *p;
    while (*at >= '0' && *at <= '9') {
        if (++digits > 9)
            return false;
        v = v * 10 + (*at++ - '0');
    }
    if (!digits)
        return false;
    *p = at;
    *value = v;
    return true;
}

// The dialogue line as nearly every file writes it, "Dialogue: F,h:m:s.c,
// h:m:s.c,rest" (F of 1 to 15 characters, the numbers of 1 to 9 digits
// without sign or white space), read straight: the values the matcher gives
// for such a line. False for any other line, which the matcher then reads.
bool canonicalDialogue(const char* line, int32_t* v, linescan::Text* rest, bool* hasRest, bool wantRest)
{
    if (std::strncmp(line, "Dialogue: ", 10) != 0)
        return false;
    const char* p = line + 10;
    if (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        return false; // more white space: the matcher's blank takes it all
    const char* comma = std::strchr(p, ',');
    if (!comma || comma == p || comma - p > 15)
        return false;
    p = comma + 1;
    static const char separators[8] = {':', ':', '.', ',', ':', ':', '.', ','};
    for (int i = 0; i < 8; ++i) {
        if (!plainNumber(&p, &v[i]) || *p++ != separators[i])
            return false;
    }
    *hasRest = *p != 0;
    rest->data = p;
    rest->size = wantRest ? std::strlen(p) : 0;
    return true;
}

// The kind of a line, its times and where its rest begins; the rest's
// length too when wantRest is set (the walk leaves it unmeasured).
Line readDialogue(const char* line, Dialogue* dialogue, bool wantRest = true)
{
    // Every dialogue line starts so; other lines are told at once.
    if (line[0] != 'D')
        return Line::Other;
    linescan::Text first;
    int32_t v[8];
    linescan::Text rest;
    bool hasRest = false;
    if (canonicalDialogue(line, v, &rest, &hasRest, wantRest)) {
        dialogue->times.start = grammar::signedClock(false, v[0], v[1], v[2], static_cast<int64_t>(v[3]) * 10);
        dialogue->times.end = grammar::signedClock(false, v[4], v[5], v[6], static_cast<int64_t>(v[7]) * 10);
        dialogue->rest = hasRest ? rest : linescan::Text();
        return hasRest ? Line::Cue : Line::TimesOnly;
    }
    const int n = linescan::scan(line, "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,%[^\r\n]", &first, &v[0], &v[1],
                                 &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &rest);
    if (n < 9)
        return Line::Other;
    // The start's hours follow the line's first comma (the first field
    // holds none), the end's the next one (the start holds none).
    const char* firstComma = std::strchr(line, ',');
    const char* secondComma = firstComma ? std::strchr(firstComma + 1, ',') : nullptr;
    dialogue->times.start = grammar::signedClock(firstComma && grammar::minusAt(firstComma + 1), v[0], v[1], v[2],
                                                 static_cast<int64_t>(v[3]) * 10);
    dialogue->times.end = grammar::signedClock(secondComma && grammar::minusAt(secondComma + 1), v[4], v[5], v[6],
                                               static_cast<int64_t>(v[7]) * 10);
    dialogue->rest = n == 10 ? rest : linescan::Text();
    return n == 10 ? Line::Cue : Line::TimesOnly;
}

// A dialogue's rest with its markup handled: "\N" becomes a line break;
// then each override block, from a "{" to the next "}", is removed on its
// own ("{\r}", the style reset, too) (a "{" with no later "}" stays as text);
// then "\n" becomes a line break and "\h" a space. So
// "Hello {\i1}world{\i0} again" keeps every word.
QByteArray cleanRest(const linescan::Text& rest)
{
    QByteArray text(rest.data, static_cast<int>(rest.size));
    const bool escapes = text.indexOf('\\') >= 0; // most texts have none
    if (escapes) {
        text.replace("\\N", "\n");
    }
    text = subformat::withoutOverrideBlocks(text);
    if (escapes) {
        text.replace("\\n", "\n");
        text.replace("\\h", " ");
    }
    return text;
}

// Where the text starts in a cleaned rest: after its sixth comma, or -1
// when it has fewer (the text is then empty).
int textStart(const QByteArray& cleanedRest)
{
    int at = -1;
    for (int commas = 0; commas < 6; ++commas) {
        at = cleanedRest.indexOf(',', at + 1);
        if (at < 0)
            return -1;
    }
    return at + 1;
}

class SsaFormat final : public Format {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        Dialogue dialogue;
        for (int32_t i = 0; i < lines.count; ++i) {
            // A line with times and nothing after them is a cue without
            // text (it counts for the end time).
            if (readDialogue(lines.at(i), &dialogue, false) == Line::Other)
                continue;
            Cue cue;
            cue.start = dialogue.times.start;
            cue.end = dialogue.times.end;
            cue.line = i;
            const char* line = lines.at(i);
            cue.pos = static_cast<int32_t>(dialogue.rest.data ? dialogue.rest.data - line : std::strlen(line));
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override
    {
        // Texts of any length are kept whole.
        const QByteArray cleaned = cleanRest(restOf(lines, cue));
        const int at = textStart(cleaned);
        QByteArray text = at < 0 ? QByteArray() : cleaned.mid(at);
        Log(LOG_INFO, "text: %s", text.constData());
        text.replace('\t', '\n');
        return text;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override
    {
        // Each comma-separated piece is logged with its field number among
        // the fields of the rest.
        QByteArray cleaned = cleanRest(restOf(lines, cue));
        const int at = textStart(cleaned);
        if (at < 0)
            return QByteArray();
        const char* text = cleaned.constData() + at;
        const int size = cleaned.size() - at;
        int field = 6;
        for (int begin = 0;;) {
            const void* comma = std::memchr(text + begin, ',', static_cast<size_t>(size - begin));
            const int end = comma ? static_cast<int>(static_cast<const char*>(comma) - text) : size;
            Log(LOG_INFO, "text: %d, %.*s", field++, end - begin, text + begin);
            if (!comma)
                break;
            begin = end + 1;
        }
        QByteArray out = cleaned.mid(at);
        out.replace('\t', '\n');
        return out;
    }

private:
    static linescan::Text restOf(const SubtitleLines& lines, const Cue& cue)
    {
        linescan::Text rest;
        rest.data = lines.at(cue.line) + cue.pos;
        rest.size = std::strcspn(rest.data, "\r\n");
        return rest;
    }
};

} // namespace

const Format& subStationAlpha()
{
    static const SsaFormat format;
    return format;
}

} // namespace subformat
