// The script text: the working directory, the import, the video through
// FFmpegSource2 and, when an audio track is given, that track delayed,
// looped, levelled, cut to the video and calibrated to the output.
#include "avs/avs_refusal.h"
#include "file_name.h"

#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>

using korvel_internal::refuseScript;

namespace {

// AviSynth strings have no escapes: a double quote ends the string and a
// line break the statement, so a path holding either would let the rest of
// the path run as script code. A zero byte would cut the script short.
bool fitsBetweenQuotes(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
            return false;
    }
    return true;
}

// Whole seconds, truncated toward zero; false when the value has no signed
// 32-bit form (not finite or out of range).
bool wholeSeconds(double seconds, int* whole)
{
    if (!std::isfinite(seconds) || seconds <= -2147483649.0 || seconds >= 2147483648.0)
        return false;
    *whole = static_cast<int>(seconds);
    return true;
}

// What the script uses of the selected audio group.
struct AudioTrack {
    QString path;
    int track = 0;
    int delay = 0;
    bool loop = false;
    int volume = 0;
    const COOutput* output = nullptr;
};

bool selectAudio(const AudioTrackInfo& audio, AudioTrack* selected)
{
    QString path;
    int streamId = 0;
    double delay = 0.0;
    const CIInput* input = nullptr;
    if (audio.type == TRACK_SOURCE_AUDIO) {
        path = audio.srcPath;
        streamId = audio.srcStreamId;
        selected->track = audio.srcTrack;
        delay = audio.srcDelay;
        selected->loop = false;
        input = audio.srcInput;
        selected->output = audio.srcOutput;
    } else if (audio.type == TRACK_EXTERNAL_AUDIO) {
        path = audio.extPath;
        streamId = audio.extStreamId;
        selected->track = audio.extTrack;
        delay = audio.extDelay;
        selected->loop = audio.extLoop;
        input = audio.extInput;
        selected->output = audio.extOutput;
    } else {
        refuseScript(QStringLiteral("audio type %1 is neither %2 (source audio) nor %3 (external audio)")
                         .arg(audio.type)
                         .arg(TRACK_SOURCE_AUDIO)
                         .arg(TRACK_EXTERNAL_AUDIO));
        return false;
    }

    // By the name's bytes (file_name.h): a name need not be UTF-8.
    struct stat file {};
    const bool exists = ::stat(filename::encode(path).constData(), &file) == 0;
    if (path.isEmpty()) {
        refuseScript(QStringLiteral("the audio track names no file"));
        return false;
    }
    if (!exists) {
        refuseScript(QStringLiteral("the audio file '%1' does not exist").arg(path));
        return false;
    }
    if (S_ISDIR(file.st_mode)) {
        refuseScript(QStringLiteral("the audio file '%1' is a folder").arg(path));
        return false;
    }
    if (streamId == ID_NOT_SET) {
        refuseScript(QStringLiteral("the audio track's stream id is not set (%1)").arg(ID_NOT_SET));
        return false;
    }
    if (input == nullptr || selected->output == nullptr) {
        refuseScript(QStringLiteral("the audio track has no %1 descriptor")
                         .arg(input == nullptr ? QStringLiteral("input") : QStringLiteral("output")));
        return false;
    }
    if (!wholeSeconds(delay, &selected->delay)) {
        refuseScript(QStringLiteral("the audio delay %1 s has no whole-second value").arg(delay));
        return false;
    }
    selected->path = path;
    selected->volume = input->audioVolume;
    return true;
}

// Whether a text may go between the script's double quotes; the refusal
// logged names what the text is.
bool quotable(const QString& text, const char* what)
{
    if (fitsBetweenQuotes(text))
        return true;
    refuseScript(QStringLiteral("the %1 '%2' holds a double quote, a line break or a zero character")
                     .arg(QLatin1String(what), text));
    return false;
}

// Collects the result of every write: a short write fails the script.
class ScriptWriter {
public:
    explicit ScriptWriter(QFile& device) : device_(device) {}
    void literal(const char* text) { put(QByteArray(text)); }
    // A file name in the text is written as its own bytes.
    void line(const QString& text) { put(filename::encode(text)); }
    bool ok() const { return ok_; }

private:
    void put(const QByteArray& bytes)
    {
        if (ok_ && device_.write(bytes) != bytes.size())
            ok_ = false;
    }
    QFile& device_;
    bool ok_ = true;
};

} // namespace

bool Korvel::writeAvsScript(QString mediaPath, AudioTrackInfo* audio, QFile& device, const QString& workDir)
{
    AudioTrack track;
    if (audio != nullptr) {
        if (mediaPath.isEmpty())
            mediaPath = audio->srcPath;
        if (!selectAudio(*audio, &track))
            return false;
    }
    // Every text that goes between double quotes; the index cache lies in the
    // temporary folder under a hexadecimal name.
    if (!quotable(mediaPath, "media path") || !quotable(workDir, "working folder")
        || !quotable(QDir::tempPath(), "temporary folder") || (audio != nullptr && !quotable(track.path, "audio file")))
        return false;

    // Lines with several markers are filled in one pass, so that a "%1" or
    // "%2" inside a path stays text and is not taken for a later marker.
    ScriptWriter out(device);
    out.literal("\n# set working directory\n");
    out.line(QStringLiteral("SetWorkingDir(\"%1\")\n").arg(workDir));
    out.literal("\nimport(\"import.pat\")\n");

    const QString cache = indexCachePath(mediaPath);
    out.line(QStringLiteral("\nvideo = FFmpegSource2(\"%1\", vtrack = -1, atrack = -2, seekmode = 1, "
                            "cachefile = \"%4\", colorspace = \"yv12\")\n")
                 .arg(mediaPath, cache));

    if (audio != nullptr) {
        out.line(QStringLiteral("\naudio = FFmpegSource2(\"%1\", vtrack = -2, seekmode = 1, atrack = %2)\n")
                     .arg(track.path, QString::number(track.track)));
        out.literal("audio = audio.KillVideo()\n");
        out.line(QStringLiteral("audio = audio.DelayAudio(%1)\n").arg(track.delay));
        if (track.loop)
            out.literal("audio = audio.Loop()\n");
        out.line(QStringLiteral("audio = audio.Normalize(%2)\n").arg(track.volume / 256.0, 0, 'f', 2));
        out.literal("audio = AudioDubEx(video, audio).Trim(0, video.FrameCount)\n");
        out.line(QStringLiteral("audio = audio.CalibrateAudio(%1, %2, \"%3bit\")\n")
                     .arg(QString::number(track.output->channels), QString::number(track.output->sampleRate),
                          QString::number(track.output->bitRate)));
        out.literal("video = AudioDubEx(video, audio)\n");
    }
    out.literal("return video");
    if (!out.ok())
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(device.fileName(), device.errorString()));
    return out.ok();
}
