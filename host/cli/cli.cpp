/*
 * Runs a command-line program from a list of registered commands: runMain takes the global options
 * out of the words, finds the command with the longest matching name, parses its options, calls
 * its run function and turns the outcome into an exit code. Results normally go to standard
 * output, messages and log lines to standard error. A single log sink stands between the library
 * and the user: it holds failure lines until Output::fail takes them as a cause or the next result
 * shows them as warnings. Standard output is checked and closed last, so nothing may be printed
 * there after checkStandardOutput.
 */
#include "cli.h"

#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace cli {

namespace {

// Empty until runMain or printVersion sets it, so messages and temporary folder names that carry
// the program's name need one of them to have run.
QString& programRef()
{
    static QString name;
    return name;
}

// The list is made at its first use, so a Registration that is itself a static object finds it
// whatever the order in which static objects are built.
std::vector<Command>& registry()
{
    static std::vector<Command> commands;
    return commands;
}

// The first failure of a write to standard output; reported at exit.
int stdoutErrno = 0;

void writeOut(const QString& text)
{
    writeStandardOutput(text.toLocal8Bit());
}

// Writes past stdio, so nothing stays in a buffer. A short write continues with the rest and an
// interrupted one is repeated; any other failure ends the loop silently, as there is no other
// place to report it.
void writeErrBytes(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

// ---------------------------------------------------------------------------
// The one log sink of both hosts. The library's lines are "LEVEL text" on
// standard error, as its default sink writes them. Level-1 lines show only
// with -v, collected into large writes (a conversion logs a line per cue, and
// a write per line would cost more than the conversion). Level-2 lines are
// held as the cause of the next refusal; those no refusal takes are shown as
// warnings when the next result is printed or the program ends (unless -q).
// Lines come from any thread.
class LogSink {
public:
    static LogSink& instance()
    {
        static LogSink sink;
        return sink;
    }

    void install(Verbosity v)
    {
        {
            // The lock ends before the sink is registered, because a line that arrives through
            // receive takes the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            verbosity_ = v;
        }
        UtilitySetLogSink(&LogSink::receive, this);
    }

    void uninstall()
    {
        // Detached first, so that the flush shows the last lines this sink will get.
        UtilitySetLogSink(nullptr, nullptr);
        flush();
    }

    // Shows pending warnings and buffered lines.
    void flush()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The warnings are appended to the buffer, so they must come before the write.
        showPendingWarnings();
        writeBuffer();
    }

    // Joins the held lines, oldest first, "a" and "b" giving "a; b", and forgets them, so that no
    // later flush shows them as warnings. Lines already shown as warnings are part of the cause
    // too.
    QString takeCause()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList lines;
        for (const std::string& line : cause_)
            lines << QString::fromLocal8Bit(line.c_str());
        cause_.clear();
        shownCause_ = 0;
        return lines.join(QStringLiteral("; "));
    }

    void clearCause()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lines not shown yet are warnings still: show them before forgetting.
        showPendingWarnings();
        writeBuffer();
        cause_.clear();
        shownCause_ = 0;
    }

    void setListener(LogListener listener, void* user)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = listener;
        listenerUser_ = user;
    }

