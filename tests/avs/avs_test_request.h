// A valid request to start from: a type-6 and a type-7 group whose files
// exist in the sandbox, with their own descriptors. Tests change one thing.
#ifndef TESTS_AVS_TEST_REQUEST_H
#define TESTS_AVS_TEST_REQUEST_H

#include "avs_sandbox.h"

#include "korvel.h"

#include <cstring>

struct AvsRequest {
    explicit AvsRequest(AvsSandbox& sandbox)
    {
        std::memset(&srcInput, 0, sizeof srcInput);
        std::memset(&extInput, 0, sizeof extInput);
        std::memset(&srcOutput, 0, sizeof srcOutput);
        std::memset(&extOutput, 0, sizeof extOutput);
        srcInput.audioVolume = 256;
        extInput.audioVolume = 256;
        srcOutput = AudioProfileToCOOutput(AudioProfile{1, 7, 5, 3});
        extOutput = AudioProfileToCOOutput(AudioProfile{0, 0, 0, 0});
        mediaPath = sandbox.makeFile(QStringLiteral("@ROOT@/media/movie.mkv"));
        audio.type = TRACK_EXTERNAL_AUDIO;
        audio.srcPath = mediaPath;
        audio.srcStreamId = 1;
        audio.srcTrack = 1;
        audio.srcInput = &srcInput;
        audio.srcOutput = &srcOutput;
        audio.extPath = sandbox.makeFile(QStringLiteral("@ROOT@/media/music.wav"));
        audio.extStreamId = 0;
        audio.extTrack = 0;
        audio.extInput = &extInput;
        audio.extOutput = &extOutput;
    }
    AvsRequest(const AvsRequest&) = delete;
    AvsRequest& operator=(const AvsRequest&) = delete;

    // The track to hand over: null for a script without audio.
    AudioTrackInfo* track() { return withAudio ? &audio : nullptr; }

    QString mediaPath;
    bool withAudio = true;
    AudioTrackInfo audio;
    CIInput srcInput, extInput;
    COOutput srcOutput, extOutput;
};

// The script's lines (split at line feeds).
inline QStringList scriptLines(const QByteArray& script)
{
    return QString::fromLocal8Bit(script).split(QLatin1Char('\n'));
}

#endif
