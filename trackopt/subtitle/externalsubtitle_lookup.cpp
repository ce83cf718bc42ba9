// Which cue shows at a subtitle time. The search resumes where the previous
// one stopped while time moves forward and restarts from the first line
// when it moves back; the first cue that starts after the time ends it.
#include "korvel/external_subtitle.h"

#include "subtitle/lookup_restart_index.h"
#include "subtitle/subtitle_line_grammar.h"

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

enum class Step { Found, NothingYet, Passed };

// Where a cue stands against the query time.
Step compare(uint32_t start, uint32_t end, int64_t ms)
{
    if (start <= ms && ms <= end)
        return Step::Found;
    if (start > ms)
        return Step::NothingYet;
    return Step::Passed;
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
    out->kind = OUTPUT_SUBTITLE_TEXT;
    out->image = nullptr;
    out->text = nullptr;

    if (ms >= static_cast<int64_t>(lastQueryTime)) {
        lines->cursor = resumeLine;
        searchFrameDuration = resumeFrameDuration;
    } else {
        // A step back: the search starts over, from the last restart point
        // above which every cue ends before ms (the first line at worst).
        int32_t line = 0;
        int32_t frameDuration = 0;
        if (ms > 0 && fileType >= SUBFILE_MICRODVD && fileType <= SUBFILE_ASS) {
            try {
                if (!restartIndex)
                    restartIndex = new LookupRestartIndex();
                if (!restartIndex->built())
                    restartIndex->build(*lines, fileType);
                restartIndex->restartFor(ms, &line, &frameDuration);
            } catch (const std::bad_alloc&) {
                delete restartIndex; // out of memory: from the first line
                restartIndex = nullptr;
                line = 0;
                frameDuration = 0;
            }
        }
        lines->cursor = line;
        searchFrameDuration = frameDuration;
        lastCueEnd = 0;
        pendingLine = -1;
    }
    // Still inside the cue returned last, whose record the caller holds.
    if (lastCueEnd >= ms)
        return true;
    lastQueryTime = static_cast<uint32_t>(ms);

    // The search would read the line it stopped on last time first, and
    // that cue still starts later: nothing shows yet, as before.
    const bool readable = fileType >= SUBFILE_MICRODVD && fileType <= SUBFILE_ASS;
    if (readable && pendingLine >= 0 && pendingLine == resumeLine && lines->cursor == resumeLine
        && ms < static_cast<int64_t>(pendingStart)) {
        lines->cursor = pendingLine + 1;
        return answerNothingYet(out);
    }
    pendingLine = -1;

    bool found;
    switch (fileType) {
    case SUBFILE_MICRODVD:
        found = parseMicroDVD(out, ms);
        break;
    case SUBFILE_SUBRIP:
        found = parseSubRip(out, grammar::kSubRipCommaTiming, false, ms);
        break;
    case SUBFILE_SUBRIP_DOT:
        found = parseSubRip(out, grammar::kSubRipDotTiming, false, ms);
        break;
    case SUBFILE_SSA1:
    case SUBFILE_SSA4:
    case SUBFILE_ASS:
        found = parseSSA(out, ms);
        break;
    default:
        return false;
    }
    resumeLine = lines->cursor > 0 ? lines->cursor - 1 : 0;
    return found;
}

bool ExternalSubtitleTrackOpt::answerCue(OutputSubtitle* out, uint32_t start, uint32_t end,
                                         const QByteArray& text)
{
    char* copy = mallocText(text);
    if (!copy)
        return false;
    out->startTime = start;
    out->endTime = end;
    out->text = copy;
    lastCueEnd = end;
    return true;
}

bool ExternalSubtitleTrackOpt::answerStartsLater(OutputSubtitle* out, uint32_t start)
{
    pendingLine = lines->cursor - 1;
    pendingStart = start;
    return answerNothingYet(out);
}

bool ExternalSubtitleTrackOpt::parseMicroDVD(OutputSubtitle* out, int64_t ms)
{
    // The frame duration in force where the search starts; the frame-rate
    // lines this search meets keep it up to date.
    int32_t frameDuration = searchFrameDuration;
    grammar::MicroDvdCue cue;
    bool result = false;
    while (const char* line = lines->next()) {
        if (grammar::readMicroDvdLine(line, &frameDuration, &cue) != grammar::MicroDvdLine::Cue)
            continue;
        const uint32_t start = static_cast<uint32_t>(grammar::mul32(cue.startFrame, frameDuration));
        const uint32_t end = static_cast<uint32_t>(grammar::mul32(cue.endFrame, frameDuration));
        const Step step = compare(start, end, ms);
        if (step == Step::Passed)
            continue;
        result = step == Step::Found ? answerCue(out, start, end, grammar::microDvdText(cue.text))
                                     : answerStartsLater(out, start);
        break;
    }
    resumeFrameDuration = frameDuration;
    return result;
}

bool ExternalSubtitleTrackOpt::parseSubRip(OutputSubtitle* out, const char* pattern, bool breakTags,
                                           int64_t ms)
{
    grammar::CueTimes times;
    while (const char* line = lines->next()) {
        if (!grammar::readSubRipTiming(line, pattern, &times))
            continue;
        const uint32_t start = static_cast<uint32_t>(times.start);
        const uint32_t end = static_cast<uint32_t>(times.end);
        const Step step = compare(start, end, ms);
        if (step == Step::Passed)
            continue;
        if (step == Step::NothingYet) {
            return answerStartsLater(out, start);
        }

        // The text: the lines up to the first empty one (which is read),
        // joined by line breaks.
        QByteArray text;
        bool first = true;
        while (const char* textLine = lines->next()) {
            if (!*textLine)
                break;
            if (!first)
                text += '\n';
            text += textLine;
            first = false;
            if (breakTags)
                text.replace("[br]", "\n");
        }
        return answerCue(out, start, end, text);
    }
    return false;
}

bool ExternalSubtitleTrackOpt::parseSSA(OutputSubtitle* out, int64_t ms)
{
    grammar::SsaDialogue dialogue;
    while (const char* line = lines->next()) {
        if (grammar::readSsaDialogue(line, &dialogue) != grammar::SsaLine::Cue)
            continue;
        const uint32_t start = static_cast<uint32_t>(dialogue.times.start);
        const uint32_t end = static_cast<uint32_t>(dialogue.times.end);
        const Step step = compare(start, end, ms);
        if (step == Step::Passed)
            continue;
        if (step == Step::NothingYet) {
            return answerStartsLater(out, start);
        }

        // Texts of any length are kept whole.
        const QByteArray cleaned = grammar::ssaCleanRest(dialogue.rest);
        const int at = grammar::ssaTextStart(cleaned);
        QByteArray text = at < 0 ? QByteArray() : cleaned.mid(at);
        Log(LOG_INFO, "text: %s", text.constData());
        text.replace('\t', '\n');
        return answerCue(out, start, end, text);
    }
    return false;
}
