// RealText (file type 16): markup of the HTML kind inside a <window>. Each
// <time begin=... end=...> begins a cue whose text runs to the next <time>
// (or </window>); without an end it lasts until the next cue begins, the
// last one until the window's duration or a few seconds. Times are
// "[[[d:]h:]m:]s[.fraction]". <br/> is a line break, <clear/> and other
// tags are removed, except <i>, <b>, <u> for SubRip; line ends and runs of
// blanks are one blank; entities are decoded. A <time> with no text only
// ends the cue before it.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/subtitle_line_grammar.h"
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace subformat {

namespace {

// "[[[d:]h:]m:]s[.fraction]" in milliseconds.
bool clockValue(const QByteArray& text, int64_t* ms)
{
    const QList<QByteArray> parts = text.trimmed().split(':');
    if (parts.size() > 4)
        return false;
    static const int64_t unit[] = {1000, 60000, 3600000, 86400000};
    int64_t total = 0;
    for (int k = 0; k < parts.size(); ++k) {
        const QByteArray& part = parts[parts.size() - 1 - k];
        const char* p = part.constData();
        int64_t millionths;
        if (!grammar::readDecimal(&p, &millionths) || *p || millionths < 0 || (k > 0 && part.contains('.')))
            return false;
        total += millionths / 1000000 * unit[k] + (k == 0 ? millionths % 1000000 / 1000 : 0);
    }
    *ms = total;
    return true;
}

QByteArray markupFrom(const SubtitleLines& lines, int32_t line, int32_t pos)
{
    return markupUntil(lines, line, pos,
                       [](const char* at) { return markup::tagIs(at, "time") || markup::tagIs(at, "/window"); });
}

QByteArray cueText(const SubtitleLines& lines, const Cue& cue, bool srtTags)
{
    const QByteArray raw = markupFrom(lines, cue.line, cue.pos);
    return markup::htmlText(raw.constData(), static_cast<size_t>(raw.size()), markup::Space::Collapse, srtTags);
}

class RealTextFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        OpenEnds cues(sink);
        int64_t windowEnd = INT64_MIN;
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            for (const char* at = std::strchr(line, '<'); at; at = std::strchr(at + 1, '<')) {
                QByteArray value;
                if (markup::tagIs(at, "window")) {
                    int64_t ms;
                    if (markup::attribute(at, "duration", &value, true) && clockValue(value, &ms))
                        windowEnd = ms;
                    continue;
                }
                if (!markup::tagIs(at, "time"))
                    continue;
                int64_t begin, end = 0;
                const char* close = std::strchr(at, '>');
                if (!close || !markup::attribute(at, "begin", &value, true) || !clockValue(value, &begin))
                    continue;
                const bool hasEnd = markup::attribute(at, "end", &value, true) && clockValue(value, &end);
                Cue cue;
                cue.line = i;
                cue.pos = static_cast<int32_t>(close + 1 - line);
                if (markup::hasText(cueText(lines, cue, false)))
                    cues.cue(begin, hasEnd, end, cue.line, cue.pos);
                else
                    cues.clear(begin);
            }
        }
        cues.finish(windowEnd);
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return cueText(lines, cue, true); }
};

} // namespace

const Format& realText()
{
    static const RealTextFormat format;
    return format;
}

} // namespace subformat
