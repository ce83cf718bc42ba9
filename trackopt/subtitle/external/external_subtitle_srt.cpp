// Writing the cues of a time window out as SubRip. The window lies on the
// delayed time line (cue time plus the track's delay); written times start
// at the window's beginning and never end after its end.
#include "korvel/external_subtitle.h"
#include "file_name.h"

#include "subtitle/external/srt_block_writer.h"
#include "subtitle/formats/subtitle_format.h"
#include "subtitle/subtitle_time.h"

#include "atomic_output.h"
#include "log.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <new>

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
        const int64_t from64 = widen(from);
        const int64_t to64 = widen(to);
        return convertWith(*subformat::formatFor(fileType), from64, to64, path);
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::getSingleSubtitleInfo(ExteralSubtitleInfo* info, [[maybe_unused]] int index)
{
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
        QString path = filename::decode(info->outputFile, length);
        // from and to are not negative here, so the window passes unchanged.
        return ConvertToSrtFile(static_cast<unsigned long>(from), static_cast<unsigned long>(to), path);
    } catch (const std::bad_alloc&) {
        Log(LOG_ERROR, "No SubRip file is written: out of memory");
        return false;
    }
}

bool ExternalSubtitleTrackOpt::convertWith(const subformat::Format& format, int64_t from, int64_t to, QString& path)
{
    if (!lines)
        return false;
    try {
        // Writing over the file being read would lose it: refused before
        // anything at the path is touched.
        if (fileout::sameFile(filename::encode(filePath).toStdString(), filename::encode(path).toStdString())) {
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
        window.delayMs = trackDelayMs();
        try {
            format.convert(*lines, window, out);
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
    return convertWith(subformat::microDvd(), from, to, path);
}

bool ExternalSubtitleTrackOpt::convertSubRipDVDtoSrt(const char* pattern, [[maybe_unused]] bool flag, int64_t from, int64_t to,
                                                     QString& path)
{
    return convertWith(subformat::SubRipFormat(pattern), from, to, path);
}

bool ExternalSubtitleTrackOpt::convertSSAtoSrt(int64_t from, int64_t to, QString& path)
{
    return convertWith(subformat::subStationAlpha(), from, to, path);
}

void ExternalSubtitleTrackOpt::MergeSubRIP() {}
