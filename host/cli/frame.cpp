// The frame around the commands: the command table, the run of one command
// from argv to exit status, and small services commands share.
#include "frame_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

using namespace detail;

namespace detail {

QString& programRef()
{
    static QString name;
    return name;
}

std::vector<Command>& registry()
{
    static std::vector<Command> commands;
    return commands;
}

} // namespace detail

QString programName()
{
    return programRef();
}

Registration::Registration(Command command)
{
    registry().push_back(std::move(command));
}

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
    writeStandardOutput(QByteArray(program) + ' ' + version + '\n');
    return checkStandardOutput(EXIT_OK);
}

namespace {

// The global options, taken out of the words before a lone "--".
struct GlobalOptions {
    bool help = false;
    bool man = false;
};

// Takes every global option out of `words` (they may stand anywhere before
// a lone "--") into `out` and the returned flags; -q with -v is a
// UsageError.
GlobalOptions takeGlobalOptions(QStringList& words, Output& out)
{
    auto takeGlobal = [&](const QString& flag) {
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
    GlobalOptions g;
    out.json = takeAll(QStringLiteral("--json"));
    const bool quiet = takeAll(QStringLiteral("-q")) | takeAll(QStringLiteral("--quiet"));
    const bool verbose =
        takeAll(QStringLiteral("-v")) | takeAll(QStringLiteral("--verbose")) | takeAll(QStringLiteral("--log"));
    g.help = takeAll(QStringLiteral("--help")) | takeAll(QStringLiteral("-h"));
    g.man = takeAll(QStringLiteral("--help-man"));
    if (quiet && verbose && !g.man)
        throw UsageError(QStringLiteral("-q and -v exclude each other"));
    out.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    return g;
}

// The longest registered command name the words begin with; null when none.
const Command* findCommand(const QStringList& words, int* used)
{
    const Command* found = nullptr;
    *used = 0;
    for (const Command& c : registry()) {
        const QStringList nameWords = c.name.split(QLatin1Char(' '));
        if (nameWords.size() > words.size() || nameWords.size() <= *used)
            continue;
        if (words.mid(0, nameWords.size()) == nameWords) {
            found = &c;
            *used = nameWords.size();
        }
    }
    return found;
}

// Help asked for: `text` on standard output. Otherwise the words did not
// name a command: `text` on standard error and, when `message` is given,
// the usage failure it names.
int helpOrUsage(const Output& out, bool help, const QString& text, const QString& message)
{
    if (help) {
        writeOut(text);
        return EXIT_OK;
    }
    out.error(text);
    if (!message.isEmpty())
        out.fail(message, QString(), EXIT_USAGE);
    return EXIT_USAGE;
}

// Everything runMain does up to the check of standard output.
int dispatch(QStringList words, const QString& program, const QString& description)
{
    Context ctx;
    Output& out = ctx.out;
    GlobalOptions global;
    try {
        global = takeGlobalOptions(words, out);
    } catch (const UsageError& e) {
        return out.fail(QString::fromStdString(e.what()), QString(), EXIT_USAGE);
    }
    if (global.man) {
        writeOut(manPage(program, description));
        return EXIT_OK;
    }
    if (words.isEmpty())
        return helpOrUsage(out, global.help, helpText(program, description), QString());

    int used = 0;
    const Command* found = findCommand(words, &used);
    if (!found) {
        const QString unknown = QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' ')));
        // A group's name alone ("subtitle"): its subcommands.
        const std::vector<Command> group = visibleSorted(words[0]);
        if (group.empty())
            return helpOrUsage(out, global.help, helpText(program, description), unknown);
        const QString list =
            QStringLiteral("%1 %2 subcommands:\n%3").arg(program, words[0], commandList(group));
        if (global.help || words.size() > 1)
            return helpOrUsage(out, global.help, list, unknown);
        return helpOrUsage(out, false, list,
                           out.json ? QStringLiteral("%1 needs a subcommand").arg(words[0]) : QString());
    }
    if (global.help) {
        writeOut(commandHelp(program, *found));
        return EXIT_OK;
    }
    installLogSink(out.verbosity);
    int code = EXIT_OK;
    try {
        ctx.args = parseArgs(words.mid(used), *found);
        code = found->run(ctx);
    } catch (const UsageError& e) {
        code = out.fail(QString::fromStdString(e.what()), QString(), EXIT_USAGE);
        out.error(QStringLiteral("usage: %1 %2 %3").arg(program, found->name, found->usage));
    }
    // Every failure says why, in one object with --json.
    if (code != EXIT_OK && !out.failed())
        out.fail(QStringLiteral("the request was refused"), QString(), code);
    uninstallLogSink();
    return code;
}

} // namespace

int runMain(int argc, char** argv, const QString& program, const QString& description)
{
    programRef() = program;
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return checkStandardOutput(dispatch(words, program, description));
}

} // namespace cli
