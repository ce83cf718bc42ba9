// The AviSynth script writer: a script that opens a media file through the
// FFmpegSource2 source filter and dubs an audio track onto its video.
#ifndef KORVEL_AVS_H
#define KORVEL_AVS_H

#include "korvel/export.h"
#include "korvel/records.h"

#include <QString>

class QFile;

// One writer per working directory; calls on two objects must not overlap
// (they share the one script path).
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

    // Writes QDir::tempPath() + "/qetemp.avs" for mediaPath and, when audio
    // is not null, its selected audio track; returns the script's path, or an
    // empty string when the request was refused or the script could not be
    // written (no script is left behind then).
    QString GenerateAVSFile(QString mediaPath, AudioTrackInfo* audio);

private:
    static QString createAvsFile(QString mediaPath, AudioTrackInfo* audio, const QString& workDir);
    static bool writeAvsScript(QString mediaPath, AudioTrackInfo* audio, QFile& device,
                               const QString& workDir);
    static QString indexCachePath(const QString& mediaPath);

    QString workDir;
};

#endif
