// korvel-cli subtitle streams MEDIA
//
// The subtitle streams of a media file, as `--stream` takes them: the index,
// the codec, language, title, default and forced flags, and the number of
// subtitles where the file states it. Read through the conversion engine,
// as every command that opens media.
#include "subtitle_stream_media.h"

#include "cli.h"
#include "file_name.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The short name scripts use: the picture codecs by their disc format, a
// text codec by the engine's name ("subrip", "ass", "webvtt").
QString codecOf(const ConvertSubtitleStream& s)
{
    // Only the three picture formats get fixed names; any other kind falls through to the codec
    // string.
    switch (s.kind) {
    case CONVERT_SUBTITLE_DVD:
        return QStringLiteral("dvd");
    case CONVERT_SUBTITLE_DVB:
        return QStringLiteral("dvb");
    case CONVERT_SUBTITLE_PGS:
        return QStringLiteral("pgs");
    default:
        return QString::fromUtf8(s.codec);
    }
}

// Reads the first character without a null check, so the caller must pass a real string. An empty
// one becomes JSON null, since a default QJsonValue is null.
QJsonValue textOrNull(const char* text)
{
    return *text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue();
}

// Checks the path, has the engine list the streams, then builds the JSON array and the text lines
// in one pass, so both keep the engine's order.
int runStreams(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 1)
        throw cli::UsageError(QStringLiteral("one media file is needed"));
    const QString& media = p[0];
    struct stat st {};
    // Asking the system first gives a precise cause, such as a missing file, before the engine is
    // involved.
    if (::stat(filename::encode(media).constData(), &st) != 0) {
        // Saved at once, because building the message strings below may change errno.
        const int err = errno;
        return ctx.out.fail(cli::kindOfErrno(err), QStringLiteral("cannot read %1").arg(filename::display(media)),
                            err == ENOENT ? QStringLiteral("no such file")
                                          : QString::fromLocal8Bit(std::strerror(err)));
    }
    // Needed because stat succeeds on a folder as well.
    if (S_ISDIR(st.st_mode))
        return ctx.out.fail(cli::ErrorKind::Input, QStringLiteral("cannot read %1").arg(filename::display(media)),
                            QStringLiteral("it is a folder"));
    std::vector<ConvertSubtitleStream> streams;
    QString error;
    // The kind of error hangs on the wording of the message: one that begins with "cannot open"
    // counts as bad input, anything else as an engine failure. Rewording it in listSubtitleStreams
    // would change what is reported here.
    if (!streamcli::listSubtitleStreams(media, &streams, &error))
        return ctx.out.fail(
            error.startsWith(QLatin1String("cannot open")) ? cli::ErrorKind::Input : cli::ErrorKind::Engine, error);

    QJsonArray list;
    QStringList lines;
    for (const ConvertSubtitleStream& s : streams) {
        // Every key is present for every stream, with null for an empty language or title. A
        // negative count means the number is not known and also gives null, while 0 stays 0.
        list.append(QJsonObject{
            {QStringLiteral("stream"), s.streamId},
            {QStringLiteral("codec"), codecOf(s)},
            {QStringLiteral("codecName"), QString::fromUtf8(s.codecName)},
            {QStringLiteral("language"), textOrNull(s.language)},
            {QStringLiteral("title"), textOrNull(s.title)},
            {QStringLiteral("default"), s.isDefault != 0},
            {QStringLiteral("forced"), s.isForced != 0},
            {QStringLiteral("count"), s.count >= 0 ? QJsonValue(static_cast<double>(s.count)) : QJsonValue()}});
        // Unlike the JSON, the text line leaves out what is absent, so a line may read: stream 2:
        // subrip, eng, "Signs", forced, 120 subtitles.
        QStringList parts{QStringLiteral("stream %1: %2").arg(s.streamId).arg(codecOf(s))};
        if (*s.language)
            parts << QString::fromUtf8(s.language);
        if (*s.title)
            parts << QStringLiteral("\"%1\"").arg(QString::fromUtf8(s.title));
        if (s.isDefault)
            parts << QStringLiteral("default");
        if (s.isForced)
            parts << QStringLiteral("forced");
        if (s.count >= 0)
            parts << QStringLiteral("%1 subtitles").arg(s.count);
        lines << parts.join(QStringLiteral(", "));
    }
    // A file without subtitle streams is still a success: the JSON has an empty array and only the
    // text gets this sentence.
    if (lines.isEmpty())
        lines << QStringLiteral("%1 holds no subtitle stream").arg(filename::display(media));
    ctx.out.result(QJsonObject{{QStringLiteral("file"), media}, {QStringLiteral("streams"), list}},
                   lines.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

// Nothing here uses this object by name; constructing it at start-up hands runStreams over
// together with the command's name and help text.
cli::Registration streamsReg({QStringLiteral("subtitle streams"),
                              QStringLiteral("MEDIA"),
                              QStringLiteral("the subtitle streams of a media file with the index --stream takes, "
                                             "codec, language, title, default and forced flags, and the number of "
                                             "subtitles where the file states it"),
                              {},
                              {},
                              runStreams,
                              {}});

} // namespace
