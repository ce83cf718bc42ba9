// The external subtitle source: life cycle, copies, and acceptance of a
// track's file. Loading, detection, end time, lookup and the SubRip
// conversion live in their own files.
#include "korvel/external_subtitle.h"
#include "file_name.h"

#include "subtitle/external/code_page_guess.h"
#include "subtitle/external/external_subtitle_state.h"
#include "subtitle/subtitle_time.h"

#include "log.h"

#include <QFile>
#include <QFileInfo>

#include <new>

#include <sys/stat.h>

const char* const ExternalSubtitleTrackOpt::supportedExtensions[10] = {".sub", ".srt", ".ssa", ".smi", ".rt",
                                                                       ".txt", ".aqt", ".jss", ".js",  ".ass"};

ExternalSubtitleTrackOpt::ExternalSubtitleTrackOpt()
    : track(nullptr), lines(nullptr), fileType(SUBFILE_NONE), endingTime(0), lastCueEnd(0), lastQueryTime(0),
      resumeLine(0), state(new ExternalSubtitleState())
{
}

ExternalSubtitleTrackOpt::ExternalSubtitleTrackOpt(const ExternalSubtitleTrackOpt& other)
    : SubtitleTrackOpt(other), track(nullptr), lines(nullptr), fileType(SUBFILE_NONE), endingTime(0), lastCueEnd(0),
      lastQueryTime(0), resumeLine(0), state(new ExternalSubtitleState(*other.state))
{
    copyFrom(other);
}

ExternalSubtitleTrackOpt& ExternalSubtitleTrackOpt::operator=(const ExternalSubtitleTrackOpt& other)
{
    if (this != &other) {
        ExternalSubtitleState* copied = new ExternalSubtitleState(*other.state);
        SubtitleTrackOpt::operator=(other);
        Unload();
        delete state;
        state = copied;
        copyFrom(other);
    }
    return *this;
}

// The host's members; the private state is copied whole by its own copy.
void ExternalSubtitleTrackOpt::copyFrom(const ExternalSubtitleTrackOpt& other)
{
    track = other.track;
    filePath = other.filePath;
    fileType = other.fileType;
    endingTime = other.endingTime;
    lastCueEnd = other.lastCueEnd;
    lastQueryTime = other.lastQueryTime;
    resumeLine = other.resumeLine;
    if (other.lines) {
        lines = new (std::nothrow) SubtitleLines(*other.lines);
        if (lines && !lines->valid()) {
            // Out of memory: the copy holds no lines and answers false.
            delete lines;
            lines = nullptr;
        }
    }
}

ExternalSubtitleTrackOpt::~ExternalSubtitleTrackOpt()
{
    Unload();
    delete state;
}

void ExternalSubtitleTrackOpt::resetLookup()
{
    lastCueEnd = 0;
    lastQueryTime = 0;
    resumeLine = 0;
}

bool ExternalSubtitleTrackOpt::setTrackInfo(TrackInfo* info)
{
    track = nullptr;
    // A second track replaces the first one whole: its lines are freed and
    // nothing of its state carries over.
    Unload();
    filePath.clear();
    fileType = SUBFILE_NONE;
    endingTime = 0;
    resetLookup();

    if (!info || info->type != TRACK_EXTERNAL_SUBTITLE) {
        Log(LOG_ERROR, "The subtitle track is refused: %s", info ? "it is no external subtitle track" : "no track");
        return false;
    }
    if (info->subtitleFile.isNull()) {
        Log(LOG_ERROR, "The subtitle track is refused: it names no subtitle file");
        return false;
    }
    // The name's bytes (file_name.h: a name need not be UTF-8).
    const QByteArray name = filename::encode(info->subtitleFile);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        Log(LOG_ERROR, "The subtitle file %s does not exist", name.constData());
        return false;
    }
    if (!isSupportFile(info->subtitleFile)) {
        Log(LOG_ERROR, "The subtitle file %s is refused: its extension is not one of a subtitle file",
            name.constData());
        return false;
    }

    track = info;
    filePath = info->subtitleFile;
    try {
        Load(filePath);
        fileType = getSubtileFileType();
        endingTime = static_cast<int64_t>(getEndTime());
    } catch (const std::bad_alloc&) {
        // Out of memory while reading: nothing stays loaded.
        Unload();
        fileType = SUBFILE_NONE;
        endingTime = 0;
        Log(LOG_ERROR, "The subtitle file %s is not loaded: out of memory", name.constData());
        return false;
    }
    // A file that could not be read has said why already.
    if (fileType == SUBFILE_NONE && lines)
        Log(LOG_ERROR, "No subtitle format is recognised in %s", name.constData());
    return fileType != SUBFILE_NONE;
}

bool ExternalSubtitleTrackOpt::Release()
{
    Unload();
    return true;
}

int ExternalSubtitleTrackOpt::retriveEndTime()
{
    return static_cast<int>(static_cast<uint32_t>(endingTime));
}

bool ExternalSubtitleTrackOpt::isSupportFile(QString& path)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    for (const char* extension : supportedExtensions) {
        if (suffix == QLatin1String(extension))
            return true;
    }
    return suffix == QLatin1String(webVttExtension);
}

void ExternalSubtitleTrackOpt::Unload()
{
    delete lines;
    lines = nullptr;
    state->dropIndex();
    state->codePage.clear();
    state->codePageSource.clear();
}

bool ExternalSubtitleTrackOpt::setCodePage(const char* name)
{
    QByteArray given;
    if (name && *name) {
        given = codepage::canonicalName(QByteArray(name));
        if (given.isEmpty()) {
            Log(LOG_ERROR, "The code page %s is not known", name);
            return false;
        }
    }
    state->givenCodePage = given;
    if (!track || !lines)
        return true;
    // The loaded file read again in that code page; the lookups start
    // afresh.
    try {
        Load(filePath);
        fileType = getSubtileFileType();
        endingTime = static_cast<int64_t>(getEndTime());
    } catch (const std::bad_alloc&) {
        Unload();
        fileType = SUBFILE_NONE;
        endingTime = 0;
        Log(LOG_ERROR, "The subtitle file is not loaded again: out of memory");
        return false;
    }
    resetLookup();
    return lines != nullptr;
}

const char* ExternalSubtitleTrackOpt::codePage() const
{
    return state->codePage.constData();
}

const char* ExternalSubtitleTrackOpt::codePageSource() const
{
    return state->codePageSource.constData();
}

int64_t ExternalSubtitleTrackOpt::trackDelayMs() const
{
    return track ? subtime::secondsToMs(track->subtitleDelay) : 0;
}
