// korvel-cli subtitle info FILE [--charset NAME]
// korvel-cli subtitle show FILE [--delay SECONDS] [--charset NAME] TIME...
// korvel-cli subtitle to-srt FILE OUT [--from SECONDS] [--to SECONDS] [--delay SECONDS] [--charset NAME]
// korvel-cli subtitle to-srt FILE OUT --source START_SECONDS DURATION_SECONDS [--charset NAME]
//
// External subtitle files as the application binds them: a type-16 track
// record naming the file, one facade or source object per command.
#include "file_name.h"
#include "cli.h"
#include "subtitle_stream.h"

#include "korvel.h"
#include "atomic_output.h"

#include <QFileInfo>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The source object with its detected format in view; the host sees the
// type code only through a derived class, as here.
class InspectedSubtitle : public ExternalSubtitleTrackOpt {
public:
    // Read after setTrackInfo(), also when that refused the file: refuseFile() needs the code to
    // name a format that is recognised but not read.
    int type() const { return fileType; }
};

// The formats by file type code: a readable name, and whether the library
// reads the format's cues or only recognises it.
struct FormatName {
    int code;
    const char* name;
    bool read;
};

const FormatName kFormatNames[] = {
    {SUBFILE_MICRODVD, "MicroDVD", true},
    {SUBFILE_SUBRIP, "SubRip", true},
    {SUBFILE_SUBRIP_DOT, "SubRip with dotted fractions", true},
    {SUBFILE_SSA1, "Sub Station Alpha v1", true},
    {SUBFILE_SSA4, "Sub Station Alpha v4", true},
    {SUBFILE_ASS, "Advanced SubStation Alpha (v4+)", true},
    {SUBFILE_TMPLAYER, "TMPlayer (h:m:s: timed lines)", true},
    {SUBFILE_SAMI, "SAMI", true},
    {SUBFILE_SUBVIEWER2, "SubViewer 2", true},
    {SUBFILE_BRACE_T, "{T h:m:s:f} timed lines", false},
    {SUBFILE_MPL2, "MPL2, or SubViewer 1 with lone [h:m:s] lines", true},
    {SUBFILE_AQTITLE, "AQTitle", true},
    {SUBFILE_PJS, "PJS", true},
    {SUBFILE_MPSUB, "MPSub", true},
    {SUBFILE_JACOSUB, "JACOSub", true},
    {SUBFILE_BRACE_CLOCK, "{h:m:s} lines", false},
    {SUBFILE_REALTEXT, "RealText", true},
    {SUBFILE_SUBVIEWER1, "SubViewer 1", true},
    {SUBFILE_START_SCRIPT, "SubViewer 1 (*** START SCRIPT header)", true},
    {SUBFILE_WEBVTT, "WebVTT", true},
};

