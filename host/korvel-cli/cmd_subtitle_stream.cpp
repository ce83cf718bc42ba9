// korvel-cli subtitle show MEDIA --stream N [--size WxH] [--png DIR] [--delay SECONDS] TIME...
//
// The facade's answer for a subtitle stream inside a media file (a type-9
// track), as the application's preview asks it: one lookup per time, in the
// order given, for a picture of the given size (default: the video's).
#include "file_name.h"
#include "subtitle_stream.h"

#include "subtitle_stream_media.h"
#include "atomic_output.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <cerrno>

namespace {

// Cuts whole milliseconds into hours, minutes, seconds and a three-digit rest by integer division:
// 3723004 becomes 01:02:03,004. The hours have no modulo, so they grow past two digits instead of
// wrapping, and 360000000 gives 100:00:00,000.
QString clockText(int64_t ms)
{
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

// Works in a fixed order: arguments first, then the media facts, the picture folder, the track,
// the facade, and one lookup per time. Mistakes in the arguments leave as a thrown UsageError,
// failures of the work itself through ctx.out.fail. Each time gets its own ctx.out.result before
// the next lookup, so a failure midway comes after the results already given.
int runSubtitleShowStream(cli::Context& ctx)
{
    // Notes what the library says of streams it cannot open.
    streamcli::LogFilter logFilter;
    const QStringList& p = ctx.args.positional;
    if (p.size() < 2)
        throw cli::UsageError(QStringLiteral("a media file and at least one time are needed"));
    const long long stream = ctx.args.integer(QStringLiteral("stream"), -1);
    // The default of -1 lets a missing --stream fail here too, and the upper bound keeps the later
    // casts to int lossless.
    if (stream < 0 || stream > 100000)
        throw cli::UsageError(QStringLiteral("--stream needs a stream index"));
    QList<double> times;
    // Starts at 1 because p[0] is the media file. Repeated or unsorted times stay as they are.
    for (int i = 1; i < p.size(); ++i)
        times << cli::Args::toNumber(p[i], QStringLiteral("TIME"));
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    const QString pngDir = ctx.args.value(QStringLiteral("png"));
    streamcli::MediaFacts facts;
    QString error;
    if (!streamcli::probeMedia(p[0], &facts, &error))
        return ctx.out.fail(error);
    int width = facts.width, height = facts.height;
    // Without --size the video's own dimensions stay in place; with it both are overwritten.
    if (ctx.args.has(QStringLiteral("size"))
        && (!ctx.args.size(QStringLiteral("size"), &width, &height) || width <= 0 || height <= 0))
        throw cli::UsageError(QStringLiteral("--size needs WxH"));
    // Only reached with unusable dimensions when --size was not given, since a bad --size has
    // already thrown.
    if (width <= 0 || height <= 0)
        throw cli::UsageError(QStringLiteral("the media has no video: --size WxH is needed"));
    if (!pngDir.isEmpty() && !filename::makeFolders(pngDir))
        return ctx.out.fail(cli::kindOfErrno(errno), QStringLiteral("cannot create %1").arg(filename::display(pngDir)),
                            QString::fromLocal8Bit(std::strerror(errno)));
    // The delay goes into the track and is not added to the times, which are looked up and
    // reported as typed.
    auto track = streamcli::makeTrack(p[0], static_cast<int>(stream), facts, 0.0, facts.durationSeconds, delay, width,
                                      height, &error);
    if (!track)
        return ctx.out.fail(error);
    // Declared after logFilter and track because locals are destroyed in reverse order: the facade
    // goes before the two objects it was opened with.
    streamcli::StreamFacade facade;
    if (!facade.open(*track, logFilter))
        return ctx.out.fail(streamcli::streamNotOpenedError(p[0], static_cast<int>(stream), logFilter));
    int saved = 0;
    for (double seconds : times) {
        const OutputSubtitle* sub = facade.getOutputSubtitle(seconds, width, height);
        // Checked before the null test, or a failed read could pass for a time without a subtitle.
        if (!logFilter.readError().isEmpty())
            return ctx.out.fail(QStringLiteral("the subtitle stream of %1 cannot be read").arg(filename::display(p[0])),
                                logFilter.readError());
        QJsonObject json{{QStringLiteral("time"), seconds}};
        QString text = QStringLiteral("%1 s: ").arg(seconds);
        // No subtitle at this time is an answer, not an error: it is reported as null and the loop
        // goes on.
        if (!sub) {
            json.insert(QStringLiteral("subtitle"), QJsonValue::Null);
            text += QStringLiteral("null");
            ctx.out.result(json, text);
            continue;
        }
        QJsonObject shown{{QStringLiteral("outputKind"), sub->kind},
                          {QStringLiteral("startMs"), static_cast<qint64>(sub->startTime)},
                          {QStringLiteral("endMs"), static_cast<qint64>(sub->endTime)}};
        text +=
            QStringLiteral("kind %1, %2 --> %3").arg(sub->kind).arg(clockText(sub->startTime), clockText(sub->endTime));
        if (sub->image) {
            shown.insert(QStringLiteral("width"), sub->image->width());
            shown.insert(QStringLiteral("height"), sub->image->height());
            text += QStringLiteral(", image %1x%2").arg(sub->image->width()).arg(sub->image->height());
            if (!pngDir.isEmpty()) {
                // The name is the time in rounded milliseconds, padded to eight digits: 12.5 gives
                // show-00012500.png. Times that round to the same millisecond share one name.
                const QString file = filename::join(
                    pngDir,
                    QStringLiteral("show-%1.png")
                        .arg(static_cast<qint64>(std::llround(seconds * 1000.0)), 8, 10, QLatin1Char('0')));
                fileout::removeStaleTemporaries(filename::encode(file).toStdString());
                if (!streamcli::writePng(*sub->image, file, &error))
                    return ctx.out.fail(error);
                ++saved;
                shown.insert(QStringLiteral("png"), file);
                text += QStringLiteral(" -> %1").arg(filename::display(file));
            }
        } else {
            text += QStringLiteral(" (not drawn)");
        }
        json.insert(QStringLiteral("subtitle"), shown);
        ctx.out.result(json, text);
    }
    return cli::EXIT_OK;
}