private:
    // Level-2 lines kept as a cause and not shown yet go to the buffer as
    // warnings (by default; -q hides them, -v showed them already).
    void showPendingWarnings()
    {
        // Needs the mutex held by the caller. With three lines held and one shown, the second and
        // third are appended and the count becomes 3. The lines stay in cause_, so a later refusal
        // can still name them; the count moves on with -q as well, where nothing is printed.
        if (verbosity_ == Verbosity::Normal) {
            for (size_t i = shownCause_; i < cause_.size(); ++i)
                appendLine(2, cause_[i].c_str());
        }
        shownCause_ = cause_.size();
    }

    // One line as the logging library writes it: "LEVEL text".
    void appendLine(int level, const char* line)
    {
        buffer_ += std::to_string(level);
        buffer_ += ' ';
        buffer_ += line;
        buffer_ += '\n';
    }

    static void receive(int level, const char* line, void* user)
    {
        static_cast<LogSink*>(user)->add(level, line ? line : "");
    }

    void add(int level, const char* line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The listener gets every line, whatever the verbosity, and runs with the mutex held: it
        // must not log through the library or call takeCause, clearCause or setLogListener, since
        // the mutex is not recursive.
        if (listener_)
            listener_(level, line, listenerUser_);
        if (level >= 2) {
            // A refusal's cause is its last lines; older ones are warnings.
            if (cause_.size() >= kMaxCause) {
                // The ninth line pushes out the oldest. If that one was never shown it becomes a
                // warning now, which waits in the buffer for the next flush; if it was shown, it
                // just goes.
                if (verbosity_ == Verbosity::Normal && shownCause_ == 0)
                    appendLine(2, cause_.front().c_str());
                // Removing the front shifts the others down, so the count of shown lines drops
                // with it: 3 shown of 8 become 2 shown of 7, and still the same two lines.
                cause_.erase(cause_.begin());
                if (shownCause_ > 0)
                    --shownCause_;
            }
            cause_.emplace_back(line);
            // With -v a failure line is written at once, together with the progress lines
            // collected before it, and counted as shown so that it does not return as a warning.
            if (verbosity_ == Verbosity::Verbose) {
                appendLine(level, line);
                shownCause_ = cause_.size();
                writeBuffer();
            }
            return;
        }
        if (verbosity_ != Verbosity::Verbose)
            return;
        appendLine(level, line);
        if (!clock_.isValid())
            clock_.start();
        // The age is looked at only when a line arrives, so the last lines of a burst wait for the
        // next flush or uninstall.
        if (buffer_.size() >= 64 * 1024 || clock_.elapsed() >= 200)
            writeBuffer();
    }

    void writeBuffer()
    {
        if (!buffer_.empty())
            writeErrBytes(buffer_.data(), buffer_.size());
        // Cleared even when the write failed: lines that standard error did not take are dropped,
        // and the buffer cannot grow without end.
        buffer_.clear();
        if (clock_.isValid())
            clock_.restart();
    }

    static constexpr size_t kMaxCause = 8;
    std::mutex mutex_;
    LogListener listener_ = nullptr;
    void* listenerUser_ = nullptr;
    Verbosity verbosity_ = Verbosity::Normal;
    std::string buffer_;
    // Oldest first, at most kMaxCause lines; the first shownCause_ of them were shown, so that
    // count never exceeds the size.
    std::vector<std::string> cause_;
    size_t shownCause_ = 0; // how many of cause_ were shown already
    QElapsedTimer clock_;
};