const FormatName* formatName(int code)
{
    for (const FormatName& f : kFormatNames) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

QString typeName(int code)
{
    if (code == SUBFILE_NONE)
        return QStringLiteral("not recognised");
    const FormatName* f = formatName(code);
    if (!f)
        return QStringLiteral("unknown");
    return f->read ? QString::fromLatin1(f->name)
                   : QStringLiteral("%1 (recognised, not read)").arg(QLatin1String(f->name));
}

// Writes milliseconds as hours, minutes, seconds and a three-digit fraction: 3725042 gives
// 01:02:05,042. Two digits are the least for the hours, not the most, so 360000000 gives
// 100:00:00,000.
QString clock(int64_t ms)
{
    const bool negative = ms < 0;
    // The sign is removed in unsigned arithmetic because the lowest int64_t has no positive
    // counterpart. For -1500 this gives 1500, shown as -00:00:01,500.
    const uint64_t t = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    return QStringLiteral("%1%2:%3:%4,%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(t / 3600000, 2, 10, QLatin1Char('0'))
        .arg(t / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 1000, 3, 10, QLatin1Char('0'));
}

// Returns the record by value. The callers pass its address to setTrackInfo(), so each keeps it in
// a local declared before the object that receives it, which makes the record outlive that object.
TrackInfo externalTrack(const QString& file, double delaySeconds)
{
    TrackInfo track;
    // Must come before the assignments, which replace its initial values for the type, the file
    // and the delay.
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = file;
    track.subtitleDelay = delaySeconds;
    return track;
}

QString acceptedExtensions()
{
    QStringList list;
    for (const char* e : ExternalSubtitleTrackOpt::supportedExtensions) {
        if (e)
            list << QString::fromLatin1(e);
    }
    list << QString::fromLatin1(ExternalSubtitleTrackOpt::webVttExtension);
    return list.join(QStringLiteral(", "));
}

// Why a subtitle file is not taken, as far as the host can tell before the
// library's own word (its level-2 lines) is asked: empty when the file looks
// readable and has an accepted extension.
QString fileFault(const QString& file, cli::ErrorKind* kind = nullptr)
{
    // By the name's bytes: a name need not be UTF-8.
    const QByteArray name = filename::encode(file);
    struct stat st {};
    cli::ErrorKind unused;
    cli::ErrorKind& k = kind ? *kind : unused;
    k = cli::ErrorKind::Input;
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        k = cli::kindOfErrno(err);
        return err == ENOENT ? QStringLiteral("no such file") : QString::fromLocal8Bit(std::strerror(err));
    }
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (::access(name.constData(), R_OK) != 0) {
        k = cli::ErrorKind::Io;
        return QStringLiteral("it cannot be read (permission denied)");
    }
    const QString suffix = QFileInfo(file).suffix().toLower();
    bool known = false;
    for (const char* e : ExternalSubtitleTrackOpt::supportedExtensions) {
        const QString ext = e ? QString::fromLatin1(e).toLower() : QString();
        if (!ext.isEmpty() && (ext == suffix || ext == QLatin1Char('.') + suffix))
            known = true;
    }
    if (QLatin1Char('.') + suffix == QLatin1String(ExternalSubtitleTrackOpt::webVttExtension))
        known = true;
    if (!known)
        return QStringLiteral("the extension is not one of a subtitle file (%1)").arg(acceptedExtensions());
    return QString();
}

// A file the library did not take: the cause, from the file itself, the
// library's log, or its recognised type.
int refuseFile(const cli::Context& ctx, const QString& file, int type)
{
    cli::ErrorKind kind = cli::ErrorKind::Input;
    QString cause = fileFault(file, &kind);
    struct stat st {};
    const QByteArray name = filename::encode(file);
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(name.constData(), R_OK) != 0)
        return ctx.out.fail(kind, QStringLiteral("cannot read %1").arg(filename::display(file)), cause);
    if (cause.isEmpty())
        cause = cli::takeCause();
    if (cause.isEmpty() && formatName(type) && !formatName(type)->read)
        cause = QStringLiteral("its format (%1) is recognised but not read").arg(typeName(type));
    if (cause.isEmpty())
        cause = QStringLiteral("its format is not recognised");
    return ctx.out.fail(cli::ErrorKind::Input,
                        QStringLiteral("%1 is not an accepted subtitle file").arg(filename::display(file)), cause);
}

// The code page --charset names, checked before any file is read: a name no
// codec knows is a mistake in the command.
QByteArray charsetOption(const cli::Context& ctx)
{
    if (!ctx.args.has(QStringLiteral("charset")))
        return QByteArray();
    const QByteArray name = ctx.args.value(QStringLiteral("charset")).toUtf8();
    ExternalSubtitleTrackOpt check;
    const bool known = !name.isEmpty() && check.setCodePage(name.constData());
    cli::clearCause(); // said here, in the command's words
    if (!known)
        throw cli::UsageError(QStringLiteral("--charset: no code page is named \"%1\" (for example windows-1251, "
                                             "ISO-8859-2, KOI8-R, Big5, GB18030, CP949, Shift_JIS)")
                                  .arg(QString::fromUtf8(name)));
    return name;
}

