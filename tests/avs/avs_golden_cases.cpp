/*
 * Holds the table of script requests and turns one entry into the bytes kept as its golden file.
 * runGoldenCase resolves the entry's paths in the sandbox, fills the audio descriptors, lets a
 * fresh Korvel generate the script and reads it back with the sandbox path tokenised. A refused
 * working directory or an unexpected script path gives an empty array, so callers have one value
 * to check.
 */
#include "avs_golden_cases.h"

#include "avs_sandbox.h"

#include "korvel.h"

#include <cstring>

const std::vector<GoldenCase>& goldenCases()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. Names must be unique, since two equal ones would share one golden file.
    static const std::vector<GoldenCase> cases = {
        // name, media, workdir, type,
        //   src path, stream, track, delay, ext path, stream, track, delay, loop,
        //   volume, channels, sample rate, bit rate
        {"no_audio", "/videos/holiday.mkv", true, 0, "", -2, -2, 0.0, "", -2, -2, 0.0, false, 0, 0, 0, 0},
        {"no_audio_no_workdir", "/videos/holiday.mkv", false, 0, "", -2, -2, 0.0, "", -2, -2, 0.0, false, 0, 0, 0, 0},
        {"source_audio", "/videos/holiday.mkv", true, 6, "@ROOT@/media/holiday.mkv", 1, 1, 1.9, "", -2, -2, 0.0, false,
         256, 6, 48000, 448000},
        {"source_audio_ext_loop_ignored", "/videos/holiday.mkv", true, 6, "@ROOT@/media/holiday.mkv", 2, 0, -0.5, "",
         -2, -2, 0.0, true, 128, 2, 48000, 192000},
        {"external_audio_loop", "/videos/holiday.mkv", true, 7, "/videos/holiday.mkv", 1, 1, 0.0,
         "@ROOT@/media/music.mp3", 0, 0, 2.5, true, 0, 2, 44100, 192000},
        {"external_audio_empty_media", "", true, 7, "/videos/source.mkv", 1, 1, 0.0, "@ROOT@/media/commentary.wav", 0,
         3, -3.7, false, 320, 1, 32000, 96000},
        {"percent_markers_in_paths", "/videos/100%1 %2 %4.mkv", true, 7, "", -2, -2, 0.0, "@ROOT@/media/take %1%2.wav",
         0, 1, 0.0, false, 256, 2, 48000, 192000},
    };
    return cases;
}

QByteArray runGoldenCase(const GoldenCase& c, AvsSandbox& sandbox)
{
    // Creates a file only for a path that starts with @ROOT@; /videos/holiday.mkv and an empty
    // path pass through unchanged.
    auto pathOf = [&](const char* path) {
        const QString text = QString::fromUtf8(path);
        if (text.startsWith(QStringLiteral("@ROOT@")))
            return sandbox.makeFile(text);
        return text;
    };

    Korvel korvel;
    if (c.setWorkDir) {
        QString dir = sandbox.resolve(QStringLiteral("@ROOT@/work"));
        if (!korvel.SetAVSWorkDir(dir))
            return QByteArray();
    }

    CIInput srcInput, extInput;
    std::memset(&srcInput, 0, sizeof srcInput);
    std::memset(&extInput, 0, sizeof extInput);
    COOutput srcOutput, extOutput;
    std::memset(&srcOutput, 0, sizeof srcOutput);
    std::memset(&extOutput, 0, sizeof extOutput);

    AudioTrackInfo audio;
    audio.type = c.type;
    audio.srcPath = pathOf(c.srcPath);
    audio.srcStreamId = c.srcStreamId;
    audio.srcTrack = c.srcTrack;
    audio.srcDelay = c.srcDelay;
    audio.extPath = pathOf(c.extPath);
    audio.extStreamId = c.extStreamId;
    audio.extTrack = c.extTrack;
    audio.extDelay = c.extDelay;
    audio.extLoop = c.extLoop;
    // Only the selected group carries the level and output settings; the
    // other group's descriptors hold different values that must not show.
    CIInput& selectedIn = c.type == 7 ? extInput : srcInput;
    // external_audio_loop has type 7, so its 44100 goes to extOutput while srcOutput gets 99999.
    COOutput& selectedOut = c.type == 7 ? extOutput : srcOutput;
    CIInput& otherIn = c.type == 7 ? srcInput : extInput;
    COOutput& otherOut = c.type == 7 ? srcOutput : extOutput;
    selectedIn.audioVolume = c.audioVolume;
    selectedOut.channels = c.channels;
    selectedOut.sampleRate = c.sampleRate;
    selectedOut.bitRate = c.bitRate;
    otherIn.audioVolume = 999;
    otherOut.channels = 9;
    otherOut.sampleRate = 99999;
    otherOut.bitRate = 999999;
    // The track info points at these locals, so they must outlive the GenerateAVSFile call below.
    audio.srcInput = &srcInput;
    audio.srcOutput = &srcOutput;
    audio.extInput = &extInput;
    audio.extOutput = &extOutput;

    const QString result = korvel.GenerateAVSFile(pathOf(c.mediaPath), c.type == 0 ? nullptr : &audio);
    if (result != sandbox.scriptPath())
        return QByteArray();
    // Puts @ROOT@ back in place of the sandbox's own path, so the bytes do not depend on where the
    // sandbox lies.
    return sandbox.tokenize(QString::fromLocal8Bit(sandbox.readScript())).toLocal8Bit();
}

QString goldenFile(const QString& goldenDir, const GoldenCase& c)
{
    return goldenDir + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".avs");
}