QString withNewline(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

std::vector<Command> visibleSorted(const QString& prefix = QString())
{
    std::vector<Command> sorted;
    for (const Command& c : registry()) {
        // The space after the prefix makes it match whole words: "sub" does not select "subtitle
        // cut", and a command named just like the prefix is left out as well.
        if (!c.hidden && (prefix.isEmpty() || c.name.startsWith(prefix + QLatin1Char(' '))))
            sorted.push_back(c);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

const char* const kGlobalOptions =
    "  --json          one JSON object per result on standard output; a failure is\n"
    "                  one {\"error\": {\"message\", \"cause\"}} object\n"
    "  -q, --quiet     errors only\n"
    "  -v, --verbose   also the library's progress lines (level 1) on standard\n"
    "                  error; --log is the same\n"
    "  --help          this text; COMMAND --help: the command and its options\n";

const char* const kExitCodes =
    "Exit codes: 0 success, 1 refused, 2 bad usage, 130 (143) interrupted by\n"
    "SIGINT (SIGTERM).\n";

QString commandList(const std::vector<Command>& commands)
{
    QString text;
    for (const Command& c : commands) {
        // The two texts are filled in by one call, so a percent sign with a digit inside the name
        // is not taken for a place to fill.
        text += QStringLiteral("  %1 %2\n").arg(c.name, c.usage);
        text += QStringLiteral("      %1\n").arg(c.summary);
    }
    return text;
}

QString helpText(const QString& program, const QString& description)
{
    return description + QStringLiteral("\n\nUsage: ") + program
        + QStringLiteral(" [--json] [-q|-v] COMMAND ARGS...\n\nCommands:\n") + commandList(visibleSorted())
        + QStringLiteral("\nOptions for every command:\n") + QLatin1String(kGlobalOptions)
        + QStringLiteral("\n") + QLatin1String(kExitCodes);
}

QString commandHelp(const QString& program, const Command& c)
{
    QString text = QStringLiteral("usage: %1 %2 %3\n  %4\n").arg(program, c.name, c.usage, c.summary);
    if (!c.options.empty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const OptionHelp& o : c.options) {
            // An option of up to 20 characters is padded to 20, and its text starts after 2 + 20 +
            // 2 = 24 characters. A longer one gets a line of its own, and the text follows below
            // at the same column.
            if (o.option.size() <= 20)
                text += QStringLiteral("  %1  %2\n").arg(o.option, -20).arg(o.text);
            else
                text += QStringLiteral("  %1\n  %2  %3\n").arg(o.option, QString(20, QLatin1Char(' ')), o.text);
        }
    }
    text += QStringLiteral("\nOptions for every command:\n") + QLatin1String(kGlobalOptions);
    return text;
}

// troff escapes: a backslash, and a leading dot or quote.
QString roff(QString text)
{
    // The backslash goes first. After the hyphens it would escape the backslashes they had just
    // been given, and "-q" would end as "\e-q" instead of "\-q".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A line that starts with a dot or a quote would be read as a troff request and vanish from
    // the page; the zero-width "\&" in front keeps it text, ".srt" becoming "\&.srt".
    for (QString& l : lines) {
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

// The manual page, made from the same texts as --help.
QString manPage(const QString& program, const QString& description)
{
    // The date of the build's sources does not matter; a fixed one keeps
    // the page reproducible.
    QString t = QStringLiteral(".TH %1 1 \"\" \"%1\" \"User Commands\"\n").arg(program.toUpper());
    // The short description is what stands between the first ": " and the next ". ": "tool:
    // converts files. More text" gives "converts files". Without a ": " it is empty, so the
    // description must have one.
    t += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(program, roff(description.section(QStringLiteral(": "), 1).section(QStringLiteral(". "), 0, 0)));
    t += QStringLiteral(".SH SYNOPSIS\n.B %1\n[\\-\\-json] [\\-q|\\-v]\n.I COMMAND ARGS...\n").arg(program);
    t += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roff(description));
    t += QStringLiteral(".SH COMMANDS\n");
    for (const Command& c : visibleSorted()) {
        t += QStringLiteral(".TP\n.B %1\n%2\n.br\n%3\n").arg(roff(c.name), roff(c.usage), roff(c.summary));
        for (const OptionHelp& o : c.options)
            t += QStringLiteral(".RS\n.TP\n.B %1\n%2\n.RE\n").arg(roff(o.option), roff(o.text));
    }
    // No-fill mode keeps the columns of the option list. The list ends with a newline, which puts
    // .fi at the start of its own line, where troff needs it.
    t += QStringLiteral(".SH OPTIONS\n.nf\n%1.fi\n").arg(roff(QLatin1String(kGlobalOptions)));
    t += QStringLiteral(".SH EXIT STATUS\n%1").arg(roff(QLatin1String(kExitCodes)));
    return t;
}

// Expects the words after the command's name, with the global options already taken out. Throws
// UsageError for an option the command does not declare or a value that is missing.
Args parseArgs(const QStringList& words, const Command& command)
{
    Args args;
    bool onlyPositional = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // A word with a single dash, such as "-5" or "-", is positional. The first "--" is
        // swallowed and makes all later words positional, a second "--" included.
        if (onlyPositional || !w.startsWith(QStringLiteral("--")) || w == QStringLiteral("--")) {
            if (w == QStringLiteral("--") && !onlyPositional) {
                onlyPositional = true;
                continue;
            }
            args.positional << w;
            continue;
        }
        QString name = w.mid(2);
        QString inlineValue;
        // Splits at the first equals sign only, so "--title=a=b" gives the value "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        bool hasInline = false;
        if (eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
            hasInline = true;
        }
        if (command.valueOptions.contains(name)) {
            if (hasInline) {
                // Values of a repeated option pile up in order; Args::value answers with the last.
                args.options[name] << inlineValue;
            } else {
                if (i + 1 >= words.size())
                    throw UsageError(QStringLiteral("option --%1 needs a value").arg(name));
                // Takes the next word whatever it looks like, so a value may itself begin with
                // dashes, and steps over it.
                args.options[name] << words[++i];
            }
        } else if (!hasInline && command.flagOptions.contains(name)) {
            args.flags << name;
        } else {
            throw UsageError(QStringLiteral("unknown option --%1 (%2 %3 --help lists the options)")
                                 .arg(name, programName(), command.name));
        }
    }
    return args;
}

// Standard output must have taken everything: a full disk or a closed pipe
// behind a redirection is a failure, not a success.
int checkStandardOutput(int code)
{
    // The earliest failure wins, since the later checks tend to report only its consequences. A
    // step that fails without setting errno counts as an input/output error.
    int err = stdoutErrno;
    if (std::fflush(stdout) != 0 && !err)
        err = errno ? errno : EIO;
    if (std::ferror(stdout) && !err)
        err = EIO;
    // Closing is the last chance for the system to report a failed write. Standard output is gone
    // afterwards, so this must be the program's last use of it.
    if (std::fclose(stdout) != 0 && !err)
        err = errno ? errno : EIO;
    if (!err)
        return code;
    const QString message = QStringLiteral("%1: cannot write to standard output: %2\n")
                                .arg(programName(), QString::fromLocal8Bit(std::strerror(err)));
    const QByteArray bytes = message.toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A failed write turns success into a refusal but leaves another failure's code alone.
    return code == EXIT_OK ? EXIT_REFUSED : code;
}

} // namespace

void writeStandardOutput(const QByteArray& bytes)
{
    // Flushed at each call, so that a failure is noticed here and the text keeps its order with
    // what goes to standard error. Only the first error is remembered and the command runs on;
    // checkStandardOutput reports it at the end.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        if (!stdoutErrno)
            stdoutErrno = errno ? errno : EIO;
    }
}

