// Runs one of the project's command-line hosts with --json and collects what
// it printed: one JSON object per result line, standard error, exit code.
#ifndef TESTS_CLI_RUN_H
#define TESTS_CLI_RUN_H

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct CliRun {
    int exitCode = -1;
    QList<QJsonObject> results;
    QString errors;
    QJsonObject last() const { return results.isEmpty() ? QJsonObject() : results.back(); }
};

// program: a file name in the build's bin folder ("korvel-cli").
CliRun runCli(const QString& program, const QStringList& args);

#endif
