// korvel-cli subtitle info FILE
// korvel-cli subtitle show FILE [--delay SECONDS] TIME...
// korvel-cli subtitle to-srt FILE OUT [--from MS] [--to MS] [--delay SECONDS]
// korvel-cli subtitle to-srt FILE OUT --source START_SECONDS DURATION_SECONDS
//
// External subtitle files as the application binds them: a type-16 track
// record naming the file, one facade or source object per command.
#include "cli.h"
#include "subtitle_stream.h"

#include "korvel.h"
#include "utility.h"

#include <QFileInfo>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// While a command runs, its log lines ("LEVEL text", as the library's
// default) go to standard error in large writes: a conversion logs a line
// per text, and one write per line would cost more than the conversion.
class BufferedLog {
public:
    BufferedLog() { UtilitySetLogSink(sink, this); }
    ~BufferedLog()
    {
        UtilitySetLogSink(nullptr, nullptr);
        flush();
    }
    BufferedLog(const BufferedLog&) = delete;
    BufferedLog& operator=(const BufferedLog&) = delete;

private:
    static void sink(int level, const char* line, void* user)
    {
        BufferedLog* self = static_cast<BufferedLog*>(user);
        self->pending_ += std::to_string(level);
        self->pending_ += ' ';
        self->pending_ += line;
        self->pending_ += '\n';
        if (self->pending_.size() >= 64 * 1024)
            self->flush();
    }
    void flush()
    {
        size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t n = ::write(STDERR_FILENO, pending_.data() + done, pending_.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        pending_.clear();
    }
    std::string pending_;
};

// The source object with its detected format in view; the host sees the
// type code only through a derived class, as here.
class InspectedSubtitle : public ExternalSubtitleTrackOpt {
public:
    int type() const { return fileType; }
};

QString typeName(int code)
{
    switch (code) {
    case SUBFILE_NONE: return QStringLiteral("not recognised");
    case SUBFILE_MICRODVD: return QStringLiteral("MicroDVD");
    case SUBFILE_SUBRIP: return QStringLiteral("SubRip");
    case SUBFILE_SUBRIP_DOT: return QStringLiteral("SubRip with dotted fractions");
    case SUBFILE_SSA1: return QStringLiteral("Sub Station Alpha v1");
    case SUBFILE_SSA4: return QStringLiteral("Sub Station Alpha v4");
    case SUBFILE_ASS: return QStringLiteral("Advanced SubStation Alpha (v4+)");
    case 6: return QStringLiteral("h:m:s: timed lines (recognised, not read)");
    case 7: return QStringLiteral("SAMI (recognised, not read)");
    case 8: return QStringLiteral("[INFORMATION] header format (recognised, not read)");
    case 9: return QStringLiteral("{T h:m:s:f} timed lines (recognised, not read)");
    case 10: return QStringLiteral("[start][end] lines (recognised, not read)");
    case 11: return QStringLiteral("AQTitle (recognised, not read)");
    case 12: return QStringLiteral("start,end, lines (recognised, not read)");
    case 13: return QStringLiteral("FORMAT= header format (recognised, not read)");
    case 14: return QStringLiteral("JACOSub (recognised, not read)");
    case 15: return QStringLiteral("{h:m:s} lines (recognised, not read)");
    case 16: return QStringLiteral("RealText (recognised, not read)");
    case 17: return QStringLiteral("[h:m:s] lines (recognised, not read)");
    case 18: return QStringLiteral("*** START SCRIPT format (recognised, not read)");
    default: return QStringLiteral("unknown");
    }
}

QString clock(int64_t ms)
{
    const bool negative = ms < 0;
    const uint64_t t = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    return QStringLiteral("%1%2:%3:%4,%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(t / 3600000, 2, 10, QLatin1Char('0'))
        .arg(t / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 1000, 3, 10, QLatin1Char('0'));
}

TrackInfo externalTrack(const QString& file, double delaySeconds)
{
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = file;
    track.subtitleDelay = delaySeconds;
    return track;
}

int runInfo(cli::Context& ctx)
{
    BufferedLog log;
    const QStringList& p = ctx.args.positional;
    if (p.size() != 1)
        throw cli::UsageError(QStringLiteral("one subtitle file is needed"));
    TrackInfo track = externalTrack(p[0], 0.0);
    InspectedSubtitle source;
    const bool accepted = source.setTrackInfo(&track);
    const int type = source.type();
    // The lookups and the conversion read the end time as unsigned; so is it shown.
    const qint64 end = static_cast<qint64>(static_cast<uint32_t>(source.retriveEndTime()));
    const QJsonObject json{{QStringLiteral("file"), p[0]},
                           {QStringLiteral("accepted"), accepted},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("typeName"), typeName(type)},
                           {QStringLiteral("endTime"), end}};
    const QString text = QStringLiteral("file:     %1\naccepted: %2\ntype:     %3 (%4)\nend time: %5 ms (%6)")
                             .arg(p[0], accepted ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(type)
                             .arg(typeName(type))
                             .arg(end)
                             .arg(clock(end));
    ctx.out.result(json, text);
    return accepted ? cli::EXIT_OK : cli::EXIT_REFUSED;
}

int runShow(cli::Context& ctx)
{
    if (ctx.args.has(QStringLiteral("stream")))
        return runSubtitleShowStream(ctx);
    BufferedLog log;
    const QStringList& p = ctx.args.positional;
    if (p.size() < 2)
        throw cli::UsageError(QStringLiteral("a subtitle file and at least one time are needed"));
    QList<double> times;
    for (int i = 1; i < p.size(); ++i)
        times << cli::Args::toNumber(p[i], QStringLiteral("TIME"));
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    int width = 0, height = 0;
    ctx.args.size(QStringLiteral("size"), &width, &height);

    TrackInfo track = externalTrack(p[0], delay);
    if (!QFileInfo::exists(p[0])) {
        ctx.out.error(QStringLiteral("no such file: %1").arg(p[0]));
        return cli::EXIT_REFUSED;
    }
    SubtitleTrackOpt facade;
    facade.setTrackInfo(&track);
    for (double seconds : times) {
        const OutputSubtitle* sub = facade.getOutputSubtitle(seconds, width, height);
        QJsonObject json{{QStringLiteral("time"), seconds}};
        QString text = QStringLiteral("%1 s: ").arg(seconds);
        if (!sub) {
            json.insert(QStringLiteral("subtitle"), QJsonValue::Null);
            text += QStringLiteral("null");
        } else {
            const QJsonValue body = sub->text ? QJsonValue(QString::fromUtf8(sub->text)) : QJsonValue();
            json.insert(QStringLiteral("kind"), sub->kind);
            json.insert(QStringLiteral("text"), body);
            json.insert(QStringLiteral("start"), static_cast<qint64>(sub->startTime));
            json.insert(QStringLiteral("end"), static_cast<qint64>(sub->endTime));
            QString shown = sub->text ? QString::fromUtf8(sub->text) : QStringLiteral("(no text)");
            if (sub->text && !*sub->text)
                shown = QStringLiteral("(empty)");
            text += QStringLiteral("kind %1, %2 --> %3, %4")
                        .arg(sub->kind)
                        .arg(clock(sub->startTime), clock(sub->endTime))
                        .arg(sub->text && *sub->text
                                 ? QLatin1Char('"') + shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                                       + QLatin1Char('"')
                                 : shown);
        }
        ctx.out.result(json, text);
    }
    return cli::EXIT_OK;
}

int runToSrt(cli::Context& ctx)
{
    BufferedLog log;
    const QStringList& p = ctx.args.positional;
    const bool fromSource = ctx.args.flag(QStringLiteral("source"));
    if (fromSource) {
        if (p.size() != 4)
            throw cli::UsageError(QStringLiteral("--source needs FILE OUT START_SECONDS DURATION_SECONDS"));
        if (ctx.args.has(QStringLiteral("from")) || ctx.args.has(QStringLiteral("to")))
            throw cli::UsageError(QStringLiteral("--source takes its window from the source range"));
    } else if (p.size() != 2) {
        throw cli::UsageError(QStringLiteral("a subtitle file and an output file are needed"));
    }
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    TrackInfo track = externalTrack(p[0], delay);
    CIInput input{};
    ExternalSubtitleTrackOpt source;
    if (!source.setTrackInfo(&track)) {
        ctx.out.error(QStringLiteral("%1: not an accepted subtitle file").arg(p[0]));
        return cli::EXIT_REFUSED;
    }

    QString out = p[1];
    bool written;
    QJsonObject json{{QStringLiteral("file"), p[0]}, {QStringLiteral("output"), out}};
    if (fromSource) {
        input.startTime = cli::Args::toNumber(p[2], QStringLiteral("START_SECONDS"));
        input.duration = cli::Args::toNumber(p[3], QStringLiteral("DURATION_SECONDS"));
        track.sourceInput = &input;
        ExteralSubtitleInfo info{};
        const QByteArray path = out.toLocal8Bit();
        if (static_cast<size_t>(path.size()) >= sizeof info.outputFile) {
            ctx.out.error(QStringLiteral("output path longer than %1 bytes").arg(sizeof info.outputFile - 1));
            return cli::EXIT_REFUSED;
        }
        std::memcpy(info.outputFile, path.constData(), static_cast<size_t>(path.size()));
        written = source.getSingleSubtitleInfo(&info, 0);
        json.insert(QStringLiteral("sourceStart"), input.startTime);
        json.insert(QStringLiteral("sourceDuration"), input.duration);
    } else {
        const long long from = ctx.args.integer(QStringLiteral("from"), 0);
        // By default the window reaches the end of the last delayed cue.
        const long long end = static_cast<long long>(static_cast<uint32_t>(source.retriveEndTime()))
            + static_cast<long long>(std::trunc(delay * 1000.0));
        const long long to = ctx.args.integer(QStringLiteral("to"), end > 0 ? end : 0);
        if (from < 0 || to < 0)
            throw cli::UsageError(QStringLiteral("--from and --to are milliseconds from 0 on"));
        written = source.ConvertToSrtFile(static_cast<unsigned long>(from), static_cast<unsigned long>(to), out);
        json.insert(QStringLiteral("from"), from);
        json.insert(QStringLiteral("to"), to);
    }
    json.insert(QStringLiteral("written"), written);
    ctx.out.result(json, written ? QStringLiteral("written: %1").arg(out)
                                 : QStringLiteral("nothing written: no cue in the window (or the file "
                                                  "could not be written); no file at %1")
                                       .arg(out));
    return written ? cli::EXIT_OK : cli::EXIT_REFUSED;
}

cli::Registration infoReg({QStringLiteral("subtitle info"), QStringLiteral("FILE"),
                           QStringLiteral("whether an external subtitle file is accepted, its format "
                                          "code and the end of its last cue"),
                           {},
                           {},
                           runInfo});

cli::Registration showReg({QStringLiteral("subtitle show"),
                           QStringLiteral("FILE [--delay SECONDS] TIME... | MEDIA --stream N [--size WxH] "
                                          "[--png DIR] [--delay SECONDS] [--log] TIME..."),
                           QStringLiteral("the subtitle one track shows at each time, in the order given "
                                          "(null, or kind, text, start and end)"),
                           {QStringLiteral("delay"), QStringLiteral("stream"), QStringLiteral("size"),
                            QStringLiteral("png")},
                           {},
                           runShow});

cli::Registration toSrtReg({QStringLiteral("subtitle to-srt"),
                            QStringLiteral("FILE OUT [--from MS] [--to MS] [--delay SECONDS] | FILE OUT "
                                           "--source START_SECONDS DURATION_SECONDS"),
                            QStringLiteral("writes the cues of a time window as a SubRip file, times from "
                                           "the window's start, delay included"),
                            {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("delay")},
                            {QStringLiteral("source")},
                            runToSrt});

} // namespace