QString programName()
{
    return programRef();
}

QString takeCause()
{
    return LogSink::instance().takeCause();
}

void clearCause()
{
    LogSink::instance().clearCause();
}

void setLogListener(LogListener listener, void* user)
{
    LogSink::instance().setListener(listener, user);
}

QString Args::value(const QString& name, const QString& fallback) const
{
    const auto it = options.find(name);
    // The last of repeated values counts. "--name=" is a value too, an empty one, and does not
    // bring the fallback.
    return it == options.end() || it->isEmpty() ? fallback : it->last();
}

double Args::toNumber(const QString& text, const QString& what)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The conversion accepts words such as "inf" and "nan", which are refused here.
    if (!ok || !std::isfinite(v))
        throw UsageError(QStringLiteral("%1: '%2' is not a number").arg(what, text));
    return v;
}

long long Args::toInteger(const QString& text, const QString& what)
{
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("%1: '%2' is not an integer").arg(what, text));
    return v;
}

long long Args::toMilliseconds(const QString& text, const QString& what)
{
    // A plain number is seconds: "1.5" and "1500ms" both give 1500. A bare "ms" leaves an empty
    // number and is refused.
    const bool ms = text.endsWith(QStringLiteral("ms"));
    const QString number = ms ? text.left(text.size() - 2) : text;
    bool ok = false;
    const double v = number.toDouble(&ok);
    const double millis = ms ? v : v * 1000.0;
    // Within what a 64-bit count of milliseconds holds exactly.
    if (number.isEmpty() || !ok || !std::isfinite(millis) || std::fabs(millis) > 9.0e15)
        throw UsageError(QStringLiteral("%1: '%2' is not a time (seconds, or milliseconds with 'ms')").arg(what, text));
    // Cuts toward zero: "1.9ms" gives 1 and "-1.9ms" gives -1.
    return static_cast<long long>(std::trunc(millis));
}

int32_t Args::checkedInt32(long long value, const QString& what)
{
    if (value < INT32_MIN || value > INT32_MAX)
        throw UsageError(QStringLiteral("%1 is out of range").arg(what));
    return static_cast<int32_t>(value);
}

int32_t Args::toInt32(const QString& text, const QString& what)
{
    return checkedInt32(toInteger(text, what), what);
}

double Args::number(const QString& name, double fallback) const
{
    // The option's name goes along for the message, as in "--width: 'abc' is not a number". The
    // fallback is returned unchecked, here and in the two methods below.
    return has(name) ? toNumber(value(name), QStringLiteral("--") + name) : fallback;
}

