#include "cli_run.h"

#include "test_paths.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

CliRun runCli(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(testpaths::binaryDir() + QStringLiteral("/bin/") + program, QStringList{QStringLiteral("--json")} + args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    CliRun run;
    run.exitCode = p.exitCode();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            run.results << QJsonDocument::fromJson(line).object();
    }
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}
