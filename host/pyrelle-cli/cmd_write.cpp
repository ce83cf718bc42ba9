// pyrelle-cli iso VIDEO_TS_PARENT OUT.iso [--label L]
// pyrelle-cli burn VIDEO_TS_PARENT --writer N [--speed KBPS] [--label L]
// pyrelle-cli size VIDEO_TS_PARENT [--writer N]
#include "file_name.h"
#include "command_support.h"

#include "atomic_output.h"
#include "engine_control.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Jobs end with the engine's finish event; this only guards against an
// engine that never sends it.
constexpr int kJobLimitMs = 6 * 3600 * 1000;

constexpr double kBlock = 2048.0;

// Fills the parameters shared by both targets; false (told) when a text
// does not fit.
bool fillCommon(cli::Context& ctx, DVDAUTHORPARAMS& p, int type)
{
    std::memset(&p, 0, sizeof p);
    p.type = type;
    const QByteArray source = QFile::encodeName(QFileInfo(ctx.args.positional[0]).absoluteFilePath());
    if (!fillText(p.sourceDir, source, kMaxSourceDirBytes)) {
        ctx.out.fail(QStringLiteral("the folder path is longer than %1 bytes").arg(kMaxSourceDirBytes),
                     QStringLiteral("the burner takes the folder with /VIDEO_TS in 259 characters"));
        return false;
    }
    const QByteArray label = ctx.args.value(QStringLiteral("label"), QStringLiteral("DVD_VIDEO")).toUtf8();
    if (!fillText(p.label, label, DVDAUTHOR_TEXT_SIZE - 1))
        throw cli::UsageError(QStringLiteral("--label is longer than 256 bytes"));
    return true;
}

// The image size of a folder as the engine computes it; -1 with the reason
// when it cannot.
long long imageSize(const QString& folder, QString* why)
{
    QString error;
    const EngineControl* engine = engineControl(&error);
    if (!engine) {
        *why = error;
        return -1;
    }
    if (!engine->computeImageSize) {
        *why = QStringLiteral("this engine cannot compute image sizes");
        return -1;
    }
    char buffer[1024] = {};
    const long long size =
        engine->computeImageSize(QFile::encodeName(QFileInfo(folder).absoluteFilePath()).constData(), buffer,
                                 static_cast<int>(sizeof buffer));
    if (size < 0)
        *why = QString::fromLocal8Bit(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
    return size;
}

// For the progress display only: the engine's size of the image, 0 (the
// amounts unknown) when it cannot tell; the job then gives the reason.
double expectedImageBytes(const QString& folder)
{
    QString why;
    const long long size = imageSize(folder, &why);
    return size > 0 ? static_cast<double>(size) : 0.0;
}

QString megabytes(double bytes)
{
    return QStringLiteral("%1 MB").arg(bytes / 1.0e6, 0, 'f', bytes < 1.0e8 ? 1 : 0);
}

// Starts the job and waits for its end; the result names the engine's
// closing text. `left` says what an interruption leaves behind.
int runJob(cli::Context& ctx, BurnerSession& session, QJsonObject result,
           const std::function<QString()>& doneText, const std::function<bool()>& produced,
           const std::function<QString()>& left)
{
    Pyrelle& burner = session.burner();
    burner.start();
    session.waitFor([&] { return session.finishedCount > 0; }, kJobLimitMs);
    if (session.interruptedBy())
        return session.interrupted(left());
    const QString message = burner.lastEngineMessage();
    const bool ok = session.finishedCount > 0 && !engineSaysFailed(message) && produced();
    if (!ok) {
        return ctx.out.fail(message.isEmpty() ? QStringLiteral("the engine did not finish the job") : message);
    }
    result.insert(QStringLiteral("seconds"), std::round(session.jobSeconds() * 10.0) / 10.0);
    result.insert(QStringLiteral("verified"), session.verifySeen());
    result.insert(QStringLiteral("engineMessage"), message);
    ctx.out.result(result, doneText());
    return cli::EXIT_OK;
}

int runIso(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 2)
        throw cli::UsageError(QStringLiteral("iso wants the folder that holds VIDEO_TS and the image path"));
    DVDAUTHORPARAMS p;
    if (!fillCommon(ctx, p, TARGET_ISO))
        return cli::EXIT_REFUSED;
    const QString image = QFileInfo(ctx.args.positional[1]).absoluteFilePath();
    // The image is read back once written, so it must be a file of its own:
    // a device, a pipe or a folder at the path is refused before any work.
    if (fileout::isStreamPath(QFile::encodeName(image).toStdString()))
        return ctx.out.fail(QStringLiteral("cannot write the image to %1").arg(filename::display(image)),
                            QStringLiteral("it is a device or a pipe, not a file the image check can read back"));
    if (QFileInfo(image).isDir() && !QFileInfo(image).isSymLink()) // a link is replaced
        return ctx.out.fail(QStringLiteral("cannot write the image to %1").arg(filename::display(image)), QStringLiteral("it is a folder"));
    if (!fillText(p.isoPath, QFile::encodeName(image), DVDAUTHOR_TEXT_SIZE - 1))
        return ctx.out.fail(QStringLiteral("the image path is longer than 256 bytes"));
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    if (!session.engineStarted())
        return ctx.out.fail(QStringLiteral("the burning engine did not start"), session.engineFailure());
    session.burner().setParam(&p);
    session.beginJob(JobKind::Image, expectedImageBytes(ctx.args.positional[0]));
    const bool existed = QFileInfo::exists(image);
    const QJsonObject result{{QStringLiteral("image"), image}};
    return runJob(
        ctx, session, result,
        [&] {
            const double bytes = static_cast<double>(QFileInfo(image).size());
            return QStringLiteral("image written: %1, %2 (%3 blocks), %4 as a DVD-Video image, in %5")
                .arg(image, megabytes(bytes))
                .arg(static_cast<long long>(bytes / kBlock))
                .arg(session.verifySeen() ? QStringLiteral("read back") : QStringLiteral("written"))
                .arg(durationText(session.jobSeconds()));
        },
        [&] { return QFileInfo(image).isFile(); },
        [&] {
            return existed ? QStringLiteral("no new image was written; %1 is left as it was").arg(filename::display(image))
                           : QStringLiteral("no image was written");
        });
}

