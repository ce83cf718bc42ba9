// SAMI (file type 7): markup of the HTML kind. Each <SYNC Start=ms> begins a
// cue that lasts until the next <SYNC> (the last one a few seconds); its
// text is the first <P> of the file's language class in it (the class of
// the first <P Class=...> of the file; a <P> without a class, and text
// right after the <SYNC> in a file without <P>, belong to every language).
// A <SYNC> whose text is empty (often "&nbsp;") only ends
// the cue before it. <br> is a line break, line ends and runs of blanks are
// one blank, <i>, <b>, <u> are kept for SubRip, other tags are removed and
// entities decoded.
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace subformat {

namespace {

enum class Tag { None, Sync, P, EndP, EndBody };

Tag tagAt(const char* p)
{
    if (markup::tagIs(p, "sync"))
        return Tag::Sync;
    if (markup::tagIs(p, "p"))
        return Tag::P;
    if (markup::tagIs(p, "/p"))
        return Tag::EndP;
    if (markup::tagIs(p, "/body"))
        return Tag::EndBody;
    return Tag::None;
}

// The character after the tag at line[pos] ("<"), or -1 when it does not
// close on its line.
int32_t afterTag(const char* line, int32_t pos)
{
    const char* close = std::strchr(line + pos, '>');
    return close ? static_cast<int32_t>(close - line) + 1 : -1;
}

// The markup of a paragraph from (line, pos) up to the next <P>, </P>,
// <SYNC> or </BODY>, lines joined by line ends.
QByteArray paragraph(const SubtitleLines& lines, int32_t line, int32_t pos)
{
    return markupUntil(lines, line, pos, [](const char* at) { return tagAt(at) != Tag::None; });
}

QByteArray cueText(const SubtitleLines& lines, const Cue& cue, bool srtTags)
{
    const QByteArray raw = paragraph(lines, cue.line, cue.pos);
    return markup::htmlText(raw.constData(), static_cast<size_t>(raw.size()), markup::Space::Collapse, srtTags);
}

class SamiFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        OpenEnds cues(sink);
        QByteArray language;
        bool haveLanguage = false;
        // The <SYNC> being read: its start, and where its text begins.
        bool inSync = false;
        int64_t start = 0;
        bool haveText = false;
        bool fromSync = false;
        Cue text;
        const auto endSync = [&]() {
            if (!inSync)
                return;
            inSync = false;
            if (haveText && markup::hasText(cueText(lines, text, false)))
                cues.cue(start, false, 0, text.line, text.pos);
            else
                cues.clear(start);
        };
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            for (const char* at = std::strchr(line, '<'); at; at = std::strchr(at + 1, '<')) {
                const Tag tag = tagAt(at);
                const int32_t pos = static_cast<int32_t>(at - line);
                if (tag == Tag::Sync) {
                    QByteArray value;
                    endSync();
                    if (!markup::attribute(at, "start", &value, false))
                        continue;
                    bool ok = false;
                    const qlonglong ms = value.trimmed().toLongLong(&ok);
                    if (!ok)
                        continue;
                    inSync = true;
                    start = ms;
                    // Text right after the tag, for files without <P>; a
                    // <P> of the language takes its place.
                    const int32_t after = afterTag(line, pos);
                    haveText = after >= 0;
                    fromSync = true;
                    text.line = i;
                    text.pos = after;
                } else if (tag == Tag::P && inSync && (!haveText || fromSync)) {
                    QByteArray cls;
                    const bool hasClass = markup::attribute(at, "class", &cls, false);
                    if (hasClass && !haveLanguage) {
                        language = cls.toLower();
                        haveLanguage = true;
                    }
                    const int32_t after = afterTag(line, pos);
                    if ((!hasClass || cls.toLower() == language) && after >= 0) {
                        haveText = true;
                        fromSync = false;
                        text.line = i;
                        text.pos = after;
                    }
                } else if (tag == Tag::EndBody) {
                    endSync();
                }
            }
        }
        endSync();
        cues.finish();
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return cueText(lines, cue, true); }
};

} // namespace

const Format& sami()
{
    static const SamiFormat format;
    return format;
}

} // namespace subformat
