// pyrelle-cli blank --writer N; pyrelle-cli tray open|close --writer N
#include "command_support.h"

#include "hwe_sim.h"

namespace {

constexpr int kBlankLimitMs = 3600 * 1000;

int runBlank(cli::Context& ctx)
{
    if (!ctx.args.positional.isEmpty())
        throw cli::UsageError(QStringLiteral("blank takes only --writer N"));
    const int writer = writerOption(ctx);
    BurnerSession session(ctx);
    if (!session.open() || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    Pyrelle& burner = session.burner();
    burner.setWriter(writer);
    if (!session.waitFor([&] { return session.accepts > 0; }, kDiscWaitMs)) {
        ctx.out.error(QStringLiteral("pyrelle-cli: writer %1 holds no disc").arg(writer));
        return cli::EXIT_REFUSED;
    }
    burner.blankDisc();
    session.waitFor([&] { return session.finishedCount > 0; }, kBlankLimitMs);
    const QString message = burner.lastEngineMessage();
    const bool ok = session.finishedStatus == 1 && !engineSaysFailed(message);
    const QJsonObject result{{QStringLiteral("writer"), writer}, {QStringLiteral("ok"), ok},
                             {QStringLiteral("message"), message}};
    if (!ok) {
        if (ctx.out.json)
            ctx.out.result(result, QString());
        ctx.out.error(QStringLiteral("pyrelle-cli: %1")
                          .arg(message.isEmpty() ? QStringLiteral("the disc was not blanked") : message));
        return cli::EXIT_REFUSED;
    }
    ctx.out.result(result, message.isEmpty() ? QStringLiteral("disc blanked") : message);
    return cli::EXIT_OK;
}

int runTray(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    if (p.size() != 1 || (p[0] != QLatin1String("open") && p[0] != QLatin1String("close")))
        throw cli::UsageError(QStringLiteral("tray wants open or close"));
    const bool open = p[0] == QLatin1String("open");
    const int writer = writerOption(ctx);
    BurnerSession session(ctx);
    if (!session.open() || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    const dvd_device drive = *session.writer(writer);
    Pyrelle& burner = session.burner();
    burner.setWriter(writer);
    if (open)
        burner.openTray();
    else
        burner.closeTray();
    // The disc and drive reports the tray causes come from the engine's
    // thread; they are shown before the result.
    session.settle(500, 5000);
    QJsonObject result{{QStringLiteral("writer"), writer}, {QStringLiteral("tray"), p[0]}};
    if (session.simulated()) {
        // The virtual writer says where its tray is now.
        const int state = HweSim_GetTrayOpen(drive.drive[0] - 'D');
        result.insert(QStringLiteral("trayOpen"), state == 1);
        if ((state == 1) != open) {
            ctx.out.error(QStringLiteral("pyrelle-cli: the tray of writer %1 did not %2").arg(writer).arg(p[0]));
            return cli::EXIT_REFUSED;
        }
    }
    ctx.out.result(result, QStringLiteral("tray of %1: %2").arg(QString::fromStdString(drive.name), p[0]));
    return cli::EXIT_OK;
}

cli::Registration blank({QStringLiteral("blank"), QStringLiteral("--writer N [--simulate]"),
                         QStringLiteral("blanks the rewritable disc in writer N"),
                         QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runBlank});
cli::Registration tray({QStringLiteral("tray"), QStringLiteral("open|close --writer N [--simulate]"),
                        QStringLiteral("opens or closes the tray of writer N"),
                        QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runTray});

} // namespace