int runInfo(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 1)
        throw cli::UsageError(QStringLiteral("one subtitle file is needed"));
    const QByteArray charset = charsetOption(ctx);
    TrackInfo track = externalTrack(p[0], 0.0);
    InspectedSubtitle source;
    if (!charset.isEmpty())
        source.setCodePage(charset.constData());
    cli::clearCause();
    const bool accepted = source.setTrackInfo(&track);
    const int type = source.type();
    if (!accepted)
        return refuseFile(ctx, p[0], type);
    // The lookups and the conversion read the end time as unsigned; so is it shown.
    const qint64 end = static_cast<qint64>(static_cast<uint32_t>(source.retriveEndTime()));
    const QJsonObject json{{QStringLiteral("file"), p[0]},
                           {QStringLiteral("accepted"), accepted},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("typeName"), typeName(type)},
                           {QStringLiteral("endTimeMs"), end},
                           {QStringLiteral("encoding"), QString::fromLatin1(source.codePage())},
                           {QStringLiteral("encodingChosenBy"), QString::fromLatin1(source.codePageSource())}};
    const QString text = QStringLiteral("file:     %1\naccepted: %2\ntype:     %3 (%4)\nend time: %5 s (%6)\n"
                                        "encoding: %7 (%8)")
                             .arg(filename::display(p[0]), accepted ? QStringLiteral("yes") : QStringLiteral("no"))
                             .arg(type)
                             .arg(typeName(type))
                             .arg(static_cast<double>(end) / 1000.0, 0, 'f', 3)
                             .arg(clock(end))
                             .arg(QString::fromLatin1(source.codePage()), QString::fromLatin1(source.codePageSource()));
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

int runShow(cli::Context& ctx)
{
    if (ctx.args.has(QStringLiteral("stream"))) {
        if (ctx.args.has(QStringLiteral("charset")))
            throw cli::UsageError(
                QStringLiteral("--charset applies to a text subtitle file, not to a subtitle stream"));
        return runSubtitleShowStream(ctx);
    }
    const QByteArray charset = charsetOption(ctx);
    const QStringList& p = ctx.args.positional;
    if (p.size() < 2)
        throw cli::UsageError(QStringLiteral("a subtitle file and at least one time are needed"));
    if (ctx.args.has(QStringLiteral("png")))
        throw cli::UsageError(QStringLiteral("--png does not apply to a text subtitle file (it saves the images "
                                             "of a bitmap subtitle stream: MEDIA --stream N)"));
    QList<double> times;
    for (int i = 1; i < p.size(); ++i)
        times << cli::Args::toNumber(p[i], QStringLiteral("TIME"));
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    int width = 0, height = 0;
    ctx.args.size(QStringLiteral("size"), &width, &height);

    TrackInfo track = externalTrack(p[0], delay);
    cli::ErrorKind kind = cli::ErrorKind::Input;
    const QString fault = fileFault(p[0], &kind);
    if (!fault.isEmpty()) {
        struct stat st {};
        const QByteArray name = filename::encode(p[0]);
        // A media file given without --stream is a usage slip, not a refusal.
        if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.constData(), R_OK) == 0)
            throw cli::UsageError(QStringLiteral("%1 is not a subtitle file (%2); for a subtitle stream inside a "
                                                 "media file give --stream N")
                                      .arg(filename::display(p[0]), acceptedExtensions()));
        return ctx.out.fail(kind, QStringLiteral("cannot read %1").arg(filename::display(p[0])), fault);
    }
    SubtitleTrackOpt facade;
    cli::clearCause();
    if (!facade.setTrackInfo(&track)) {
        InspectedSubtitle probe;
        cli::clearCause(); // the probe says it again
        TrackInfo again = externalTrack(p[0], delay);
        probe.setTrackInfo(&again);
        return refuseFile(ctx, p[0], probe.type());
    }
    if (!charset.isEmpty())
        facade.setCodePage(charset.constData());
    for (double seconds : times) {
        const OutputSubtitle* sub = facade.getOutputSubtitle(seconds, width, height);
        QJsonObject json{{QStringLiteral("time"), seconds}};
        QString text = QStringLiteral("%1 s: ").arg(seconds);
        // Between cues the track answers an empty text: nothing is shown,
        // as after the last cue.
        const bool nothing = !sub || (!sub->image && (!sub->text || !*sub->text));
        if (nothing) {
            json.insert(QStringLiteral("subtitle"), QJsonValue::Null);
            text += QStringLiteral("null");
        } else {
            const QJsonValue body = sub->text ? QJsonValue(QString::fromUtf8(sub->text)) : QJsonValue();
            json.insert(QStringLiteral("subtitle"),
                        QJsonObject{{QStringLiteral("outputKind"), sub->kind},
                                    {QStringLiteral("text"), body},
                                    {QStringLiteral("startMs"), static_cast<qint64>(sub->startTime)},
                                    {QStringLiteral("endMs"), static_cast<qint64>(sub->endTime)}});
            QString shown = QString::fromUtf8(sub->text);
            text += QStringLiteral("kind %1, %2 --> %3, \"%4\"")
                        .arg(sub->kind)
                        .arg(clock(sub->startTime), clock(sub->endTime))
                        .arg(shown.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        }
        ctx.out.result(json, text);
    }
    return cli::EXIT_OK;
}

