// pyrelle-cli iso VIDEO_TS_PARENT OUT.iso [--label L]
// pyrelle-cli burn VIDEO_TS_PARENT --writer N [--speed KBPS] [--label L]
#include "command_support.h"

#include <QFileInfo>

namespace {

// Jobs end with the engine's finish event; this only guards against an
// engine that never sends it.
constexpr int kJobLimitMs = 6 * 3600 * 1000;

// Fills the parameters shared by both targets; false (told) when a text
// does not fit.
bool fillCommon(cli::Context& ctx, DVDAUTHORPARAMS& p, int type)
{
    std::memset(&p, 0, sizeof p);
    p.type = type;
    const QByteArray source = QFile::encodeName(QFileInfo(ctx.args.positional[0]).absoluteFilePath());
    if (!fillText(p.sourceDir, source, kMaxSourceDirBytes)) {
        ctx.out.error(QStringLiteral("pyrelle-cli: the folder path is longer than %1 bytes").arg(kMaxSourceDirBytes));
        return false;
    }
    const QByteArray label = ctx.args.value(QStringLiteral("label"), QStringLiteral("DVD_VIDEO")).toUtf8();
    if (!fillText(p.label, label, DVDAUTHOR_TEXT_SIZE - 1))
        throw cli::UsageError(QStringLiteral("--label is longer than 256 bytes"));
    return true;
}

// Starts the job and waits for its end; the result names the engine's
// closing text.
int runJob(cli::Context& ctx, BurnerSession& session, QJsonObject result, const QString& doneText,
           const std::function<bool()>& produced)
{
    Pyrelle& burner = session.burner();
    burner.start();
    session.waitFor([&] { return session.finishedCount > 0; }, kJobLimitMs);
    const QString message = burner.lastEngineMessage();
    const bool ok = session.finishedCount > 0 && !engineSaysFailed(message) && produced();
    result.insert(QStringLiteral("ok"), ok);
    result.insert(QStringLiteral("message"), message);
    if (!ok) {
        if (ctx.out.json)
            ctx.out.result(result, QString());
        ctx.out.error(QStringLiteral("pyrelle-cli: %1")
                          .arg(message.isEmpty() ? QStringLiteral("the engine did not finish the job") : message));
        return cli::EXIT_REFUSED;
    }
    ctx.out.result(result, doneText + (message.isEmpty() ? QString() : QStringLiteral("\n") + message));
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
    if (!fillText(p.isoPath, QFile::encodeName(image), DVDAUTHOR_TEXT_SIZE - 1)) {
        ctx.out.error(QStringLiteral("pyrelle-cli: the image path is longer than 256 bytes"));
        return cli::EXIT_REFUSED;
    }
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    if (!session.engineStarted())
        return cli::EXIT_REFUSED;
    session.burner().setParam(&p);
    const QJsonObject result{{QStringLiteral("image"), image}};
    return runJob(ctx, session, result, QStringLiteral("image written: %1").arg(image), [&] {
        return QFileInfo(image).isFile();
    });
}

int runBurn(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("burn wants the folder that holds VIDEO_TS"));
    const int writer = writerOption(ctx);
    const long long speed = ctx.args.integer(QStringLiteral("speed"), 65535);
    if (speed <= 0 || speed > 65535)
        throw cli::UsageError(QStringLiteral("--speed wants kbps from 1 to 65535 (65535: the fastest)"));
    DVDAUTHORPARAMS p;
    if (!fillCommon(ctx, p, TARGET_DISC))
        return cli::EXIT_REFUSED;
    p.writer = writer;
    p.burnSpeed = static_cast<int32_t>(speed);
    p.strictMedia = true;

    BurnerSession session(ctx);
    if (!session.open() || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    const dvd_device drive = *session.writer(writer);
    // Selecting the writer makes the engine look at its disc; a host burns
    // once the disc is ready to write.
    session.burner().setParam(&p);
    session.waitFor([&] { return session.accepts > 0; }, kDiscWaitMs);
    if (session.readyCount == 0) {
        ctx.out.error(QStringLiteral("pyrelle-cli: writer %1 holds no writable disc").arg(writer));
        return cli::EXIT_REFUSED;
    }
    QJsonObject result{{QStringLiteral("writer"), writer},
                       {QStringLiteral("drive"), QString::fromStdString(drive.drive)},
                       {QStringLiteral("speed"), static_cast<int>(speed)}};
    const QString disc = session.discPath(drive);
    if (!disc.isEmpty())
        result.insert(QStringLiteral("disc"), disc);
    return runJob(ctx, session, result,
                  QStringLiteral("burned to %1: %2").arg(QString::fromStdString(drive.drive),
                                                          QString::fromStdString(drive.name)) +
                      (disc.isEmpty() ? QString() : QStringLiteral(" (disc file %1)").arg(disc)),
                  [] { return true; });
}

QStringList withLabel(QStringList extra)
{
    return QStringList{QStringLiteral("label")} + extra + sessionValues();
}

cli::Registration iso({QStringLiteral("iso"), QStringLiteral("VIDEO_TS_PARENT OUT.iso [--label L] [--simulate]"),
                       QStringLiteral("writes the DVD-Video image of the folder that holds VIDEO_TS"),
                       withLabel({}), sessionFlags(), runIso});
cli::Registration burn({QStringLiteral("burn"),
                        QStringLiteral("VIDEO_TS_PARENT --writer N [--speed KBPS] [--label L] [--simulate]"),
                        QStringLiteral("burns the folder that holds VIDEO_TS to the disc in writer N"),
                        withLabel({QStringLiteral("writer"), QStringLiteral("speed")}), sessionFlags(), runBurn});

} // namespace