long long Args::integer(const QString& name, long long fallback) const
{
    return has(name) ? toInteger(value(name), QStringLiteral("--") + name) : fallback;
}

long long Args::milliseconds(const QString& name, long long fallback) const
{
    return has(name) ? toMilliseconds(value(name), QStringLiteral("--") + name) : fallback;
}

// False when the option is absent, with both numbers left as they were. "720x576" gives 720 and
// 576; "720x" is refused because its second part is no integer. Just the 32-bit range is checked,
// so zero and negative sizes reach the caller.
bool Args::size(const QString& name, int* w, int* h) const
{
    if (!has(name))
        return false;
    const QStringList parts = value(name).split(QLatin1Char('x'));
    if (parts.size() != 2)
        throw UsageError(QStringLiteral("--%1 wants WIDTHxHEIGHT").arg(name));
    *w = toInt32(parts[0], QStringLiteral("--") + name);
    *h = toInt32(parts[1], QStringLiteral("--") + name);
    return true;
}

QString toJsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Output::result(const QJsonObject& object, const QString& text) const
{
    // Warnings held since the last result come out before this one, so they can be matched to it.
    LogSink::instance().flush();
    const QString shown = json ? toJsonLine(object) + QLatin1Char('\n') : withNewline(text);
    if (resultsToStderr) {
        const QByteArray bytes = shown.toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    } else {
        writeOut(shown);
    }
}

void Output::text(const QString& text) const
{
    // Free text would break the rule of one JSON object per line, so it is dropped with --json.
    if (!json)
        writeOut(withNewline(text));
}

