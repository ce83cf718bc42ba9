// korvel-cli avs MEDIA [--workdir DIR] [audio options] [--print]
//
// The audio options describe one audio track the way the host fills it:
// --type 6 (a stream of a media file) or 7 (a separate audio file), its path,
// stream id, track number, delay, loop, level and output settings.
#include "file_name.h"
#include "cli.h"

#include "korvel.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// The value options that mean something only beside --type; runAvs refuses them when --type is
// absent. --loop is not listed because it is a flag and is tested on its own there, while
// --workdir and --print work without an audio track. A new audio option that takes a value belongs
// here as well as in the registration below, or it would be ignored without a word when --type is
// left out.
const QStringList kAudioOptions = {
    QStringLiteral("audio"),       QStringLiteral("stream"),   QStringLiteral("track"),
    QStringLiteral("delay"),       QStringLiteral("volume"),   QStringLiteral("channels"),
    QStringLiteral("sample-rate"), QStringLiteral("bit-rate"), QStringLiteral("profile")};

// Reads an option that must be given once an audio track is described. Presence is tested first,
// so the 0 handed to integer() never stands in for a missing value.
int32_t required(const cli::Args& args, const QString& name)
{
    if (!args.has(name))
        throw cli::UsageError(QStringLiteral("--%1 is needed with --type").arg(name));
    return cli::Args::checkedInt32(args.integer(name, 0), QStringLiteral("--") + name);
}

// The output settings: an audio profile, or the three values themselves.
COOutput outputSettings(const cli::Args& args)
{
    // Zeroed first because the path with three separate values fills only channels, sampleRate and
    // bitRate: the other members, hasAudio and the codec name included, then read as zero and not
    // as leftover memory.
    COOutput out;
    std::memset(&out, 0, sizeof out);
    // One of the three is enough to clash with --profile, so a profile is never partly overridden.
    const bool anyValue = args.has(QStringLiteral("channels")) || args.has(QStringLiteral("sample-rate"))
        || args.has(QStringLiteral("bit-rate"));
    if (args.has(QStringLiteral("profile"))) {
        if (anyValue)
            throw cli::UsageError(QStringLiteral("give either --profile or --channels, --sample-rate and --bit-rate"));
        // The parts are taken by position, and split keeps empty ones: "1,4,2,3" gives codec 1,
        // bit-rate key 4, sample-rate key 2 and channel key 3; "1,4,2" is refused for its count;
        // "1,,2,3" passes the count and leaves the empty key to toInt32.
        const QStringList keys = args.value(QStringLiteral("profile")).split(QLatin1Char(','));
        if (keys.size() != 4)
            throw cli::UsageError(QStringLiteral("--profile wants CODEC,BITRATE_KEY,SAMPLERATE_KEY,CHANNEL_KEY"));
        AudioProfile profile;
        profile.codec = cli::Args::toInt32(keys[0], QStringLiteral("CODEC"));
        profile.bitRateKey = cli::Args::toInt32(keys[1], QStringLiteral("BITRATE_KEY"));
        profile.sampleRateKey = cli::Args::toInt32(keys[2], QStringLiteral("SAMPLERATE_KEY"));
        profile.channelKey = cli::Args::toInt32(keys[3], QStringLiteral("CHANNEL_KEY"));
        out = AudioProfileToCOOutput(profile);
        // A zero hasAudio is the sign that the conversion found no settings, so such a descriptor
        // is stopped here and never reaches the script writer.
        if (!out.hasAudio)
            throw cli::UsageError(QStringLiteral("--profile: codec %1 has no audio settings").arg(profile.codec));
        return out;
    }
    // Without a profile all three are needed; the first one missing, in this order, is the one the
    // error names.
    out.channels = required(args, QStringLiteral("channels"));
    out.sampleRate = required(args, QStringLiteral("sample-rate"));
    out.bitRate = required(args, QStringLiteral("bit-rate"));
    return out;
}

