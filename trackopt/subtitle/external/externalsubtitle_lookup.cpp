// Which cue shows at a subtitle time. The search resumes where the previous
// one stopped while time moves forward and restarts from the first line
// when it moves back; the first cue that starts after the time ends it.
#include "korvel/external_subtitle.h"

#include "subtitle/external/lookup_restart_index.h"
#include "subtitle/formats/subtitle_format.h"

#include "log.h"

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
        // Out of memory while a text was put together: no text, and the
        // next lookup searches again from the first line.
        std::free(out->text);
        out->text = nullptr;
        lastQueryTime = UINT32_MAX;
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
    const subformat::Format* format = subformat::formatFor(fileType);
    int32_t line;
    if (ms >= static_cast<int64_t>(lastQueryTime)) {
        line = resumeLine;
        searchFps = resumeFps;
        // A far jump forward starts at the last restart point the time
        // allows, when that lies below the resume line (the lines between
        // would all be passed over).
        if (restartIndex && restartIndex->built() && format) {
            int32_t point;
            subformat::Rate rate;
            restartIndex->restartFor(*lines, ms, &point, &rate);
            if (point > line) {
                line = point;
                searchFps = rate.fps;
            }
        }
    } else {
        // A step back: the search starts over, from the last restart point
        // the time allows (the first line at worst).
        line = 0;
        subformat::Rate rate;
        if (ms > 0 && format) {
            try {
                if (!restartIndex)
                    restartIndex = new LookupRestartIndex();
                if (!restartIndex->built())
                    restartIndex->build(*lines, *format);
                restartIndex->restartFor(*lines, ms, &line, &rate);
            } catch (const std::bad_alloc&) {
                delete restartIndex; // out of memory: from the first line
                restartIndex = nullptr;
                line = 0;
                rate = subformat::Rate();
            }
        }
        searchFps = rate.fps;
        lastCueEnd = 0;
        pendingLine = -1;
        // The next forward lookup resumes here too, also when no search
        // runs now (a time of 0 or less): the cues below were not passed
        // for it.
        resumeLine = line;
        resumeFps = rate.fps;
    }
    lines->cursor = line;
    // The search reads this line's pointer first: fetched now, alongside
    // the text the restart point already asked for.
    __builtin_prefetch(lines->items + line);
    // Still inside the cue returned last, whose record the caller holds.
    if (lastCueEnd >= ms)
        return true;
    lastQueryTime = static_cast<uint32_t>(ms);
    if (!format)
        return false;

    // The search would read the line it stopped on last time first, and
    // that cue still starts later: nothing shows yet, as before.
    if (pendingLine >= 0 && pendingLine == resumeLine && line == resumeLine
        && ms < static_cast<int64_t>(pendingStart)) {
        lines->cursor = pendingLine + 1;
        return answerNothingYet(out);
    }
    pendingLine = -1;

    subformat::Rate rate;
    rate.fps = searchFps;
    const bool found = answerStep(out, format->search(*lines, line, rate, ms, false));
    resumeLine = lines->cursor > 0 ? lines->cursor - 1 : 0;
    return found;
}

bool ExternalSubtitleTrackOpt::answerStep(OutputSubtitle* out, const subformat::Step& step)
{
    // The search's stop is where the next one resumes.
    lines->cursor = step.next;
    resumeFps = step.rate.fps;
    switch (step.outcome) {
    case subformat::Step::Found: {
        char* copy = mallocText(step.text);
        if (!copy)
            return false;
        out->startTime = step.start;
        out->endTime = step.end;
        out->text = copy;
        lastCueEnd = step.end;
        return true;
    }
    case subformat::Step::StartsLater:
        // Kept so the next forward lookup before its start reads nothing.
        pendingLine = step.next - 1;
        pendingStart = step.start;
        return answerNothingYet(out);
    default:
        return false;
    }
}

subformat::Rate ExternalSubtitleTrackOpt::searchRate() const
{
    subformat::Rate rate;
    rate.fps = searchFps;
    return rate;
}

namespace {

// A format's search for the protected per-format members: out of memory is
// an answer of false, never an exception.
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
    return lines && guarded([&] {
        return answerStep(out, subformat::microDvd().search(*lines, lines->cursor, searchRate(), ms, false));
    });
}

bool ExternalSubtitleTrackOpt::parseSubRip(OutputSubtitle* out, const char* pattern, bool breakTags, int64_t ms)
{
    return lines && guarded([&] {
        return answerStep(out, subformat::SubRipFormat(pattern).search(*lines, lines->cursor, searchRate(), ms, breakTags));
    });
}

bool ExternalSubtitleTrackOpt::parseSSA(OutputSubtitle* out, int64_t ms)
{
    return lines && guarded([&] {
        return answerStep(out, subformat::subStationAlpha().search(*lines, lines->cursor, searchRate(), ms, false));
    });
}
