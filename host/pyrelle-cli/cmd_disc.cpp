// pyrelle-cli blank --writer N; pyrelle-cli tray open|close --writer N
#include "command_support.h"

namespace {

// One hour, 3,600,000 ms, which fits an int. The finish event normally ends the wait for blanking
// long before that.
constexpr int kBlankLimitMs = 3600 * 1000;

// Selects the writer, waits until its disc is accepted, then starts the blanking and waits for the
// finish event. An interruption is tested after each wait and before the outcome, so a cancelled
// command is not told as a missing disc or a failed job.
int runBlank(cli::Context& ctx)
{
    if (!ctx.args.positional.isEmpty())
        throw cli::UsageError(QStringLiteral("blank takes only --writer N"));
    const int writer = writerOption(ctx);
    BurnerSession session(ctx);
    if (!session.open(writer) || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    Pyrelle& burner = session.burner();
    burner.setWriter(writer);
    const bool arrived = session.waitFor([&] { return session.accepts > 0; }, kDiscWaitMs);
    if (session.interruptedBy())
        return session.interrupted(QStringLiteral("the disc was not touched"));
    if (!arrived)
        return ctx.out.fail(QStringLiteral("writer %1 holds no disc").arg(writer));
    // The session hears of the job before the engine is started on it, and jobSeconds() is read
    // from it later. The 0 stands for an unknown amount, as blanking has no image size.
    session.beginJob(JobKind::Blank, 0);
    burner.blankDisc();
    session.waitFor([&] { return session.finishedCount > 0; }, kBlankLimitMs);
    // The disc state is asked for when the job has finished or was interrupted. After a plain
    // time-out the job may still be running, so the state stays -1, not known.
    const int state = session.finishedCount > 0 || session.interruptedBy() ? engineDiscState() : -1;
    // Stored before the outcome is judged, so that both the interrupted and the failed exit below
    // carry it.
    if (state >= 0)
        ctx.out.errorDetail.insert(QStringLiteral("discState"), discStateName(state));
    if (session.interruptedBy())
        return session.interrupted(
            state >= 0 ? QStringLiteral("blanking was cancelled; the disc in writer %1 %2")
                             .arg(writer)
                             .arg(discStateWords(state, false))
                       : QStringLiteral("blanking was cancelled; the disc in writer %1 is left not blank").arg(writer));
    const QString message = burner.lastEngineMessage();
    // Status 1 alone does not count as success: the engine's last message must not tell of a
    // failure either.
    const bool ok = session.finishedStatus == 1 && !engineSaysFailed(message);
    if (!ok)
        return ctx.out.fail(QStringLiteral("cannot blank the disc in writer %1").arg(writer),
                            message.isEmpty() ? QString() : engineCause(message));
    // When the engine names no state, the success just established stands in for it as
    // HWE_DISC_BLANKED. The seconds keep one decimal: 83.27 becomes 832.7, rounds to 833 and is
    // given as 83.3.
    const QJsonObject result{{QStringLiteral("writer"), writer},
                             {QStringLiteral("discState"), discStateName(state >= 0 ? state : HWE_DISC_BLANKED)},
                             {QStringLiteral("seconds"), std::round(session.jobSeconds() * 10.0) / 10.0},
                             {QStringLiteral("engineMessage"), message}};
    ctx.out.result(
        result,
        QStringLiteral("the disc in writer %1 was blanked in %2").arg(writer).arg(durationText(session.jobSeconds())));
    return cli::EXIT_OK;
}

int runTray(cli::Context& ctx)
{
    const QStringList& p = ctx.args.positional;
    // The match is exact and case-sensitive, so "Open" is refused. Past this line a word that is
    // not "open" must be "close".
    if (p.size() != 1 || (p[0] != QLatin1String("open") && p[0] != QLatin1String("close")))
        throw cli::UsageError(QStringLiteral("tray wants open or close"));
    const bool open = p[0] == QLatin1String("open");
    const int writer = writerOption(ctx);
    BurnerSession session(ctx);
    if (!session.open(writer) || !session.requireWriter(writer))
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
    if (session.interruptedBy())
        return session.interrupted(QString());
    // trayOpen starts as the state asked for. A virtual writer's real answer replaces it below;
    // for a physical drive the request is what gets reported.
    QJsonObject result{{QStringLiteral("writer"), writer}, {QStringLiteral("trayOpen"), open}};
    if (session.simulated()) {
        // The virtual writer says where its tray is now.
        const bool isOpen = session.trayOpen(drive);
        result.insert(QStringLiteral("trayOpen"), isOpen);
        if (isOpen != open)
            return ctx.out.fail(QStringLiteral("the tray of writer %1 did not %2").arg(writer).arg(p[0]));
    }
    ctx.out.result(result, QStringLiteral("tray of %1: %2").arg(QString::fromStdString(drive.name), p[0]));
    return cli::EXIT_OK;
}

// A namespace-scope object: its constructor runs at start-up and hands over runBlank with its
// help. "writer" stands in the list of options that take a value, apart from the flags.
cli::Registration blank({QStringLiteral("blank"), QStringLiteral("--writer N [--simulate]"),
                         QStringLiteral("blanks the rewritable disc in writer N"),
                         QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runBlank,
                         withSessionHelp({{QStringLiteral("--writer N"),
                                           QStringLiteral("the engine's writer index (pyrelle-cli drives)")}})});
cli::Registration tray({QStringLiteral("tray"), QStringLiteral("open|close --writer N [--simulate]"),
                        QStringLiteral("opens or closes the tray of writer N"),
                        QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runTray,
                        withSessionHelp({{QStringLiteral("--writer N"),
                                          QStringLiteral("the engine's writer index (pyrelle-cli drives)")}})});

} // namespace
