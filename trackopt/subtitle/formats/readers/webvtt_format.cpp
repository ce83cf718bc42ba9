// WebVTT (file type 19): a "WEBVTT" first line, then blocks separated by
// empty lines. A cue block is an optional identifier line, a timing line
// "[hh:]mm:ss.ttt --> [hh:]mm:ss.ttt" with optional settings after it, and
// the text lines; NOTE, STYLE and REGION blocks and the header block are
// skipped. In the text <i>, <b>, <u> are kept, the other tags (voices,
// classes, ruby, time stamps) are removed and entities such as &amp; are
// decoded.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace subformat {

namespace {

// A time stamp at p, "hh:mm:ss.ttt" or "mm:ss.ttt"; *after is the
// character after it.
bool readTime(const char* p, int64_t* ms, const char** after)
{
    int32_t a, b, c;
    linescan::Text fraction;
    int64_t seconds;
    if (linescan::scan(p, "%d:%d:%d.%9[0123456789]", &a, &b, &c, &fraction) == 4)
        seconds = static_cast<int64_t>(a) * 3600 + static_cast<int64_t>(b) * 60 + c;
    else if (linescan::scan(p, "%d:%d.%9[0123456789]", &a, &b, &fraction) == 3)
        seconds = static_cast<int64_t>(a) * 60 + b;
    else
        return false;
    *ms = seconds * 1000 + markup::fractionMs(fraction);
    *after = fraction.data + fraction.size;
    return true;
}

bool readTiming(const char* line, int64_t* start, int64_t* end)
{
    const char* p;
    if (!readTime(line, start, &p))
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (std::strncmp(p, "-->", 3) != 0)
        return false;
    return readTime(p + 3, end, &p);
}

bool startsBlock(const char* line, const char* word)
{
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == 0 || line[n] == ' ' || line[n] == '\t');
}

class WebVttFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        int32_t i = 0;
        // The header block: the WEBVTT line and what follows it up to the
        // first empty line.
        while (i < lines.count && *lines.at(i))
            ++i;
        while (i < lines.count) {
            if (!*lines.at(i)) {
                ++i;
                continue;
            }
            const int32_t first = i;
            int32_t end = i;
            while (end < lines.count && *lines.at(end))
                ++end;
            i = end;
            const char* head = lines.at(first);
            if (startsBlock(head, "NOTE") || startsBlock(head, "STYLE") || startsBlock(head, "REGION"))
                continue;
            Cue cue;
            int32_t timing = first;
            if (!std::strstr(head, "-->"))
                timing = first + 1; // an identifier line first
            if (timing >= end || !readTiming(lines.at(timing), &cue.start, &cue.end) || timing + 1 >= end)
                continue;
            cue.line = timing + 1;
            if (!sink(cue))
                return true;
        }
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return text(lines, cue, true); }

private:
    static QByteArray text(const SubtitleLines& lines, const Cue& cue, bool srtTags)
    {
        const QByteArray raw = joinedLines(lines, cue.line, [](const char* line) { return !*line; });
        return markup::htmlText(raw.constData(), static_cast<size_t>(raw.size()), markup::Space::Keep, srtTags);
    }
};

} // namespace

const Format& webVtt()
{
    static const WebVttFormat format;
    return format;
}

} // namespace subformat
