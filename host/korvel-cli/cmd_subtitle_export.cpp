// korvel-cli subtitle export MEDIA --stream N --output-size WxH [--start S]
//     [--duration S] [--delay S] [--dry-run] DIR
// korvel-cli subtitle preview MEDIA --stream N --at SECONDS [--size WxH]
//     [--delay S] OUT.png
//
// A conversion pass over a subtitle stream inside a media file, as the
// application's conversion runs it: every subtitle rendered for the output
// picture, placed, and handed to a receiver, which here saves it as a PNG
// and lists it in an index. And a preview: the video frame at a time with
// the subtitle placed on it as the conversion places it.
#include "cli.h"

#include "subtitle_stream_media.h"

#include "korvel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace {

int streamOption(const cli::Context& ctx)
{
    const long long stream = ctx.args.integer(QStringLiteral("stream"), -1);
    if (stream < 0 || stream > 100000)
        throw cli::UsageError(QStringLiteral("--stream needs a stream index"));
    return static_cast<int>(stream);
}

// The receiver of the pass: saves (unless a dry run), indexes, reports
// progress; stops the pass at the first image it cannot save.
struct Export {
    QDir dir;
    bool dryRun = false;
    double durationMs = 0.0;
    cli::Progress* progress = nullptr;
    QJsonArray index;
    QStringList written;
    QString error;

    static int receive(INTERNALSUBINFO* info, int, void* user)
    {
        Export* e = static_cast<Export*>(user);
        std::unique_ptr<QImage> image(info->image); // ours now
        QJsonObject entry{{QStringLiteral("x"), info->x},
                          {QStringLiteral("y"), info->y},
                          {QStringLiteral("start"), static_cast<qint64>(info->startTime)},
                          {QStringLiteral("end"), static_cast<qint64>(info->endTime)},
                          {QStringLiteral("width"), image ? image->width() : 0},
                          {QStringLiteral("height"), image ? image->height() : 0}};
        if (!e->dryRun) {
            const QString name = QStringLiteral("subtitle-%1.png").arg(e->index.size() + 1, 5, 10, QLatin1Char('0'));
            const QString file = e->dir.filePath(name);
            if (!image || !image->save(file, "PNG")) {
                e->error = QStringLiteral("cannot write %1").arg(file);
                QFile::remove(file);
                return 0;
            }
            e->written << file;
            entry.insert(QStringLiteral("file"), name);
        }
        e->index.append(entry);
        if (e->progress && e->durationMs > 0)
            e->progress->update(100.0 * static_cast<double>(info->startTime) / e->durationMs);
        return 1;
    }
};

int runExport(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 2)
        throw cli::UsageError(QStringLiteral("a media file and an output folder are needed"));
    const int stream = streamOption(ctx);
    int outW = 0, outH = 0;
    if (!ctx.args.size(QStringLiteral("output-size"), &outW, &outH) || outW <= 0 || outH <= 0)
        throw cli::UsageError(QStringLiteral("--output-size WxH is needed"));
    const bool dryRun = ctx.args.flag(QStringLiteral("dry-run"));
    streamcli::MediaFacts facts;
    QString error;
    if (!streamcli::probeMedia(p[0], &facts, &error)) 
        return ctx.out.fail(error);
    const double start = ctx.args.number(QStringLiteral("start"), 0.0);
    // Without --duration the pass runs to the end of the source, wherever its
    // time line begins (a subtitle-only capture keeps its broadcast clock, far
    // past the file's length); the progress bar follows the file's length.
    const bool hasDuration = ctx.args.has(QStringLiteral("duration"));
    const double rest = std::max(facts.durationSeconds - start, 0.0);
    const double duration =
        hasDuration ? ctx.args.number(QStringLiteral("duration"), 0.0) : std::max(facts.durationSeconds, 86400.0);
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    auto track = streamcli::makeTrack(p[0], stream, facts, start, duration, delay, outW, outH, &error);
    if (!track) 
        return ctx.out.fail(error);
    streamcli::StreamTrackOpt source;
    source.setTrackInfo(&track->info);
    if (!source.opened()) 
        return ctx.out.fail(streamcli::streamNotOpenedError(p[0], stream));
    Export e;
    e.dir = QDir(p[1]);
    e.dryRun = dryRun;
    e.durationMs = (hasDuration ? duration : rest) * 1000.0;
    if (!dryRun && !QDir().mkpath(p[1])) 
        return ctx.out.fail(QStringLiteral("cannot create %1").arg(p[1]));

    int accepted = 0;
    {
        cli::Progress progress(ctx.out, QStringLiteral("export"));
        e.progress = &progress;
        accepted = source.startSubtitleConvert(&Export::receive, &e);
        progress.finish();
    }
    if (!e.error.isEmpty()) {
        // Nothing half-done stays behind.
        for (const QString& f : e.written)
            QFile::remove(f);
        return ctx.out.fail(e.error);
    }
    QJsonObject json{{QStringLiteral("delivered"), e.index.size()},
                     {QStringLiteral("accepted"), accepted},
                     {QStringLiteral("dryRun"), dryRun}};
    QString text = QStringLiteral("%1 subtitles delivered (%2 accepted)").arg(e.index.size()).arg(accepted);
    if (!dryRun) {
        const QString indexFile = e.dir.filePath(QStringLiteral("index.json"));
        QSaveFile f(indexFile);
        const QJsonObject doc{{QStringLiteral("media"), QFileInfo(p[0]).absoluteFilePath()},
                              {QStringLiteral("stream"), stream},
                              {QStringLiteral("outputWidth"), outW},
                              {QStringLiteral("outputHeight"), outH},
                              {QStringLiteral("subtitles"), e.index}};
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) < 0 || !f.commit()) {
            for (const QString& w : e.written)
                QFile::remove(w);
            return ctx.out.fail(QStringLiteral("cannot write %1").arg(indexFile));
        }
        json.insert(QStringLiteral("index"), indexFile);
        text += QStringLiteral(", index %1").arg(indexFile);
    }
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