// "-" and the paths that name the program's own standard output.
bool isStandardOutput(const QString& out)
{
    if (out == QLatin1String("-"))
        return true;
    const std::string path = filename::encode(out).toStdString();
    return fileout::isStreamPath(path) && fileout::sameFile(path, "/dev/stdout");
}

// Why an output path cannot take a file, as far as can be seen before
// writing: empty when it looks writable.
QString outputFault(const QString& out)
{
    // A link at the path is replaced, whatever it points to: only a folder
    // of its own stands in the way.
    const QFileInfo fi(out);
    if (fi.isDir() && !fi.isSymLink())
        return QStringLiteral("%1 is a folder").arg(filename::display(out));
    const QFileInfo folder(fi.absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.filePath());
    return QString();
}

int runToSrt(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    const bool fromSource = ctx.args.flag(QStringLiteral("source"));
    if (fromSource) {
        if (p.size() != 4)
            throw cli::UsageError(QStringLiteral("--source needs FILE OUT START_SECONDS DURATION_SECONDS"));
        if (ctx.args.has(QStringLiteral("from")) || ctx.args.has(QStringLiteral("to")))
            throw cli::UsageError(QStringLiteral("--source takes its window from the source range"));
    } else if (p.size() != 2) {
        throw cli::UsageError(QStringLiteral("a subtitle file and an output file (- for standard output) are needed"));
    }
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    const long long fromMs = ctx.args.milliseconds(QStringLiteral("from"), 0);
    const bool hasTo = ctx.args.has(QStringLiteral("to"));
    const long long toMs = ctx.args.milliseconds(QStringLiteral("to"), 0);
    if (fromMs < 0 || toMs < 0 || fromMs > UINT32_MAX || toMs > UINT32_MAX)
        throw cli::UsageError(
            QStringLiteral("--from and --to are times from 0 on (seconds, or milliseconds with 'ms')"));
    // A window that holds no time is a mistake in the command, not a file
    // without cues.
    if (hasTo && toMs <= fromMs)
        throw cli::UsageError(QStringLiteral("the window is empty: --to (%1 s) is not after --from (%2 s)")
                                  .arg(static_cast<double>(toMs) / 1000.0)
                                  .arg(static_cast<double>(fromMs) / 1000.0));
    if (fromSource && !(cli::Args::toNumber(p[3], QStringLiteral("DURATION_SECONDS")) > 0))
        throw cli::UsageError(QStringLiteral("the window is empty: DURATION_SECONDS is not above 0"));
    // SubRip under another format's name would be read back as that format
    // (or refused): said before anything is written, unless --force.
    if (!isStandardOutput(p[1]) && !ctx.args.flag(QStringLiteral("force"))) {
        const QString suffix = QLatin1Char('.') + QFileInfo(p[1]).suffix().toLower();
        bool other = suffix == QLatin1String(ExternalSubtitleTrackOpt::webVttExtension);
        for (const char* extension : ExternalSubtitleTrackOpt::supportedExtensions)
            other = other || (suffix == QLatin1String(extension) && suffix != QLatin1String(".srt"));
        if (other)
            throw cli::UsageError(QStringLiteral("%1: to-srt writes SubRip; name the file .srt (or give --force)")
                                      .arg(filename::display(p[1])));
    }

    // The SubRip goes to standard output, the status to standard error. The
    // library writes to the program's own descriptor 1 (as /dev/stdout,
    // which it takes as that descriptor, not as a file to open again), so
    // the output goes where standard output stands, with nothing staged.
    const bool toStdout = isStandardOutput(p[1]);
    QString out = p[1];
    if (toStdout) {
        ctx.out.resultsToStderr = true;
        out = QStringLiteral("/dev/stdout");
    } else {
        const QString fault = outputFault(out);
        if (!fault.isEmpty())
            return ctx.out.fail(QStringLiteral("cannot write %1").arg(filename::display(out)), fault);
    }

    const QByteArray charset = charsetOption(ctx);
    TrackInfo track = externalTrack(p[0], delay);
    CIInput input{};
    ExternalSubtitleTrackOpt source;
    if (!charset.isEmpty())
        source.setCodePage(charset.constData());
    cli::clearCause();
    if (!source.setTrackInfo(&track)) {
        InspectedSubtitle probe;
        cli::clearCause(); // the probe says it again
        TrackInfo again = externalTrack(p[0], delay);
        probe.setTrackInfo(&again);
        return refuseFile(ctx, p[0], probe.type());
    }
    const QString outName = toStdout ? QStringLiteral("standard output") : out;
    const std::string outPath = filename::encode(out).toStdString();
    if (!toStdout && fileout::sameFile(filename::encode(p[0]).toStdString(), outPath))
        return ctx.out.fail(
            QStringLiteral("nothing written to %1").arg(filename::display(out)),
            QStringLiteral("the output is the subtitle file itself; %1 is left as it was").arg(filename::display(out)));

    // The library leaves no file at its path when a conversion fails, so it
    // is handed the descriptor of a temporary file beside OUT (/dev/fd/N,
    // written to as it is): OUT is replaced only by a complete conversion
    // and otherwise keeps what it held (or stays absent).
    fileout::AtomicOutput staged;
    if (!toStdout) {
        fileout::removeStaleTemporaries(outPath);
        if (!staged.open(outPath, fileout::AtomicOutput::AllowStreams))
            return ctx.out.fail(
                QStringLiteral("nothing written to %1").arg(filename::display(out)),
                QStringLiteral("%1; %2 is left as it was").arg(filename::decode(staged.error().c_str()), out));
        if (!staged.notice().empty())
            ctx.out.warning(filename::decode(staged.notice().c_str()));
    }
    QString libraryPath = toStdout ? out : QStringLiteral("/dev/fd/%1").arg(staged.fd());

    bool written;
    QJsonObject json{{QStringLiteral("file"), p[0]}, {QStringLiteral("output"), toStdout ? QStringLiteral("-") : out}};
    QString window;
    if (fromSource) {
        input.startTime = cli::Args::toNumber(p[2], QStringLiteral("START_SECONDS"));
        input.duration = cli::Args::toNumber(p[3], QStringLiteral("DURATION_SECONDS"));
        track.sourceInput = &input;
        ExteralSubtitleInfo info{};
        const QByteArray path = filename::encode(libraryPath);
        if (static_cast<size_t>(path.size()) >= sizeof info.outputFile)
            return ctx.out.fail(QStringLiteral("cannot write %1").arg(filename::display(out)),
                                QStringLiteral("the path is longer than %1 bytes").arg(sizeof info.outputFile - 1));
        std::memcpy(info.outputFile, path.constData(), static_cast<size_t>(path.size()));
        cli::clearCause();
        written = source.getSingleSubtitleInfo(&info, 0);
        json.insert(QStringLiteral("sourceStart"), input.startTime);
        json.insert(QStringLiteral("sourceDuration"), input.duration);
        window = QStringLiteral("the source range from %1 s for %2 s").arg(input.startTime).arg(input.duration);
    } else {
        // By default the window reaches the end of the last delayed cue.
        const long long end = static_cast<long long>(static_cast<uint32_t>(source.retriveEndTime()))
            + static_cast<long long>(std::trunc(delay * 1000.0));
        const long long to = hasTo ? toMs : (end > 0 ? end : 0);
        cli::clearCause();
        written = source.ConvertToSrtFile(static_cast<unsigned long>(fromMs), static_cast<unsigned long>(to),
                                          libraryPath);
        json.insert(QStringLiteral("from"), static_cast<double>(fromMs) / 1000.0);
        json.insert(QStringLiteral("to"), static_cast<double>(to) / 1000.0);
        window = QStringLiteral("the window from %1 s to %2 s")
                     .arg(static_cast<double>(fromMs) / 1000.0)
                     .arg(static_cast<double>(to) / 1000.0);
    }
    QString cause;
    if (!written) {
        cause = cli::takeCause();
        if (cause.isEmpty())
            cause = QStringLiteral("no cue falls into %1").arg(window);
        // The library names the descriptor it was given: the user knows OUT.
        cause.replace(libraryPath, out);
    } else if (!toStdout && !staged.commit()) {
        cause = filename::decode(staged.error().c_str());
    }
    if (!cause.isEmpty()) {
        staged.discard();
        if (!toStdout && !staged.direct())
            cause += QStringLiteral("; %1 is left as it was").arg(filename::display(out));
        return ctx.out.fail(QStringLiteral("nothing written to %1").arg(filename::display(outName)), cause);
    }
    json.insert(QStringLiteral("written"), written);
    ctx.out.result(
        json, QStringLiteral("written: %1").arg(toStdout ? QStringLiteral("standard output") : filename::display(out)));
    return cli::EXIT_OK;
}