// The script sets AviSynth's working directory, against which a relative
// path would be resolved: paths are handed over absolute, as the host does.
QString absolute(const QString& path)
{
    // An empty path stays empty, because MEDIA "" means no media file and must not turn into a
    // real path.
    return path.isEmpty() ? path : filename::absolute(path);
}

// Sets the working directory, describes the audio track if --type is given, has the library write
// the script, then reports its path. The option checks all come before GenerateAVSFile, so a
// mistake in the command throws UsageError with no script written; later failures go through
// ctx.out.fail, whose value is the exit code.
int runAvs(cli::Context& ctx)
{
    const cli::Args& args = ctx.args;
    if (args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("one MEDIA path is needed (\"\" for none)"));
    const QString media = absolute(args.positional[0]);

    Korvel korvel;
    if (args.has(QStringLiteral("workdir"))) {
        QString dir = absolute(args.value(QStringLiteral("workdir")));
        // Forgets earlier causes, so that the one taken after a refusal belongs to this call.
        cli::clearCause();
        if (!korvel.SetAVSWorkDir(dir)) {
            QString cause = cli::takeCause();
            // The library's own reason wins; one is worked out from the folder's existence only
            // when none was logged.
            if (cause.isEmpty())
                cause = QFileInfo::exists(dir) ? QStringLiteral("the library does not take it")
                                               : QStringLiteral("no such file or folder");
            return ctx.out.fail(QStringLiteral("working directory refused: %1").arg(filename::display(dir)), cause);
        }
    }

    AudioTrackInfo audio;
    // Declared at function level and not in the block below: audio holds plain pointers to input
    // and output, so both must outlive the GenerateAVSFile call.
    CIInput input;
    std::memset(&input, 0, sizeof input);
    COOutput output;
    const bool withAudio = args.has(QStringLiteral("type"));
    if (withAudio) {
        audio.type = cli::Args::checkedInt32(args.integer(QStringLiteral("type"), 0), QStringLiteral("--type"));
        if (audio.type != TRACK_SOURCE_AUDIO && audio.type != TRACK_EXTERNAL_AUDIO)
            throw cli::UsageError(QStringLiteral("--type %1: the audio type is 6 (a stream of a media file) "
                                                 "or 7 (a separate audio file)")
                                      .arg(audio.type));
        const bool external = audio.type == TRACK_EXTERNAL_AUDIO;
        // Tested before the path is chosen, since the fallback on the next statement would
        // otherwise make MEDIA its own separate audio file.
        if (external && !args.has(QStringLiteral("audio")))
            throw cli::UsageError(QStringLiteral("--audio PATH is needed with --type 7"));
        // With --type 6 and no --audio the stream is looked for in MEDIA itself; with --audio it
        // comes from that other file, which then becomes srcPath in place of MEDIA.
        const QString path = args.has(QStringLiteral("audio")) ? absolute(args.value(QStringLiteral("audio"))) : media;
        const int32_t stream = required(args, QStringLiteral("stream"));
        const int32_t track = required(args, QStringLiteral("track"));
        const double delay = args.number(QStringLiteral("delay"), 0.0);
        // The level counts in 256ths, so leaving the option out gives 256/256, unchanged, and 128
        // asks for half.
        input.audioVolume = cli::Args::checkedInt32(args.integer(QStringLiteral("volume"), 256),
                                                    QStringLiteral("--volume"));
        output = outputSettings(args);

        // The media's own audio is the source group, as the host fills it.
        audio.srcPath = external ? media : path;
        // The stream id, track, delay and the two descriptors go to one group only, chosen by the
        // type. For type 7 srcPath still names MEDIA, but the other source members are not set
        // here.
        if (external) {
            audio.extPath = path;
            audio.extStreamId = stream;
            audio.extTrack = track;
            audio.extDelay = delay;
            audio.extLoop = args.flag(QStringLiteral("loop"));
            audio.extInput = &input;
            audio.extOutput = &output;
        } else {
            audio.srcStreamId = stream;
            audio.srcTrack = track;
            audio.srcDelay = delay;
            audio.extLoop = args.flag(QStringLiteral("loop"));
            audio.srcInput = &input;
            audio.srcOutput = &output;
        }
    } else {
        // Audio options without --type are refused, not dropped, so that nobody gets a script
        // without sound after asking for a track.
        for (const QString& name : kAudioOptions) {
            if (args.has(name))
                throw cli::UsageError(QStringLiteral("--%1 needs --type 6 or 7").arg(name));
        }
        if (args.flag(QStringLiteral("loop")))
            throw cli::UsageError(QStringLiteral("--loop needs --type 7"));
    }

    cli::clearCause();
    const QString script = korvel.GenerateAVSFile(media, withAudio ? &audio : nullptr);
    if (script.isEmpty()) // the script writer logs why it refused: that is the cause shown
        return ctx.out.fail(QStringLiteral("no script written"));

    QJsonObject json{{QStringLiteral("script"), script}};
    QString text = script;
    if (args.flag(QStringLiteral("print"))) {
        // The text is read back from the file just written, so --print shows what is really on
        // disk.
        QFile file(script);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // One test covers both steps: a failed open leaves its error here, and so does a failed
        // read, which readAll alone cannot tell from an empty file.
        if (file.error() != QFileDevice::NoError)
            return ctx.out.fail(QStringLiteral("the script %1 was written but cannot be read back").arg(script),
                                file.errorString());
        const QString body = filename::decode(bytes);
        json.insert(QStringLiteral("scriptText"), body);
        text += QStringLiteral("\n\n") + body;
    }
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

// Constructed during static initialisation, which ties the command name to runAvs. The first name
// list holds the options that take a value and the second the bare flags; an option read in runAvs
// has to stand in the matching list.
cli::Registration reg(
    {QStringLiteral("avs"),
     QStringLiteral("MEDIA [--workdir DIR] [--type 6|7 [--audio PATH] --stream ID --track N "
                    "[--delay S] [--loop] [--volume N] (--profile CODEC,BR,SR,CH | "
                    "--channels N --sample-rate HZ --bit-rate BPS)] [--print]"),
     QStringLiteral("writes the AviSynth script for MEDIA and an audio track into the temporary "
                    "folder and prints its path (--print: its text too)"),
     {QStringLiteral("workdir"), QStringLiteral("type"), QStringLiteral("audio"), QStringLiteral("stream"),
      QStringLiteral("track"), QStringLiteral("delay"), QStringLiteral("volume"), QStringLiteral("channels"),
      QStringLiteral("sample-rate"), QStringLiteral("bit-rate"), QStringLiteral("profile")},
     {QStringLiteral("loop"), QStringLiteral("print")},
     runAvs,
     {{QStringLiteral("MEDIA"), QStringLiteral("the media file the script opens (\"\" for none); made absolute")},
      {QStringLiteral("--workdir DIR"), QStringLiteral("AviSynth's working directory (import.pat is read there)")},
      {QStringLiteral("--type 6|7"), QStringLiteral("the audio track: 6 a stream of a media file, 7 a separate file")},
      {QStringLiteral("--audio PATH"), QStringLiteral("the audio file (type 7; type 6 defaults to MEDIA)")},
      {QStringLiteral("--stream ID"), QStringLiteral("the audio stream id (-2: none)")},
      {QStringLiteral("--track N"), QStringLiteral("the audio track number")},
      {QStringLiteral("--delay S"), QStringLiteral("the audio delay, in seconds")},
      {QStringLiteral("--loop"), QStringLiteral("loops a separate audio file (type 7)")},
      {QStringLiteral("--volume N"), QStringLiteral("the level in 256ths (256: unchanged)")},
      {QStringLiteral("--profile C,BR,SR,CH"),
       QStringLiteral("output settings from an audio profile (as korvel-cli profile)")},
      {QStringLiteral("--channels N"), QStringLiteral("output channels")},
      {QStringLiteral("--sample-rate HZ"), QStringLiteral("output sample rate, in Hz")},
      {QStringLiteral("--bit-rate BPS"), QStringLiteral("output bit rate, in bits per second")},
      {QStringLiteral("--print"), QStringLiteral("prints the script's text too")}}});

} // namespace
