// Writing the cues of a time window out as SubRip, in start order as
// players and FFmpeg show them, the same for every format over its cue
// walk. The window lies on the delayed time line (cue time plus the track's
// delay); written times start at the window's beginning and never end after
// its end.
#include "korvel/external_subtitle.h"
#include "file_name.h"

#include "subtitle/external/external_subtitle_state.h"
#include "subtitle/external/srt_block_writer.h"
#include "subtitle/formats/subtitle_format.h"
#include "subtitle/subtitle_time.h"

#include "atomic_output.h"
#include "log.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

namespace {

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
        if (!subformat::formatFor(fileType)) {
            Log(LOG_ERROR, "No SubRip file is written: the format of %s is not read (code %d)",
                filename::encode(filePath).constData(), fileType);
            return false;
        }
        return ExternalSubtitleState::convertAs(*this, fileType, widen(from), widen(to), path);
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::getSingleSubtitleInfo(ExteralSubtitleInfo* info, [[maybe_unused]] int index)
{
    if (!track || !info || !track->sourceInput) {
        Log(LOG_ERROR, "No SubRip file is written: %s",
            !track      ? "no subtitle track is set"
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
        QString path = filename::decode(info->outputFile, length);
        // from and to are not negative here, so the window passes unchanged.
        return ConvertToSrtFile(static_cast<unsigned long>(from), static_cast<unsigned long>(to), path);
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

namespace {

// A cue as the conversion writes it: its times on the file's own time line
// (a start before 0 counts from 0) and where its text is.
struct Block {
    int64_t start;
    int64_t end;
    int32_t line;
    int32_t pos;
    bool open;
};

// Every cue that is ever on screen (one that ends at or before 0 is not),
// in start order; equal starts keep their file order. A cue without an end
// of its own lasts up to the next later start (the last one up to the
// window's end).
std::vector<Block> blocksOf(const SubtitleLines& lines, const subformat::Format& format)
{
    std::vector<Block> blocks;
    bool ordered = true;
    format.forEachCue(lines, [&](const subformat::Cue& cue) {
        if (cue.end <= 0)
            return true;
        const int64_t start = cue.start < 0 ? 0 : cue.start;
        if (!blocks.empty() && start < blocks.back().start)
            ordered = false;
        blocks.push_back({start, cue.end, cue.line, cue.pos, cue.open});
        return true;
    });
    if (!ordered)
        std::stable_sort(blocks.begin(), blocks.end(),
                         [](const Block& a, const Block& b) { return a.start < b.start; });
    size_t next = blocks.size();
    for (size_t i = blocks.size(); i-- > 0;) {
        if (i + 1 < blocks.size() && blocks[i + 1].start > blocks[i].start)
            next = i + 1;
        if (blocks[i].open && next < blocks.size()) {
            blocks[i].end = blocks[next].start;
            blocks[i].open = false;
        }
    }
    return blocks;
}

} // namespace

bool ExternalSubtitleState::convertAs(ExternalSubtitleTrackOpt& t, int type, int64_t from, int64_t to, QString& path)
{
    const subformat::Format* format = subformat::formatFor(type);
    if (!t.lines || !format)
        return false;
    try {
        // Writing over the file being read would lose it: refused before
        // anything at the path is touched.
        if (fileout::sameFile(filename::encode(t.filePath).toStdString(), filename::encode(path).toStdString())) {
            Log(LOG_ERROR, "No SubRip file is written: the output %s is the subtitle file itself",
                filename::encode(path).constData());
            return false;
        }
        SrtBlockWriter out(path);
        if (!out.open())
            return false;
        subformat::Window window;
        window.from = from;
        window.to = to;
        window.delayMs = t.trackDelayMs();
        try {
            int number = 0;
            for (const Block& block : blocksOf(*t.lines, *format)) {
                const int64_t start = subtime::add(block.start, window.delayMs);
                const int64_t end = block.open ? window.to : subtime::add(block.end, window.delayMs);
                int64_t blockStart, blockEnd;
                const subformat::Placement placement = subformat::placeInWindow(start, end, window, &blockStart,
                                                                                &blockEnd);
                if (placement == subformat::Placement::AfterWindow)
                    break; // in start order: every later cue is after it too
                if (placement == subformat::Placement::Outside)
                    continue;
                subformat::Cue cue;
                cue.start = block.start;
                cue.end = block.end;
                cue.line = block.line;
                cue.pos = block.pos;
                cue.open = block.open;
                out.beginBlock(++number, blockStart, blockEnd);
                QByteArray text = format->srtText(*t.lines, cue);
                if (!text.isEmpty())
                    text += '\n';
                text += '\n';
                out.write(text);
            }
        } catch (const std::bad_alloc&) {
            out.fail("out of memory"); // what was written is discarded below
        }
        return out.finish();
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::convertMicorDVDtoSrt(int64_t from, int64_t to, QString& path)
{
    return ExternalSubtitleState::convertAs(*this, SUBFILE_MICRODVD, from, to, path);
}

bool ExternalSubtitleTrackOpt::convertSubRipDVDtoSrt(const char* pattern, [[maybe_unused]] bool flag, int64_t from,
                                                     int64_t to, QString& path)
{
    (void)pattern; // both SubRip codes read either mark
    return ExternalSubtitleState::convertAs(*this, SUBFILE_SUBRIP, from, to, path);
}

bool ExternalSubtitleTrackOpt::convertSSAtoSrt(int64_t from, int64_t to, QString& path)
{
    return ExternalSubtitleState::convertAs(*this, SUBFILE_ASS, from, to, path);
}

void ExternalSubtitleTrackOpt::MergeSubRIP() {}
