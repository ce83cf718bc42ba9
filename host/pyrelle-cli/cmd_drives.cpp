// pyrelle-cli drives; pyrelle-cli speeds --writer N
#include "command_support.h"

namespace {

// Lists drives even when the engine did not start: that is a warning here, not a failure, because
// the list does not depend on the engine. Drives without a writer have a negative index and are
// shown as "no writer".
int runDrives(cli::Context& ctx)
{
    if (!ctx.args.positional.isEmpty())
        throw cli::UsageError(QStringLiteral("drives takes no arguments"));
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    if (session.interruptedBy())
        return session.interrupted(QString());
    if (!session.engineStarted())
        ctx.out.warning(QStringLiteral("%1: the burning engine did not start (%2); drives are listed without "
                                       "their writers")
                            .arg(cli::programName(), session.engineFailure()));
    QJsonArray array;
    QStringList lines;
    // One loop fills both the JSON and the text, so the two keep the same drives in the same
    // order.
    for (const dvd_device& d : session.drives) {
        array.append(driveJson(d));
        // The four texts go into a single arg call. Chained calls would replace a "%3" that
        // happened to stand in a drive's name.
        lines << QStringLiteral("%1:  %2  %3  %4")
                     .arg(QString::fromStdString(d.drive), QString::fromStdString(d.name),
                          d.index >= 0 ? QStringLiteral("writer %1").arg(d.index) : QStringLiteral("no writer"),
                          sizeText(d.size));
    }
    // The placeholder goes to the text alone; in the JSON an empty array says the same.
    if (lines.isEmpty())
        lines << QStringLiteral("no optical drive");
    // The engine field lets a script tell drives that have no writer from an engine that did not
    // start.
    ctx.out.result(QJsonObject{{QStringLiteral("engine"), session.engineStarted()}, {QStringLiteral("drives"), array}},
                   lines.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

int runSpeeds(cli::Context& ctx)
{
    // "speeds N" is kept beside "speeds --writer N".
    if (ctx.args.positional.size() > 1 || (ctx.args.positional.size() == 1 && ctx.args.has(QStringLiteral("writer"))))
        throw cli::UsageError(QStringLiteral("speeds wants one writer: --writer N"));
    // "speeds 1" reads the index from the argument itself; without an argument writerOption must
    // find it in --writer.
    const int index = ctx.args.positional.size() == 1
        ? static_cast<int>(cli::Args::toInt32(ctx.args.positional[0], QStringLiteral("WRITER")))
        : writerOption(ctx);
    BurnerSession session(ctx);
    if (!session.open(index) || !session.requireWriter(index))
        return cli::EXIT_REFUSED;
    // The selection empties the list; the disc event that follows brings
    // the writer's speeds.
    session.burner().setWriter(index);
    // The wait is for one accept more than now. If the count already stands at 1, a test for more
    // than 0 would end at once, with the list still empty from the selection.
    const int acceptsBefore = session.accepts;
    const bool arrived = session.waitFor([&] { return session.accepts > acceptsBefore; }, kDiscWaitMs);
    if (session.interruptedBy())
        return session.interrupted(QString());
    // A disc can be accepted and still bring no speeds, so the list is tested as well as the
    // event.
    if (!arrived || session.speeds.isEmpty())
        return ctx.out.fail(QStringLiteral("writer %1 offers no write speeds").arg(index),
                            QStringLiteral("it holds no writable disc"));
    QStringList lines;
    // Speeds are padded to six places and so line up on the right: 5540 gets two leading spaces,
    // 11080 gets one.
    for (const SpeedEntry& s : session.speeds)
        lines << QStringLiteral("%1  %2").arg(s.speed, 6).arg(s.text);
    // Sizes travel as doubles, which hold whole numbers exactly up to 2^53, far above the size of
    // an optical disc.
    ctx.out.result(QJsonObject{{QStringLiteral("writer"), index},
                               {QStringLiteral("speeds"), speedsJson(session.speeds)},
                               {QStringLiteral("mediaSize"), static_cast<double>(session.mediaBytes)},
                               {QStringLiteral("blank"), session.blankDisc}},
                   lines.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

cli::Registration drives({QStringLiteral("drives"), QStringLiteral("[--simulate]"),
                          QStringLiteral("the optical drives (letter, name, media size in bytes), with the "
                                         "engine's writer index where it drives one"),
                          sessionValues(), sessionFlags(), runDrives, sessionHelp()});
// The form "speeds N" needs no entry among the options, since runSpeeds takes it from the
// positional arguments.
cli::Registration speeds({QStringLiteral("speeds"), QStringLiteral("--writer N [--simulate]"),
                          QStringLiteral("the write speeds (kB/s, 1x DVD = 1385) writer N offers for its disc, "
                                         "the recommended one first, Max last (speeds N: the same)"),
                          QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runSpeeds,
                          withSessionHelp({{QStringLiteral("--writer N"),
                                            QStringLiteral("the engine's writer index (pyrelle-cli drives)")}})});

} // namespace
