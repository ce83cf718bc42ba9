// Writing the cues of a time window out as SubRip. The window lies on the
// delayed time line (cue time plus the track's delay); written times start
// at the window's beginning and never end after its end.
#include "korvel/external_subtitle.h"

#include "subtitle/srt_block_writer.h"
#include "subtitle/subtitle_line_grammar.h"
#include "subtitle/subtitle_time.h"

#include "atomic_output.h"
#include "log.h"

#include <QFile>

#include <QList>

#include <climits>
#include <cstring>
#include <new>

namespace {

// A cue's times in the window [from, to]: from the window's beginning on,
// never past its end.
struct WindowTimes {
    int64_t start;
    int64_t end;
};

// Where a cue stands against the window. MicroDVD and Sub Station Alpha
// input stops at the first cue after the window; SubRip input goes on.
enum class Placement { AfterWindow, Outside, Inside };

Placement placeInWindow(int64_t start, int64_t end, int64_t from, int64_t to, WindowTimes* mapped)
{
    if (start > to)
        return Placement::AfterWindow;
    if (end < from)
        return Placement::Outside;
    mapped->start = subtime::sub(start, from);
    if (mapped->start < 0)
        mapped->start = 0;
    mapped->end = subtime::sub(end, from);
    const int64_t length = subtime::sub(to, from);
    if (mapped->end > length)
        mapped->end = length;
    // A cue that ends at the window's beginning takes no block.
    return mapped->end > 0 ? Placement::Inside : Placement::Outside;
}

int64_t widen(unsigned long v)
{
    return v > static_cast<unsigned long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

} // namespace

bool ExternalSubtitleTrackOpt::ConvertToSrtFile(unsigned long from, unsigned long to, QString& path)
{
    try {
        if (!lines) {
            Log(LOG_ERROR, "No SubRip file is written: no subtitle file is loaded");
            return false;
        }
        if (fileType < SUBFILE_MICRODVD || fileType > SUBFILE_ASS) {
            Log(LOG_ERROR, "No SubRip file is written: the format of %s is not read (code %d)",
                QFile::encodeName(filePath).constData(), fileType);
            return false;
        }
        // Writing over the file being read would lose it: refused before
        // anything at the path is touched.
        if (fileout::sameFile(QFile::encodeName(filePath).toStdString(), QFile::encodeName(path).toStdString())) {
            Log(LOG_ERROR, "No SubRip file is written: the output %s is the subtitle file itself",
                QFile::encodeName(path).constData());
            return false;
        }
        const int64_t from64 = widen(from);
        const int64_t to64 = widen(to);
        switch (fileType) {
        case SUBFILE_MICRODVD:
            return convertMicorDVDtoSrt(from64, to64, path);
        case SUBFILE_SUBRIP:
            return convertSubRipDVDtoSrt(grammar::kSubRipCommaTiming, false, from64, to64, path);
        case SUBFILE_SUBRIP_DOT:
            return convertSubRipDVDtoSrt(grammar::kSubRipDotTiming, false, from64, to64, path);
        default:
            return convertSSAtoSrt(from64, to64, path);
        }
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::getSingleSubtitleInfo(ExteralSubtitleInfo* info, int index)
{
    (void)index;
    if (!track || !info || !track->sourceInput) {
        Log(LOG_ERROR, "No SubRip file is written: %s", !track ? "no subtitle track is set"
                                                      : !info ? "no output record was given"
                                                              : "the track has no source input");
        return false;
    }
    int64_t from = subtime::secondsToMs(track->sourceInput->startTime);
    const int64_t to = subtime::truncate(static_cast<double>(from) + track->sourceInput->duration * 1000.0);
    if (to <= 0) {
        Log(LOG_ERROR, "No SubRip file is written: the source range ends at %lld ms", static_cast<long long>(to));
        return false;
    }
    if (from < 0)
        from = 0;
    // The path is read up to its terminator and never past the record; a
    // path that fills the field without one is refused, not cut.
    const size_t length = qstrnlen(info->outputFile, sizeof info->outputFile);
    if (length == sizeof info->outputFile) {
        Log(LOG_ERROR, "No SubRip file is written: the output path has no terminator within %zu bytes",
            sizeof info->outputFile);
        return false;
    }
    try {
        QString path = QString::fromLocal8Bit(info->outputFile, static_cast<int>(length));
        // from and to are not negative here, so the window passes unchanged.
        return ConvertToSrtFile(static_cast<unsigned long>(from), static_cast<unsigned long>(to), path);
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::convertMicorDVDtoSrt(int64_t from, int64_t to, QString& path)
{
    if (!lines)
        return false;
    SrtBlockWriter out(path);
    if (!out.open())
        return false;
    lines->cursor = 0;
    const int64_t delayMs = trackDelayMs();
    int32_t frameDuration = 0;
    grammar::MicroDvdCue cue;
    int number = 0;
    while (const char* line = lines->next()) {
        if (grammar::readMicroDvdLine(line, &frameDuration, &cue) != grammar::MicroDvdLine::Cue)
            continue;
        const int64_t start = subtime::add(int64_t(cue.startFrame) * frameDuration, delayMs);
        // A cue without an end frame lasts to the window's end.
        const int64_t end = cue.hasEndFrame ? subtime::add(int64_t(cue.endFrame) * frameDuration, delayMs)
                                            : to;
        WindowTimes mapped;
        const Placement placement = placeInWindow(start, end, from, to, &mapped);
        if (placement == Placement::AfterWindow)
            break;
        if (placement == Placement::Outside)
            continue;
        out.beginBlock(++number, mapped.start, mapped.end);
        out.write(grammar::microDvdText(cue.text));
        out.write("\n\n", 2);
    }
    return out.finish();
}

bool ExternalSubtitleTrackOpt::convertSubRipDVDtoSrt(const char* pattern, bool flag, int64_t from, int64_t to,
                                                     QString& path)
{
    if (!lines)
        return false;
    SrtBlockWriter out(path);
    if (!out.open())
        return false;
    lines->cursor = 0;
    const int64_t delayMs = trackDelayMs();
    grammar::CueTimes times;
    int number = 0;
    int64_t previousEnd = 0;
    bool copying = false;
    while (const char* line = lines->next()) {
        // The text of the block just written: every line up to the first
        // empty one, except override lines that start with "{".
        if (copying) {
            if (!*line) {
                out.write("\n", 1);
                copying = false;
            } else if (line[0] != '{') {
                out.write(line, std::strlen(line));
                out.write("\n", 1);
            }
        }
        // Every line may also start a block, so a timing line right after
        // a text line is both copied and a block of its own.
        if (!grammar::readSubRipTiming(line, pattern, &times))
            continue;
        copying = false;
        const int64_t start = subtime::add(times.start, delayMs);
        const int64_t end = subtime::add(times.end, delayMs);
        WindowTimes mapped;
        if (placeInWindow(start, end, from, to, &mapped) != Placement::Inside)
            continue;
        // Numbering starts again when a block ends before the one before.
        number = number > 0 && mapped.end < previousEnd ? 1 : number + 1;
        previousEnd = mapped.end;
        out.beginBlock(number, mapped.start, mapped.end);
        copying = true;
    }
    return out.finish();
}

bool ExternalSubtitleTrackOpt::convertSSAtoSrt(int64_t from, int64_t to, QString& path)
{
    if (!lines)
        return false;
    SrtBlockWriter out(path);
    if (!out.open())
        return false;
    lines->cursor = 0;
    const int64_t delayMs = trackDelayMs();
    grammar::SsaDialogue dialogue;
    int number = 0;
    while (const char* line = lines->next()) {
        if (grammar::readSsaDialogue(line, &dialogue) != grammar::SsaLine::Cue)
            continue;
        const int64_t start = subtime::add(dialogue.times.start, delayMs);
        const int64_t end = subtime::add(dialogue.times.end, delayMs);
        WindowTimes mapped;
        const Placement placement = placeInWindow(start, end, from, to, &mapped);
        if (placement == Placement::AfterWindow)
            break;
        if (placement == Placement::Outside)
            continue;

        // Texts of any length are kept whole. Each comma-separated piece is
        // logged with its field number among the fields of the rest.
        QByteArray cleaned = grammar::ssaCleanRest(dialogue.rest);
        const int at = grammar::ssaTextStart(cleaned);
        out.beginBlock(++number, mapped.start, mapped.end);
        if (at >= 0) {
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
            char* data = cleaned.data() + at;
            for (int i = 0; i < size; ++i) {
                if (data[i] == '\t')
                    data[i] = '\n';
            }
            out.write(data, static_cast<size_t>(size));
        }
        out.write("\n\n", 2);
    }
    return out.finish();
}

void ExternalSubtitleTrackOpt::MergeSubRIP() {}