// Shown with -q too. Held warnings are flushed first, which is why fail takes the cause before it
// calls this.
void Output::error(const QString& text) const
{
    LogSink::instance().flush();
    const QByteArray bytes = withNewline(text).toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Output::warning(const QString& text) const
{
    if (verbosity != Verbosity::Quiet)
        error(text);
}

int Output::fail(const QString& message, const QString& cause, int code) const
{
    // The library's level-2 lines since the last result are this refusal's
    // cause: shown as the cause, or, where the command names the cause
    // itself, not shown a second time as warnings.
    const QString libraryCause = takeCause();
    const QString why = cause.isEmpty() ? libraryCause : cause;
    // One refusal is reported once: after a command has called fail, another call prints nothing
    // and just hands back its code. The cause was taken above even so, and its lines do not show
    // up as warnings.
    if (failed_)
        return code;
    failed_ = true;
    error(QStringLiteral("%1: %2%3").arg(programName(), message, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    if (json) {
        // A failure without a known cause has null there, not an empty string. The object comes in
        // addition to the sentence on standard error.
        const QJsonObject object{{QStringLiteral("error"),
                                  QJsonObject{{QStringLiteral("message"), message},
                                              {QStringLiteral("cause"), why.isEmpty() ? QJsonValue() : QJsonValue(why)}}}};
        const QString line = toJsonLine(object) + QLatin1Char('\n');
        if (resultsToStderr) {
            const QByteArray bytes = line.toLocal8Bit();
            writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
        } else {
            writeOut(line);
        }
    }
    return code;
}

// A bar is drawn only on a terminal and never with --json. One clock restarts with each stage and
// serves rates and times left; the other runs from here on for elapsedSeconds.
Progress::Progress(const Output& out, const QString& stage)
    : out_(out), stage_(stage), terminal_(!out.json && isatty(STDERR_FILENO))
{
    stageClock_.start();
    wholeClock_.start();
}

Progress::~Progress()
{
    finish();
}

void Progress::setTotal(double total, const QString& unit, bool dvdSpeed)
{
    // A total of zero or less means unknown: amounts, rate and time left are then omitted and the
    // percentage stands alone.
    total_ = total > 0 ? total : 0;
    unit_ = unit;
    dvdSpeed_ = dvdSpeed;
}

void Progress::setStage(const QString& stage)
{
    // Naming the current stage again changes nothing. A new one ends the drawn line and makes its
    // first percentage show at once; the samples go because their times count from the clock
    // restarted here. Total and unit stay, so a stage with another amount needs setTotal again.
    if (stage != stage_) {
        finish();
        stage_ = stage;
        lastPercent_ = -1;
        lastPlainMs_ = -1;
        samples_.clear();
        stageClock_.restart();
    }
}

double Progress::elapsedSeconds() const
{
    return static_cast<double>(wholeClock_.elapsed()) / 1000.0;
}

void Progress::update(double percent)
{
    show(percent);
}

QString Progress::amount(double value) const
{
    // Bytes are shown in millions, with one decimal while the total is below 100 million: 12340000
    // of 45300000 is "12.3". The total decides, not the value, so the format holds through the
    // stage.
    if (unit_ == QLatin1String("bytes"))
        return QString::number(value / 1.0e6, 'f', total_ < 1.0e8 ? 1 : 0);
    return QString::number(value, 'f', 0);
}

void Progress::show(double percent)
{
    if (out_.verbosity == Verbosity::Quiet && !out_.json)
        return;
    // A percentage that is not finite counts as 0.
    const double clamped = std::max(0.0, std::min(100.0, std::isfinite(percent) ? percent : 0.0));
    // Rounded down, so 99.9 shows as 99 and 100 appears only at the real end.
    const int p = static_cast<int>(clamped);
    if (p == lastPercent_)
        return;
    const qint64 nowMs = stageClock_.elapsed();
    const double seconds = static_cast<double>(nowMs) / 1000.0;
    // Without a terminal, one plain line at most every 2 s (and the end).
    if (!out_.json && !terminal_ && p < 100 && lastPlainMs_ >= 0 && nowMs - lastPlainMs_ < 2000)
        return;
    // Set after the check above: a percentage held back there is not counted as shown and can
    // still be printed once the 2 s are over.
    lastPercent_ = p;

    const bool amounts = total_ > 0;
    const double done = amounts ? total_ * clamped / 100.0 : 0.0;
    // The rate over the last 10 s (the whole stage before that), once the
    // stage has run long enough to tell; then the time left at that rate.
    samples_.push_back({nowMs, done});
    // Leaves at the front the newest sample that is at least 10 s old. At 25 s, with samples from
    // 3, 9, 14, 20 and 25 s, the first two go and the rate is measured from 14 s, over 11 s.
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= 10000)
        samples_.erase(samples_.begin());
    const Sample& from = samples_.size() > 1 && nowMs - samples_.front().ms >= 10000 ? samples_.front() : Sample{0, 0.0};
    const double span = static_cast<double>(nowMs - from.ms) / 1000.0;
    // Needs 2 s of the stage and some advance since the starting sample, so the rate is above zero
    // when the time left is divided by it. From 390 to 500 million bytes in 11 s is 10 million a
    // second; with a total of 1000 million, 50 s are left.
    const bool rateKnown = amounts && seconds >= 2.0 && span > 0 && done > from.done;
    const double rate = rateKnown ? (done - from.done) / span : 0.0;
    const bool etaKnown = rateKnown && clamped >= 1.0;
    const double eta = etaKnown ? (total_ - done) / rate : 0.0;

    // Progress objects share standard output with the results. Amounts and rate are rounded down
    // and the time left up, all to whole numbers.
    if (out_.json) {
        QJsonObject progress{{QStringLiteral("stage"), stage_}, {QStringLiteral("percent"), p}};
        if (amounts) {
            progress.insert(QStringLiteral("done"), std::floor(done));
            progress.insert(QStringLiteral("total"), total_);
            progress.insert(QStringLiteral("unit"), unit_);
        }
        if (rateKnown)
            progress.insert(QStringLiteral("rate"), std::floor(rate));
        if (etaKnown)
            progress.insert(QStringLiteral("eta_s"), std::ceil(eta));
        writeOut(toJsonLine(QJsonObject{{QStringLiteral("progress"), progress}}) + QLatin1Char('\n'));
        return;
    }

    QString detail;
    if (amounts) {
        const bool bytes = unit_ == QLatin1String("bytes");
        detail += QStringLiteral("  %1/%2 %3").arg(amount(done), amount(total_), bytes ? QStringLiteral("MB") : unit_);
        if (rateKnown) {
            detail += bytes ? QStringLiteral("  %1 MB/s").arg(rate / 1.0e6, 0, 'f', 1)
                            : QStringLiteral("  %1 %2/s").arg(rate, 0, 'f', 0).arg(unit_);
            if (bytes && dvdSpeed_)
                detail += QStringLiteral(" (%1x)").arg(rate / kDvdSpeedBytes, 0, 'f', 1);
        }
        if (etaKnown) {
            const long long left = static_cast<long long>(std::ceil(eta));
            // Minutes and two-digit seconds, with no hours: 125 s is "2:05" and 3725 s is "62:05".
            detail += QStringLiteral("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        }
    }
    LogSink::instance().flush();
    if (terminal_) {
        const int width = 30;
        // Rounded down: 50 percent fills 15 of the 30 cells and 99 percent fills 29, so the bar is
        // full only at 100.
        const int filled = p * width / 100;
        // The carriage return draws over the previous bar and the escape at the end erases what a
        // longer one left. No newline is written, so drawn_ tells finish that the line is still
        // open. The middle percent sign in "%4%%5" is the one printed.
        const QString line = QStringLiteral("\r%1 [%2%3] %4%%5\x1b[K")
                                 .arg(stage_, QString(filled, QLatin1Char('#')),
                                      QString(width - filled, QLatin1Char(' ')))
                                 .arg(p, 3)
                                 .arg(detail);
        const QByteArray bytes = line.toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
        drawn_ = true;
    } else {
        lastPlainMs_ = nowMs;
        const QByteArray bytes = QStringLiteral("%1: %2%%3\n").arg(stage_).arg(p).arg(detail).toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
}

void Progress::finish()
{
    // Ends an open bar line once; further calls, the destructor's among them, write nothing.
    if (drawn_) {
        writeErrBytes("\n", 1);
        drawn_ = false;
    }
}

Registration::Registration(Command command)
{
    registry().push_back(std::move(command));
}

// Null with *why set on failure, so why must not be null. The folder and its contents are removed
// when the returned object is destroyed, which the caller must put off until it is done with them.
std::unique_ptr<QTemporaryDir> makeTemporaryFolder(QString* why)
{
    // Qt answers an empty path for a temporary folder that does not exist;
    // a folder made from that would land in the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        const QString asked = QFile::decodeName(qgetenv("TMPDIR"));
        *why = QStringLiteral("the temporary folder %1 does not exist")
                   .arg(asked.isEmpty() ? QStringLiteral("/tmp") : asked);
        return nullptr;
    }
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("the temporary folder %1 is not a folder").arg(folder);
        return nullptr;
    }
    auto dir = std::make_unique<QTemporaryDir>(folder + QLatin1Char('/') + programName() +
                                               QStringLiteral("-XXXXXX"));
    if (!dir->isValid()) {
        *why = QStringLiteral("cannot make a folder in %1: %2").arg(folder, dir->errorString());
        return nullptr;
    }
    return dir;
}

int printVersion(const char* program, const char* version)
{
    programRef() = QString::fromLocal8Bit(program);
    // Goes through the checked writer and sets the program's name first, so that a failed write is
    // reported under that name. Closes standard output like runMain, so the result is meant as the
    // exit code.
    writeStandardOutput(QByteArray(program) + ' ' + version + '\n');
    return checkStandardOutput(EXIT_OK);
}

int runMain(int argc, char** argv, const QString& program, const QString& description)
{
    programRef() = program;
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);

    Context ctx;
    Output& out = ctx.out;
    // Global options may stand anywhere before a lone "--".
    auto takeGlobal = [&](const QString& flag) {
        // Both positions are looked up anew at each call, since a removal shifts the words. In
        // "cut -- -v" the -v stands behind the dashes and stays an argument. Only whole words
        // match: "--title=-v" keeps its value.
        const int dashes = words.indexOf(QStringLiteral("--"));
        const int at = words.indexOf(flag);
        if (at >= 0 && (dashes < 0 || at < dashes)) {
            words.removeAt(at);
            return true;
        }
        return false;
    };
    auto takeAll = [&](const QString& flag) {
        bool any = false;
        while (takeGlobal(flag))
            any = true;
        return any;
    };
    out.json = takeAll(QStringLiteral("--json"));
    // The single bar is deliberate here and below: both sides must run to take out both spellings.
    // With a short-circuit, "-q --quiet" would leave "--quiet" behind for parseArgs to refuse.
    const bool quiet = takeAll(QStringLiteral("-q")) | takeAll(QStringLiteral("--quiet"));
    const bool verbose =
        takeAll(QStringLiteral("-v")) | takeAll(QStringLiteral("--verbose")) | takeAll(QStringLiteral("--log"));
    const bool help = takeAll(QStringLiteral("--help")) | takeAll(QStringLiteral("-h"));
    const bool man = takeAll(QStringLiteral("--help-man"));
    if (man) {
        writeOut(manPage(program, description));
        return checkStandardOutput(EXIT_OK);
    }
    if (quiet && verbose) {
        out.fail(QStringLiteral("-q and -v exclude each other"), QString(), EXIT_USAGE);
        return checkStandardOutput(EXIT_USAGE);
    }
    out.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;

    // The same text either way: asked for, it is a result and a success; otherwise it goes to
    // standard error as bad usage.
    if (words.isEmpty()) {
        if (help) {
            writeOut(helpText(program, description));
            return checkStandardOutput(EXIT_OK);
        }
        out.error(helpText(program, description));
        return checkStandardOutput(EXIT_USAGE);
    }

    // Points into the registry, so no Registration may be made before the command has ended:
    // adding one could move the commands.
    const Command* found = nullptr;
    int used = 0;
    for (const Command& c : registry()) {
        const QStringList nameWords = c.name.split(QLatin1Char(' '));
        // Only a name longer than the best so far is compared. For "subtitle cut a.srt" a command
        // "subtitle" would match with one word and "subtitle cut" then replaces it with two; of
        // equal names the first registered stays.
        if (nameWords.size() > words.size() || nameWords.size() <= used)
            continue;
        if (words.mid(0, nameWords.size()) == nameWords) {
            found = &c;
            used = nameWords.size();
        }
    }
    if (!found) {
        // A group's name alone ("subtitle"): its subcommands.
        const std::vector<Command> group = visibleSorted(words[0]);
        if (!group.empty()) {
            const QString list = QStringLiteral("%1 %2 subcommands:\n%3")
                                     .arg(program, words[0], commandList(group));
            // A group's name alone, or with --help, gets the list of its subcommands. Further
            // words mean that the subcommand is unknown, which is reported after the list.
            if (help || words.size() == 1) {
                if (help) {
                    writeOut(list);
                    return checkStandardOutput(EXIT_OK);
                }
                out.error(list);
                // The list is message enough for a reader; with --json a failure object is owed as
                // well.
                if (out.json)
                    out.fail(QStringLiteral("%1 needs a subcommand").arg(words[0]), QString(), EXIT_USAGE);
                return checkStandardOutput(EXIT_USAGE);
            }
            out.error(list);
            out.fail(QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' '))), QString(), EXIT_USAGE);
            return checkStandardOutput(EXIT_USAGE);
        }
        if (help) {
            writeOut(helpText(program, description));
            return checkStandardOutput(EXIT_OK);
        }
        out.error(helpText(program, description));
        out.fail(QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' '))), QString(), EXIT_USAGE);
        return checkStandardOutput(EXIT_USAGE);
    }
    const QString usage = QStringLiteral("usage: %1 %2 %3").arg(program, found->name, found->usage);
    // Answered before the arguments are parsed, so it works with missing or wrong ones.
    if (help) {
        writeOut(commandHelp(program, *found));
        return checkStandardOutput(EXIT_OK);
    }
    // Installed before the command runs, so that its failure lines are held for fail.
    LogSink::instance().install(out.verbosity);
    int code = EXIT_OK;
    try {
        ctx.args = parseArgs(words.mid(used), *found);
        code = found->run(ctx);
    } catch (const UsageError& e) {
        // A UsageError comes from parseArgs or from the command as it converts its arguments; both
        // end with the usage line below the message.
        code = out.fail(QString::fromStdString(e.what()), QString(), EXIT_USAGE);
        out.error(usage);
    }
    // Every failure says why, in one object with --json.
    if (code != EXIT_OK && !out.failed())
        out.fail(QStringLiteral("the request was refused"), QString(), code);
    // Shows the warnings no refusal took, before standard output is closed.
    LogSink::instance().uninstall();
    return checkStandardOutput(code);
}

} // namespace cli
