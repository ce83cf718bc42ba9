// korvel-cli profile CODEC BITRATE_KEY SAMPLERATE_KEY CHANNEL_KEY
#include "cli.h"

#include "korvel.h"

namespace {

int runProfile(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 4)
        throw cli::UsageError(QStringLiteral("four keys are needed"));
    AudioProfile profile;
    profile.codec = cli::Args::toInt32(p[0], QStringLiteral("CODEC"));
    profile.bitRateKey = cli::Args::toInt32(p[1], QStringLiteral("BITRATE_KEY"));
    profile.sampleRateKey = cli::Args::toInt32(p[2], QStringLiteral("SAMPLERATE_KEY"));
    profile.channelKey = cli::Args::toInt32(p[3], QStringLiteral("CHANNEL_KEY"));

    const COOutput out = AudioProfileToCOOutput(profile);
    const QString codec = QString::fromLatin1(out.audioCodec, static_cast<int>(qstrnlen(out.audioCodec, sizeof out.audioCodec)));
    QJsonObject json{{QStringLiteral("hasAudio"), out.hasAudio},
                     {QStringLiteral("audioCodec"), codec},
                     {QStringLiteral("bitRate"), out.bitRate},
                     {QStringLiteral("sampleRate"), out.sampleRate},
                     {QStringLiteral("channels"), out.channels}};
    QString text = QStringLiteral("hasAudio:   %1\naudioCodec: %2\nbitRate:    %3 bit/s\n"
                                  "sampleRate: %4 Hz\nchannels:   %5")
                       .arg(out.hasAudio)
                       .arg(codec.isEmpty() ? QStringLiteral("(none)") : codec)
                       .arg(out.bitRate)
                       .arg(out.sampleRate)
                       .arg(out.channels);
    ctx.out.result(json, text);
    return out.hasAudio ? cli::EXIT_OK : cli::EXIT_REFUSED;
}

cli::Registration reg({QStringLiteral("profile"),
                       QStringLiteral("CODEC BITRATE_KEY SAMPLERATE_KEY CHANNEL_KEY"),
                       QStringLiteral("the audio members of the output descriptor an audio profile gives "
                                      "(codec 0 mp2, 1 ac3)"),
                       {},
                       {},
                       runProfile});

} // namespace
