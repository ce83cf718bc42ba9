// The base of the further readers (codes 6 and up): a lookup shows a cue's
// SubRip text without its tags; and the open ends of walks whose cues may
// lack an end of their own. In these formats a cue's times may depend on
// lines above it (a frame rate, a time resolution, the previous cue's end)
// or below (the next cue's start), so their walks read the whole file.
#ifndef KORVEL_CUE_WALK_FORMAT_H
#define KORVEL_CUE_WALK_FORMAT_H

#include "korvel/external_subtitle.h"
#include "subtitle/formats/subtitle_format.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace subformat {

class CueWalkFormat : public Format {
public:
    // Every cue of the file, in file order (each reader's own grammar).
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override = 0;
    // The cue's text as a lookup shows it: plain text, line breaks as "\n":
    // the SubRip text without its <i>, <b>, <u> (the format's own styles,
    // and those that files of most of these formats carry as written).
    QByteArray lookupText(const SubtitleLines& lines, const Cue& cue) const override;
    // The cue's text for a SubRip block: italics, bold and underline as
    // <i>, <b>, <u>, every other tag removed.
    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override = 0;
};

// A cue's text lines from `from` on, joined by "\n", up to the first line
// that ends the text (endsText(line) true) or the end of the file.
template <typename EndsText>
QByteArray joinedLines(const SubtitleLines& lines, int32_t from, EndsText&& endsText)
{
    QByteArray out;
    for (int32_t i = from; i < lines.count && !endsText(lines.at(i)); ++i) {
        if (i > from)
            out += '\n';
        out += lines.at(i);
    }
    return out;
}

// The markup from (line, pos) on, lines joined by line ends, up to the first
// "<" that opens a tag ending the cue (endsCue(at) true) or the end of the
// file: the text of formats whose cues are marked by tags in running text.
template <typename EndsCue>
QByteArray markupUntil(const SubtitleLines& lines, int32_t line, int32_t pos, EndsCue&& endsCue)
{
    QByteArray raw;
    for (int32_t i = line; i < lines.count; ++i, pos = 0) {
        const char* p = lines.at(i) + pos;
        for (const char* at = std::strchr(p, '<'); at; at = std::strchr(at + 1, '<')) {
            if (endsCue(at)) {
                raw.append(p, static_cast<int>(at - p));
                return raw;
            }
        }
        raw += p;
        raw += '\n';
    }
    return raw;
}

// How long the last cue of a format whose cues end where the next one
// begins stays on screen.
constexpr int64_t kLastCueMs = 5000;

// For walks whose cues may lack an end: each such cue ends where the next
// cue or clear mark in order of start time begins (the next in the file
// among those with the same start), the last one at a limit the file gives
// or kLastCueMs after its start. The walk's cues are held until finish(),
// which passes them on in file order.
class OpenEnds {
public:
    explicit OpenEnds(const CueSink& sink) : sink_(sink) {}
    // A cue, with its own end when hasEnd.
    void cue(int64_t start, bool hasEnd, int64_t end, int32_t line, int32_t pos);
    // A mark with no text that only ends an open cue before it.
    void clear(int64_t at);
    // Ends the open cues and passes every cue on; limit, when it lies after
    // an open last cue's start, ends that cue (the file's own duration).
    void finish(int64_t limit = INT64_MIN);

private:
    struct Entry {
        Cue cue;
        bool open;
        bool mark;
    };
    const CueSink& sink_;
    std::vector<Entry> entries_;
};

} // namespace subformat

#endif
