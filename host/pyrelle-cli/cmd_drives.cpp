// pyrelle-cli drives; pyrelle-cli speeds WRITER
#include "command_support.h"

namespace {

int runDrives(cli::Context& ctx)
{
    if (!ctx.args.positional.isEmpty())
        throw cli::UsageError(QStringLiteral("drives takes no arguments"));
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    QJsonArray array;
    QStringList lines;
    for (const dvd_device& d : session.drives) {
        array.append(QJsonObject{{QStringLiteral("drive"), QString::fromStdString(d.drive)},
                                 {QStringLiteral("name"), QString::fromStdString(d.name)},
                                 {QStringLiteral("size"), static_cast<double>(d.size)},
                                 {QStringLiteral("index"), d.index}});
        lines << QStringLiteral("%1:  %2  %3  %4")
                     .arg(QString::fromStdString(d.drive), QString::fromStdString(d.name),
                          d.index >= 0 ? QStringLiteral("writer %1").arg(d.index) : QStringLiteral("no writer"),
                          sizeText(d.size));
    }
    if (lines.isEmpty())
        lines << QStringLiteral("no optical drive");
    ctx.out.result(QJsonObject{{QStringLiteral("engine"), session.engineStarted()},
                               {QStringLiteral("drives"), array}},
                   lines.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

int runSpeeds(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("speeds wants one writer index"));
    const long long index = cli::Args::toInteger(ctx.args.positional[0], QStringLiteral("WRITER"));
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    if (!session.requireWriter(static_cast<int>(index)))
        return cli::EXIT_REFUSED;
    // The selection empties the list; the disc event that follows brings
    // the writer's speeds.
    session.burner().setWriter(static_cast<int>(index));
    const int acceptsBefore = session.accepts;
    if (!session.waitFor([&] { return session.accepts > acceptsBefore; }, kDiscWaitMs) ||
        session.speeds.isEmpty()) {
        ctx.out.error(QStringLiteral("pyrelle-cli: writer %1 holds no writable disc").arg(index));
        return cli::EXIT_REFUSED;
    }
    QStringList lines;
    for (const SpeedEntry& s : session.speeds)
        lines << QStringLiteral("%1  %2").arg(s.speed, 6).arg(s.text);
    ctx.out.result(QJsonObject{{QStringLiteral("writer"), index},
                               {QStringLiteral("speeds"), speedsJson(session.speeds)},
                               {QStringLiteral("mediaSize"), static_cast<double>(session.mediaBytes)},
                               {QStringLiteral("blank"), session.blankDisc}},
                   lines.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

cli::Registration drives({QStringLiteral("drives"), QStringLiteral("[--simulate]"),
                          QStringLiteral("the optical drives, with the engine's writer index where it drives one"),
                          sessionValues(), sessionFlags(), runDrives});
cli::Registration speeds({QStringLiteral("speeds"), QStringLiteral("WRITER [--simulate]"),
                          QStringLiteral("the write speeds writer WRITER offers for its disc"),
                          sessionValues(), sessionFlags(), runSpeeds});

} // namespace