int runPreview(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 2)
        throw cli::UsageError(QStringLiteral("a media file and an output PNG are needed"));
    const int stream = streamOption(ctx);
    if (!ctx.args.has(QStringLiteral("at")))
        throw cli::UsageError(QStringLiteral("--at SECONDS is needed"));
    const double at = ctx.args.number(QStringLiteral("at"), 0.0);
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    streamcli::MediaFacts facts;
    QString error;
    if (!streamcli::probeMedia(p[0], &facts, &error)) 
        return ctx.out.fail(error);
    QImage frame = streamcli::decodeFrame(p[0], at, &error);
    if (frame.isNull()) 
        return ctx.out.fail(error);
    int w = frame.width(), h = frame.height();
    if (ctx.args.has(QStringLiteral("size")) && (!ctx.args.size(QStringLiteral("size"), &w, &h) || w <= 0 || h <= 0))
        throw cli::UsageError(QStringLiteral("--size needs WxH"));
    if (w != frame.width() || h != frame.height())
        frame = frame.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto track = streamcli::makeTrack(p[0], stream, facts, 0.0, facts.durationSeconds, delay, w, h, &error);
    if (!track) 
        return ctx.out.fail(error);
    if (!streamcli::streamOpens(*track)) 
        return ctx.out.fail(streamcli::streamNotOpenedError(p[0], stream));
    SubtitleTrackOpt facade;
    facade.setTrackInfo(&track->info);
    const OutputSubtitle* sub = facade.getOutputSubtitle(at, w, h);
    QJsonObject json{{QStringLiteral("time"), at}, {QStringLiteral("output"), p[1]}};
    QString text = QStringLiteral("%1 s: ").arg(at);
    if (sub && sub->image) {
        int x = 0, y = 0;
        streamcli::placeOnPicture(w, h, sub->image->width(), sub->image->height(),
                                  track->info.subtitleBottomMargin, &x, &y);
        QPainter painter(&frame);
        painter.drawImage(x, y, *sub->image);
        painter.end();
        json.insert(QStringLiteral("subtitle"),
                    QJsonObject{{QStringLiteral("x"), x},
                                {QStringLiteral("y"), y},
                                {QStringLiteral("width"), sub->image->width()},
                                {QStringLiteral("height"), sub->image->height()},
                                {QStringLiteral("start"), static_cast<qint64>(sub->startTime)},
                                {QStringLiteral("end"), static_cast<qint64>(sub->endTime)}});
        text += QStringLiteral("subtitle %1x%2 at (%3, %4)").arg(sub->image->width()).arg(sub->image->height()).arg(x).arg(y);
    } else {
        json.insert(QStringLiteral("subtitle"), QJsonValue::Null);
        text += QStringLiteral("no subtitle");
    }
    QSaveFile out(p[1]);
    if (!out.open(QIODevice::WriteOnly) || !frame.save(&out, "PNG") || !out.commit()) 
        return ctx.out.fail(QStringLiteral("cannot write %1").arg(p[1]));
    text += QStringLiteral(", frame %1x%2 -> %3").arg(w).arg(h).arg(p[1]);
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

cli::Registration exportReg({QStringLiteral("subtitle export"),
                             QStringLiteral("MEDIA --stream N --output-size WxH [--start S] [--duration S] "
                                            "[--delay S] [--dry-run] [--log] DIR"),
                             QStringLiteral("a conversion pass over a bitmap subtitle stream: each subtitle "
                                            "saved as a PNG, placed on the output picture, listed in "
                                            "DIR/index.json (--dry-run: rendered and placed, not saved)"),
                             {QStringLiteral("stream"), QStringLiteral("output-size"), QStringLiteral("start"),
                              QStringLiteral("duration"), QStringLiteral("delay")},
                             {QStringLiteral("dry-run"), QStringLiteral("log")},
                             runExport,
                             {{QStringLiteral("--stream N"), QStringLiteral("the subtitle stream, by container stream index")},
                              {QStringLiteral("--output-size WxH"), QStringLiteral("the output picture, in pixels")},
                              {QStringLiteral("--start S"), QStringLiteral("the pass's start on the source, in seconds (default 0)")},
                              {QStringLiteral("--duration S"), QStringLiteral("the pass's length, in seconds (default: to the end)")},
                              {QStringLiteral("--delay S"), QStringLiteral("the track's delay, in seconds")},
                              {QStringLiteral("--dry-run"), QStringLiteral("renders and places without saving")}}});

cli::Registration previewReg({QStringLiteral("subtitle preview"),
                              QStringLiteral("MEDIA --stream N --at SECONDS [--size WxH] [--delay S] [--log] OUT.png"),
                              QStringLiteral("the video frame at a time with the bitmap subtitle placed on it "
                                             "as the conversion places it"),
                              {QStringLiteral("stream"), QStringLiteral("at"), QStringLiteral("size"),
                               QStringLiteral("delay")},
                              {QStringLiteral("log")},
                              runPreview,
                              {{QStringLiteral("--stream N"), QStringLiteral("the subtitle stream, by container stream index")},
                               {QStringLiteral("--at SECONDS"), QStringLiteral("the time of the frame, in seconds")},
                               {QStringLiteral("--size WxH"), QStringLiteral("the picture size in pixels (default: the video's)")},
                               {QStringLiteral("--delay S"), QStringLiteral("the track's delay, in seconds")}}});

} // namespace
