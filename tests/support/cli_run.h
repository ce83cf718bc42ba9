// Runs one of the project's command-line hosts and collects what it
// printed: with --json one JSON object per result line; standard output as
// text, standard error, exit code.
#ifndef TESTS_CLI_RUN_H
#define TESTS_CLI_RUN_H

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct CliRun {
    int exitCode = -1;
    QList<QJsonObject> results;
    QString output; // standard output as printed
    QString errors;
    QJsonObject last() const { return results.isEmpty() ? QJsonObject() : results.back(); }
};

// program: a file name in the build's bin folder ("korvel-cli"); run with
// --json before args.
CliRun runCli(const QString& program, const QStringList& args);
// The same without --json (results stays empty).
CliRun runCliText(const QString& program, const QStringList& args);

#endif
