// The command-line hosts' shared frame: a table of commands that register
// themselves, option parsing, output as text or one JSON object per result
// with --json, one verbosity switch, one log sink, error objects, a progress
// display, help and manual pages.
//
// Exit codes: 0 success, 1 the library refused the request, 2 bad usage,
// 128 + N when signal N interrupted the work.
#ifndef HOST_CLI_H
#define HOST_CLI_H

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cli {

enum ExitCode { EXIT_OK = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

// -q (errors only), the default (warnings: the library's level-2 lines), -v
// (also the library's level-1 lines).
enum class Verbosity { Quiet, Normal, Verbose };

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
    // A time in seconds ("1.5"), or in milliseconds with the suffix "ms"
    // ("1500ms"); the result is milliseconds, truncated toward zero.
    long long milliseconds(const QString& name, long long fallback) const;
    static long long toMilliseconds(const QString& text, const QString& what);
    // "WxH"
    bool size(const QString& name, int* w, int* h) const;
    static double toNumber(const QString& text, const QString& what);
    static long long toInteger(const QString& text, const QString& what);
    // An integer that a 32-bit field takes; out of range is a UsageError.
    static int32_t toInt32(const QString& text, const QString& what);
    static int32_t checkedInt32(long long value, const QString& what);
};

// What kind of failure a command met, for a script to act on; each kind
// has its exit status: usage 2, interrupted 128 + the signal, every other 1.
enum class ErrorKind { Usage, Input, NotFound, Io, NoSpace, Busy, Interrupted, Engine };
// "usage", "input", "notFound", "io", "noSpace", "busy", "interrupted",
// "engine": the error object's "kind".
QString kindName(ErrorKind kind);
// The kind an errno value stands for (ENOENT notFound, ENOSPC noSpace, ...;
// io for the rest).
ErrorKind kindOfErrno(int err);

class Output {
public:
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
    // Results (and the error object) go to standard error instead of
    // standard output: for a command whose data is written to standard
    // output itself.
    bool resultsToStderr = false;
    // Fields a command adds to its error object beside message, cause and
    // kind (what a failed job left behind, for example).
    QJsonObject errorDetail;

    // One result: the JSON object with --json, else the human text (a line
    // end is added when missing).
    void result(const QJsonObject& object, const QString& text) const;
    // Plain text on standard output, shown only without --json.
    void text(const QString& text) const;
    // A message on standard error, also with --json (even with -q).
    void error(const QString& text) const;
    // A warning on standard error unless -q.
    void warning(const QString& text) const;
    // The request failed: the message (and its cause) on standard error and,
    // with --json, the one object {"error": {"message", "cause", "kind"}}. An
    // empty cause takes the library's level-2 lines logged since the last
    // clearCause() (null when there were none). Returns `code`. The kind
    // follows the code (2 usage, 128 + N interrupted); for a refusal (1) it
    // is read from the message and cause (a missing file is notFound, a
    // full disk noSpace, a failed read or write io, else engine): name it
    // with the other form where the command knows it.
    int fail(const QString& message, const QString& cause = QString(), int code = EXIT_REFUSED) const;
    // The same with the kind named; the code is the kind's (usage 2, else
    // 1) unless given (an interruption's 128 + N).
    int fail(ErrorKind kind, const QString& message, const QString& cause = QString(), int code = -1) const;
    bool failed() const { return failed_; }

private:
    int report(ErrorKind kind, bool inferKind, const QString& message, const QString& cause, int code) const;
    mutable bool failed_ = false;
};

// The library's level-2 lines since the last call (the cause of a refusal),
// joined by "; "; and forgetting them.
QString takeCause();
void clearCause();

// Sees every log line of the libraries before the frame shows or keeps it,
// for a command that watches for one (called with the sink's lock held: it
// must not log); null removes it.
using LogListener = void (*)(int level, const char* line, void* user);
void setLogListener(LogListener listener, void* user);

// Progress of long work, in stages that each run 0-100 %: on a terminal a
// bar on standard error (with the amount done of the total, the rate and the
// time left when known); without one a plain line at most every 2 s; with
// --json one object per change:
// {"progress": {"stage", "percent", "elapsed", "done", "total", "unit", "speed" or "rate", "eta"}}
// (elapsed: seconds since the stage began; done/total in `unit`; speed in
// kB/s for bytes, else rate in `unit` per second; eta in seconds; those
// unknown are left out).
class Progress {
public:
    Progress(const Output& out, const QString& stage);
    ~Progress();
    // The amount of the stage's work in `unit` ("bytes" is shown in MB, and
    // as a DVD speed multiple with dvdSpeed); 0 when unknown.
    void setTotal(double total, const QString& unit, bool dvdSpeed = false);
    void update(double percent);
    void setStage(const QString& stage);
    // Ends the stage's display (a bar's line end); the stage stays where it was.
    void finish();
    // The stage's work is done: 100 %, then finish().
    void complete();
    // Seconds since the first stage began.
    double elapsedSeconds() const;

private:
    void show(double percent);
    QString amount(double value) const;

    const Output& out_;
    QString stage_;
    double total_ = 0;
    QString unit_;
    bool dvdSpeed_ = false;
    int lastPercent_ = -1;
    qint64 lastPlainMs_ = -1;
    bool terminal_;
    bool drawn_ = false;
    struct Sample {
        qint64 ms;
        double done;
    };
    std::vector<Sample> samples_; // this stage's recent amounts, for the rate
    QElapsedTimer stageClock_;
    QElapsedTimer wholeClock_;
};

// 1x DVD in bytes per second.
constexpr double kDvdSpeedBytes = 1385000.0;

struct Context {
    Args args;
    Output out;
};

// One line of a command's help: an option (with its value) and what it
// means, units included.
struct OptionHelp {
    QString option; // "--from SECONDS"
    QString text;
};

struct Command {
    QString name;             // one or two words: "profile", "subtitle show"
    QString usage;            // arguments after the name
    QString summary;          // one line for --help
    QStringList valueOptions; // options that take a value (without "--")
    QStringList flagOptions;  // options that stand alone (without "--")
    std::function<int(Context&)> run;
    std::vector<OptionHelp> options; // every option, for COMMAND --help
    bool hidden = false;             // left out of the help (an alias)
};

// Registers a command at start-up: static cli::Registration r({...});
struct Registration {
    explicit Registration(Command command);
};

// What a program's manual page adds to the help texts: examples (one
// command a line), environment variables with what they change, and the
// pages to see also.
struct ProgramText {
    QString examples;
    QString environment; // "NAME\n    what it does\n" per variable
    QString seeAlso;     // "pyrelle-cli(1)"
};
// Called before runMain.
void setProgramText(const ProgramText& text);

// The whole program: parses argv, finds the command, runs it, checks that
// standard output took everything. The words are kept as the bytes given:
// a positional argument or an option's value is decoded losslessly
// (common/file_name.h), so a file name that is not UTF-8 opens through
// filename::encode. `version` answers --version.
int runMain(int argc, char** argv, const QString& program, const QString& description, const char* version);

// `--version` alone: "PROGRAM VERSION" on standard output, with the same
// check of standard output as every command (exit 1 when it is full).
// Needs no Qt application, so a program answers it before making one.
int printVersion(const char* program, const char* version);

// A folder of the program's own (mode 0700), locked while the object lives
// and removed with what it holds when it goes.
class TemporaryFolder {
public:
    TemporaryFolder(const QString& path, int lock) : path_(path), lock_(lock) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    const QString& path() const { return path_; }

private:
    QString path_;
    int lock_ = -1;
};

// A new folder of the program's own in the temporary folder (TMPDIR, else
// /tmp), removed when the object goes; null with *why naming the cause
// when the temporary folder is missing or no folder (nothing is made
// anywhere else) or the folder cannot be made. Concurrent runs of the
// program never take each other's folders for leftovers.
std::unique_ptr<TemporaryFolder> makeTemporaryFolder(QString* why);

// The program name given to runMain.
QString programName();

// Bytes to standard output as they are (a command's data); a failure is
// reported at exit like every other write there.
void writeStandardOutput(const QByteArray& bytes);

// JSON helpers.
QString toJsonLine(const QJsonObject& object);

} // namespace cli

#endif