int runBurn(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("burn wants the folder that holds VIDEO_TS"));
    const int writer = writerOption(ctx);
    const long long speed = ctx.args.integer(QStringLiteral("speed"), 65535);
    if (speed <= 0 || speed > 65535)
        throw cli::UsageError(QStringLiteral("--speed wants kB/s from 1 to 65535 (65535: the fastest)"));
    DVDAUTHORPARAMS p;
    if (!fillCommon(ctx, p, TARGET_DISC))
        return cli::EXIT_REFUSED;
    p.writer = writer;
    p.burnSpeed = static_cast<int32_t>(speed);
    p.strictMedia = true;

    BurnerSession session(ctx);
    if (!session.open(writer) || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    const dvd_device drive = *session.writer(writer);
    // Selecting the writer makes the engine look at its disc; a host burns
    // once the disc is ready to write.
    session.burner().setParam(&p);
    session.waitFor([&] { return session.accepts > 0; }, kDiscWaitMs);
    if (session.interruptedBy())
        return session.interrupted(QStringLiteral("nothing was written"));
    if (session.readyCount == 0)
        return ctx.out.fail(QStringLiteral("writer %1 holds no writable disc").arg(writer));
    QJsonObject result{{QStringLiteral("writer"), writer},
                       {QStringLiteral("drive"), QString::fromStdString(drive.drive)},
                       {QStringLiteral("speed"), static_cast<int>(speed)}};
    const QString disc = session.discPath(drive);
    if (!disc.isEmpty() && ctx.args.has(QStringLiteral("sim-root")))
        result.insert(QStringLiteral("disc"), disc);
    const double bytes = expectedImageBytes(ctx.args.positional[0]);
    session.beginJob(JobKind::Burn, bytes);
    if (bytes > 0)
        result.insert(QStringLiteral("size"), bytes);
    return runJob(
        ctx, session, result,
        [&] {
            // The disc file outlives the command only in a --sim-root folder.
            const bool kept = ctx.args.has(QStringLiteral("sim-root")) && !disc.isEmpty();
            return QStringLiteral("burned %1 to %2%3 in %4; %5")
                .arg(megabytes(bytes), QString::fromStdString(drive.name),
                     kept ? QStringLiteral(" (disc file %1)").arg(disc) : QString(),
                     durationText(session.jobSeconds()),
                     session.verifySeen() ? QStringLiteral("the disc was read back and matched the image")
                                          : QStringLiteral("the disc was not read back"));
        },
        [] { return true; },
        [&] {
            // A disc whose writing began is no longer blank, as a real one.
            return session.writeSeen()
                ? QStringLiteral("the burn was cancelled; the disc in writer %1 is left not blank").arg(writer)
                : QStringLiteral("the burn was cancelled before the disc was written; it is still blank");
        });
}