const QString kCharsetHelp = QStringLiteral(
    "the code page FILE is written in (windows-1251, cp1250, ISO-8859-2, KOI8-R, "
    "Big5, GB18030, CP949, Shift_JIS, ...), in place of the one chosen by its "
    "text; a byte-order mark still decides");

cli::Registration infoReg({QStringLiteral("subtitle info"),
                           QStringLiteral("FILE [--charset NAME]"),
                           QStringLiteral("whether an external subtitle file is accepted, its format "
                                          "code, the end of its last cue, and the encoding it is read in "
                                          "(and how that was chosen: mark, UTF-8, detected, given)"),
                           {QStringLiteral("charset")},
                           {},
                           runInfo,
                           {{QStringLiteral("--charset NAME"), kCharsetHelp}}});

cli::Registration showReg(
    {QStringLiteral("subtitle show"),
     QStringLiteral("FILE [--delay SECONDS] [--charset NAME] TIME... | MEDIA --stream N [--size WxH] "
                    "[--png DIR] [--delay SECONDS] TIME..."),
     QStringLiteral("the subtitle one track shows at each time (seconds), in the order "
                    "given (null, or outputKind, text, startMs and endMs)"),
     {QStringLiteral("delay"), QStringLiteral("stream"), QStringLiteral("size"), QStringLiteral("png"),
      QStringLiteral("charset")},
     {},
     runShow,
     {{QStringLiteral("TIME"), QStringLiteral("a time on the source's time line, in seconds")},
      {QStringLiteral("--delay SECONDS"), QStringLiteral("the track's delay, in seconds (may be negative)")},
      {QStringLiteral("--stream N"), QStringLiteral("MEDIA's subtitle stream, by container stream index")},
      {QStringLiteral("--size WxH"), QStringLiteral("the picture size in pixels (default: the video's)")},
      {QStringLiteral("--png DIR"), QStringLiteral("saves each image in DIR (bitmap streams only)")},
      {QStringLiteral("--charset NAME"), kCharsetHelp}}});

