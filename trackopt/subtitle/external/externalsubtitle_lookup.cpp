// Which cues show at a subtitle time, whatever the order of the file: every
// cue that covers the time, in file order, one line break between them
// (a text that only its override blocks set apart from an earlier one, as
// effect layers of one line are, shown once), with the span in which
// exactly those cues are on screen. The cues come from the cue index, the
// same for every format.
#include "korvel/external_subtitle.h"

#include "subtitle/external/external_subtitle_state.h"
#include "subtitle/formats/subtitle_format.h"

#include "log.h"

#include <QSet>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A heap copy of the text for the host's record, or null when memory runs
// out.
char* mallocText(const char* data, size_t size)
{
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (copy) {
        if (size)
            std::memcpy(copy, data, size);
        copy[size] = 0;
    }
    return copy;
}

char* mallocText(const QByteArray& text)
{
    return mallocText(text.constData(), static_cast<size_t>(text.size()));
}

// The answer that nothing shows yet: an empty text.
bool answerNothingYet(OutputSubtitle* out)
{
    out->text = mallocText("", 0);
    return out->text != nullptr;
}

} // namespace

bool ExternalSubtitleTrackOpt::getOutputSubtitle(OutputSubtitle* out, int64_t ms)
{
    if (!lines || !out) {
        Log(LOG_ERROR, "No subtitle lookup: %s", !lines ? "no subtitle file is loaded" : "no output record");
        return false;
    }
    out->kind = OUTPUT_SUBTITLE_TEXT;
    out->image = nullptr;
    out->text = nullptr;
    try {
        return lookupAt(out, ms);
    } catch (const std::bad_alloc&) {
        // Out of memory while the index or a text was put together: no
        // text, and the next lookup searches as a fresh source does.
        std::free(out->text);
        out->text = nullptr;
        resetLookup();
        state->dropIndex();
        Log(LOG_ERROR, "No subtitle lookup: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::lookupAt(OutputSubtitle* out, int64_t ms)
{
    // A time of 2^32 ms or more lies after every cue. Its low 32 bits would
    // pass for an early time, and the host no longer holds the cue found
    // last: the next lookup searches as a fresh source does.
    if (ms >= (int64_t(1) << 32)) {
        resetLookup();
        return false;
    }
    // A step back: the cue returned last is no longer the caller's.
    if (ms < static_cast<int64_t>(lastQueryTime))
        lastCueEnd = 0;
    // Still inside the span returned last, whose record the caller holds
    // (and at time 0 or before, where nothing is searched).
    if (lastCueEnd >= ms)
        return true;
    lastQueryTime = static_cast<uint32_t>(ms);
    return ExternalSubtitleState::lookupAs(*this, fileType, out, ms, false);
}

bool ExternalSubtitleState::lookupAs(ExternalSubtitleTrackOpt& t, int type, OutputSubtitle* out, int64_t ms,
                                     bool breakTags)
{
    const subformat::Format* format = subformat::formatFor(type);
    if (!format || !t.lines)
        return false;
    if (ms < 0)
        ms = 0;
    const CueIndex& index = t.state->indexFor(*t.lines, *format);
    CueIndex::Answer& answer = t.state->answer;
    index.at(static_cast<uint32_t>(ms), &answer);
    if (answer.shown.empty()) {
        if (!answer.later) {
            t.resumeLine = t.lines->count > 0 ? t.lines->count - 1 : 0;
            return false; // after the last cue's end
        }
        t.resumeLine = index.cue(answer.next).line;
        return answerNothingYet(out);
    }
    // The texts' lines are asked for together, before the first is read.
    for (const int32_t i : answer.shown)
        __builtin_prefetch(t.lines->items + index.cue(i).line);
    QByteArray text;
    QSet<QByteArray> bare; // the texts shown so far without markup
    for (const int32_t i : answer.shown) {
        QByteArray piece = format->lookupText(*t.lines, index.cue(i));
        if (piece.isEmpty())
            continue;
        if (answer.shown.size() > 1) {
            const QByteArray plain = subformat::withoutOverrideBlocks(piece);
            if (bare.contains(plain))
                continue;
            bare.insert(plain);
        }
        if (!text.isEmpty())
            text += '\n';
        text += piece;
    }
    if (breakTags)
        text.replace("[br]", "\n");
    char* copy = mallocText(text);
    if (!copy)
        return false;
    out->startTime = answer.start;
    out->endTime = answer.end;
    out->text = copy;
    t.lastCueEnd = answer.end;
    t.resumeLine = index.cue(answer.shown.front()).line;
    return true;
}

// The per-format lookups of the host's interface: a search at ms as that
// format's reader reads the lines; out of memory is an answer of false,
// never an exception.
namespace {

template <typename Search>
bool guarded(Search search)
{
    try {
        return search();
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No subtitle lookup: out of memory");
        return false;
    }
}

} // namespace

bool ExternalSubtitleTrackOpt::parseMicroDVD(OutputSubtitle* out, int64_t ms)
{
    return out && guarded([&] { return ExternalSubtitleState::lookupAs(*this, SUBFILE_MICRODVD, out, ms, false); });
}

bool ExternalSubtitleTrackOpt::parseSubRip(OutputSubtitle* out, const char* pattern, bool breakTags, int64_t ms)
{
    (void)pattern; // both SubRip codes read either mark
    return out && guarded([&] { return ExternalSubtitleState::lookupAs(*this, SUBFILE_SUBRIP, out, ms, breakTags); });
}

bool ExternalSubtitleTrackOpt::parseSSA(OutputSubtitle* out, int64_t ms)
{
    return out && guarded([&] { return ExternalSubtitleState::lookupAs(*this, SUBFILE_ASS, out, ms, false); });
}
