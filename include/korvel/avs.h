// The AviSynth script writer: a script that opens a media file through the
// FFmpegSource2 source filter and dubs an audio track onto its video.
#ifndef KORVEL_AVS_H
#define KORVEL_AVS_H

#include "korvel/export.h"
#include "korvel/records.h"

#include <QString>

class QFile;

// One writer per working directory; calls on two objects must not overlap
// (they share the one script path, which every call replaces).
//
// The script imports "import.pat" relative to the working directory (never
// written here) and keeps the FFmpegSource2 index in the temporary folder
// as <md5 of the media path>.ffindex, deleted when older than the media.
// Refused, with one level-2 log line "Cannot write the script: ..." naming
// the cause: an audio type other than 6 or 7; a selected audio group whose
// path is missing, empty or a folder, whose stream id is -2, or that lacks
// its input or output descriptor; a delay that is not finite or beyond 32
// bits; a media path, audio path, working directory or temporary folder
// holding a double quote, a line feed, a carriage return or a zero
// character (AviSynth strings have no escapes); a temporary folder that
// does not exist or is not a folder.
class KORVEL_EXPORT Korvel {
public:
    // No working directory set.
    Korvel();
    // Copies take the working directory.
    Korvel(const Korvel& other);
    Korvel& operator=(const Korvel& other);
    ~Korvel();

    // Takes dir as AviSynth's working directory when it names an existing
    // file or directory; false (and the old value kept) otherwise. `dir`
    // is a non-const reference (the host's signature): pass a QString
    // variable, a temporary does not compile; the call does not change it.
    bool SetAVSWorkDir(QString& dir);

    // Writes QDir::tempPath() + "/qetemp.avs" (TMPDIR on Linux) for
    // mediaPath and, when audio is not null, its selected audio track;
    // returns the script's path, or an empty string when the request was
    // refused or the script could not be written whole (no script is left
    // behind then). The old script is removed first and the new one created
    // exclusively, so a file or link planted under that name is never
    // written through.
    QString GenerateAVSFile(QString mediaPath, AudioTrackInfo* audio);

private:
    static QString createAvsFile(QString mediaPath, AudioTrackInfo* audio, const QString& workDir);
    static bool writeAvsScript(QString mediaPath, AudioTrackInfo* audio, QFile& device, const QString& workDir);
    static QString indexCachePath(const QString& mediaPath);

    QString workDir;
};

#endif
