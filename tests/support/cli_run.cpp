/*
 * Starts a program from the build's bin folder, waits up to 60 seconds for it and gathers its exit
 * code and both output streams in a CliRun. The two entry points share one helper and differ only
 * in the JSON switch and the parsing it turns on.
 */
#include "cli_run.h"

#include "test_paths.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

CliRun run(const QString& program, const QStringList& args, bool json)
{
    QProcess p;
    p.start(testpaths::binaryDir() + QStringLiteral("/bin/") + program,
            json ? QStringList{QStringLiteral("--json")} + args : args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    CliRun result;
    // A crash is reported as -1, apart from the codes a program returns itself.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    result.output = QString::fromUtf8(out);
    if (json) {
        // A non-blank line that is not a JSON object still adds an empty object, so the size of
        // results counts printed lines.
        for (const QByteArray& line : out.split('\n')) {
            if (!line.trimmed().isEmpty())
                result.results << QJsonDocument::fromJson(line).object();
        }
    }
    result.errors = QString::fromUtf8(p.readAllStandardError());
    return result;
}

} // namespace

CliRun runCli(const QString& program, const QStringList& args)
{
    return run(program, args, true);
}

CliRun runCliText(const QString& program, const QStringList& args)
{
    return run(program, args, false);
}
