// korvel-cli profile CODEC BITRATE_KEY SAMPLERATE_KEY CHANNEL_KEY
#include "cli.h"

#include "korvel.h"

namespace {

// Turns four keys into an audio profile, has the library convert it and prints the audio members
// of the result. Wrong usage throws UsageError; keys that are numbers but lead to no settings are
// an input failure, decided by hasAudio alone.
int runProfile(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 4)
        throw cli::UsageError(QStringLiteral("four keys are needed"));
    AudioProfile profile;
    // The keys are taken strictly by position, and the label given to toInt32 says which one is
    // meant: "1 4 2 3" is codec 1, bit-rate key 4, sample-rate key 2, channel key 3.
    profile.codec = cli::Args::toInt32(p[0], QStringLiteral("CODEC"));
    profile.bitRateKey = cli::Args::toInt32(p[1], QStringLiteral("BITRATE_KEY"));
    profile.sampleRateKey = cli::Args::toInt32(p[2], QStringLiteral("SAMPLERATE_KEY"));
    profile.channelKey = cli::Args::toInt32(p[3], QStringLiteral("CHANNEL_KEY"));

    const COOutput out = AudioProfileToCOOutput(profile);
    // audioCodec is a fixed-size array, so the length is bounded by its size: a name that filled
    // it without a closing zero would still not be read past the end. "ac3" followed by a zero
    // gives length 3.
    const QString codec = QString::fromLatin1(out.audioCodec,
                                              static_cast<int>(qstrnlen(out.audioCodec, sizeof out.audioCodec)));
    QJsonObject json{{QStringLiteral("hasAudio"), out.hasAudio != 0},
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
    // The result is shown only when hasAudio is set; otherwise the json and text built above are
    // dropped.
    if (!out.hasAudio) {
        // The codec is tested first, so that an unknown one is not blamed on its keys: codec 5
        // fails here, while past this test the codec is 0 or 1 and the fault must lie with a key.
        if (profile.codec != 0 && profile.codec != 1)
            return ctx.out.fail(cli::ErrorKind::Input,
                                QStringLiteral("no audio profile for codec %1").arg(profile.codec),
                                QStringLiteral("the codec is 0 (mp2) or 1 (ac3)"));
        return ctx.out.fail(cli::ErrorKind::Input,
                            QStringLiteral("no audio settings for codec %1 with keys %2, %3, %4")
                                .arg(profile.codec)
                                .arg(profile.bitRateKey)
                                .arg(profile.sampleRateKey)
                                .arg(profile.channelKey),
                            QStringLiteral("a key is outside the codec's table"));
    }
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

// Both option lists are empty, so the help entries describe the positional arguments, in the order
// runProfile reads them.
cli::Registration reg({QStringLiteral("profile"),
                       QStringLiteral("CODEC BITRATE_KEY SAMPLERATE_KEY CHANNEL_KEY"),
                       QStringLiteral("the audio members of the output descriptor an audio profile gives "
                                      "(codec 0 mp2, 1 ac3)"),
                       {},
                       {},
                       runProfile,
                       {{QStringLiteral("CODEC"), QStringLiteral("0 mp2, 1 ac3")},
                        {QStringLiteral("BITRATE_KEY"), QStringLiteral("the bit-rate key of the codec's table")},
                        {QStringLiteral("SAMPLERATE_KEY"),
                         QStringLiteral("the sample-rate key (mp2: 1 16000, 2 22050, 3 32000 Hz)")},
                        {QStringLiteral("CHANNEL_KEY"), QStringLiteral("the channel-layout key")}}});

} // namespace