int runSize(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("size wants the folder that holds VIDEO_TS"));
    const QString folder = ctx.args.positional[0];
    const bool withWriter = ctx.args.has(QStringLiteral("writer"));
    const int writer = withWriter ? writerOption(ctx) : -1;
    QString why;
    const long long size = imageSize(folder, &why);
    if (size < 0)
        return ctx.out.fail(QStringLiteral("the image size of %1 is not known").arg(filename::display(folder)), why);
    const double bytes = static_cast<double>(size);
    QJsonObject result{{QStringLiteral("folder"), folder},
                       {QStringLiteral("size"), bytes},
                       {QStringLiteral("blocks"), static_cast<double>(size / 2048)}};
    QString text = QStringLiteral("image size: %1 bytes, %2, %3 blocks of 2048 bytes")
                       .arg(size)
                       .arg(megabytes(bytes))
                       .arg(size / 2048);
    if (withWriter) {
        BurnerSession session(ctx);
        if (!session.open(writer) || !session.requireWriter(writer))
            return cli::EXIT_REFUSED;
        const dvd_device drive = *session.writer(writer);
        session.burner().setWriter(writer);
        const bool arrived = session.waitFor([&] { return session.accepts > 0 || session.rejects > 0; }, kDiscWaitMs);
        if (session.interruptedBy())
            return session.interrupted(QString());
        if (!arrived || session.accepts == 0)
            return ctx.out.fail(QStringLiteral("writer %1 holds no writable disc").arg(writer));
        session.settle(200, 2000);
        // The burner's media size report: the free bytes of the disc.
        const double free = static_cast<double>(session.mediaBytes ? session.mediaBytes
                                                                    : session.burner().getMediaSize());
        const bool fits = free >= bytes;
        result.insert(QStringLiteral("writer"), writer);
        result.insert(QStringLiteral("mediaSize"), free);
        result.insert(QStringLiteral("fits"), fits);
        text += QStringLiteral("\n%1 (writer %2): %3 free; %4")
                    .arg(QString::fromStdString(drive.name))
                    .arg(writer)
                    .arg(megabytes(free))
                    .arg(fits ? QStringLiteral("it fits")
                              : QStringLiteral("it does not fit (%1 more needed)").arg(megabytes(bytes - free)));
    }
    ctx.out.result(result, text);
    return cli::EXIT_OK;
}

QStringList withLabel(QStringList extra)
{
    return QStringList{QStringLiteral("label")} + extra + sessionValues();
}

const cli::OptionHelp kLabelHelp{QStringLiteral("--label L"),
                                 QStringLiteral("the volume label (default DVD_VIDEO; cut to 32 bytes)")};
const cli::OptionHelp kWriterHelp{QStringLiteral("--writer N"),
                                  QStringLiteral("the engine's writer index (pyrelle-cli drives)")};

cli::Registration iso({QStringLiteral("iso"), QStringLiteral("VIDEO_TS_PARENT OUT.iso [--label L] [--simulate]"),
                       QStringLiteral("writes the DVD-Video image of the folder that holds VIDEO_TS"),
                       withLabel({}), sessionFlags(), runIso, withSessionHelp({kLabelHelp})});
cli::Registration burn({QStringLiteral("burn"),
                        QStringLiteral("VIDEO_TS_PARENT --writer N [--speed KBPS] [--label L] [--simulate]"),
                        QStringLiteral("burns the folder that holds VIDEO_TS to the disc in writer N, then reads "
                                       "it back"),
                        withLabel({QStringLiteral("writer"), QStringLiteral("speed")}), sessionFlags(), runBurn,
                        withSessionHelp({kWriterHelp,
                                         {QStringLiteral("--speed KBPS"),
                                          QStringLiteral("the write speed in kB/s as speeds lists it (1x DVD = "
                                                         "1385); 65535, the default, is the fastest")},
                                         kLabelHelp})});
cli::Registration size({QStringLiteral("size"), QStringLiteral("VIDEO_TS_PARENT [--writer N] [--simulate]"),
                        QStringLiteral("the image size of the folder in bytes, MB and 2048-byte blocks; with a "
                                       "writer, whether it fits the disc there"),
                        QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runSize,
                        withSessionHelp({kWriterHelp})});

} // namespace
