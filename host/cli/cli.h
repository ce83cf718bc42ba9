// The command-line hosts' shared frame: a table of commands that register
// themselves, option parsing, output as text on a terminal or one JSON object
// per result with --json, and a progress bar.
//
// Exit codes: 0 success, 1 the library refused the request, 2 bad usage.
#ifndef HOST_CLI_H
#define HOST_CLI_H

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace cli {

enum ExitCode { EXIT_OK = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

// Thrown by the parsing helpers; the frame prints the command's usage and
// exits with 2.
struct UsageError : std::runtime_error {
    explicit UsageError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

struct Args {
    QStringList positional;
    QMap<QString, QStringList> options; // "--name value", repeatable
    QStringList flags;                  // "--name" alone

    bool flag(const QString& name) const { return flags.contains(name); }
    bool has(const QString& name) const { return options.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const;
    // Typed values; a malformed value is a UsageError.
    double number(const QString& name, double fallback) const;
    long long integer(const QString& name, long long fallback) const;
    // "WxH"
    bool size(const QString& name, int* w, int* h) const;
    static double toNumber(const QString& text, const QString& what);
    static long long toInteger(const QString& text, const QString& what);
    // An integer that a 32-bit field takes; out of range is a UsageError.
    static int32_t toInt32(const QString& text, const QString& what);
    static int32_t checkedInt32(long long value, const QString& what);
};

class Output {
public:
    bool json = false;
    // One result: the JSON object with --json, else the human text (a line
    // end is added when missing).
    void result(const QJsonObject& object, const QString& text) const;
    // Plain text on standard output, shown only without --json.
    void text(const QString& text) const;
    // A message on standard error, also with --json.
    void error(const QString& text) const;
};

// Progress of long work: a bar on standard error when it is a terminal,
// {"progress": {"stage": ..., "percent": ...}} lines with --json.
class Progress {
public:
    Progress(const Output& out, const QString& stage);
    ~Progress();
    void update(double percent);
    void setStage(const QString& stage);
    void finish();

private:
    const Output& out_;
    QString stage_;
    int lastShown_ = -1;
    bool terminal_;
    bool drawn_ = false;
};

struct Context {
    Args args;
    Output out;
};

struct Command {
    QString name;            // one or two words: "profile", "subtitle show"
    QString usage;           // arguments after the name
    QString summary;         // one line for --help
    QStringList valueOptions; // options that take a value (without "--")
    QStringList flagOptions;  // options that stand alone (without "--")
    std::function<int(Context&)> run;
};

// Registers a command at start-up: static cli::Registration r({...});
struct Registration {
    explicit Registration(Command command);
};

// The whole program: parses argv, finds the command, runs it.
int runMain(int argc, char** argv, const QString& program, const QString& description);

// JSON helpers.
QString toJsonLine(const QJsonObject& object);

} // namespace cli

#endif