cli::Registration toSrtReg(
    {QStringLiteral("subtitle to-srt"),
     QStringLiteral("FILE OUT [--from SECONDS] [--to SECONDS] [--delay SECONDS] [--charset NAME] "
                    "[--force] | FILE OUT --source START_SECONDS DURATION_SECONDS [--charset NAME] [--force]"),
     QStringLiteral("writes the cues of a time window as a SubRip file (OUT - : standard "
                    "output), times from the window's start, delay included"),
     {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("delay"), QStringLiteral("charset")},
     {QStringLiteral("source"), QStringLiteral("force")},
     runToSrt,
     {{QStringLiteral("OUT"),
       QStringLiteral("the SubRip file; - or /dev/stdout writes to standard output "
                      "and the status goes to standard error")},
      {QStringLiteral("--from SECONDS"),
       QStringLiteral("the window's start, in seconds (1500ms: in milliseconds); default 0")},
      {QStringLiteral("--to SECONDS"),
       QStringLiteral("the window's end, in seconds (or with ms); default the end of the last cue")},
      {QStringLiteral("--delay SECONDS"), QStringLiteral("the track's delay, in seconds")},
      {QStringLiteral("--source START DURATION"),
       QStringLiteral("the window is the source's trimmed range, both in seconds")},
      {QStringLiteral("--force"),
       QStringLiteral("writes SubRip also to a name with another subtitle format's extension (.ass, .vtt, ...)")},
      {QStringLiteral("--charset NAME"), kCharsetHelp}}});

} // namespace
