// The frame around the commands: the command table, the run of one command
// from argv to exit status, and small services commands share.
#include "frame_internal.h"

#include "file_name.h"

#include "atomic_output.h"
#include "eintr.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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

void setProgramText(const ProgramText& text)
{
    programText() = text;
}

QString programName()
{
    return programRef();
}

Registration::Registration(Command command)
{
    registry().push_back(std::move(command));
}

TemporaryFolder::~TemporaryFolder()
{
    // Removed while still locked, so that no other run takes it for a
    // leftover half way.
    QDir(path_).removeRecursively();
    if (lock_ >= 0)
        ::close(lock_);
}

std::unique_ptr<TemporaryFolder> makeTemporaryFolder(QString* why)
{
    // Qt answers an empty path for a temporary folder that does not exist;
    // a folder made from that would land in the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        const QString asked = filename::decode(qgetenv("TMPDIR"));
        *why = QStringLiteral("the temporary folder %1 does not exist")
                   .arg(asked.isEmpty() ? QStringLiteral("/tmp") : asked);
        return nullptr;
    }
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("the temporary folder %1 is not a folder").arg(folder);
        return nullptr;
    }
    // What runs of this program killed outright left there: folders no
    // live run holds locked.
    const QString prefix = programName() + QLatin1Char('-');
    const std::string encodedFolder = filename::encode(folder).toStdString();
    fileout::removeStaleEntries(encodedFolder, filename::encode(prefix).toStdString());
    // Made with mode 0700 at once and locked for as long as the object
    // lives, so that a later run tells it from the leftover of a killed
    // one; one that a concurrent run removed before the lock was taken is
    // made again under another name.
    std::string path = encodedFolder + "/" + filename::encode(prefix).toStdString() + "XXXXXX";
    const int lock = fileout::makeOwnFolder(path);
    if (lock < 0) {
        *why =
            QStringLiteral("cannot make a folder in %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return std::unique_ptr<TemporaryFolder>(new TemporaryFolder(filename::decode(path.c_str()), lock));
}

int printVersion(const char* program, const char* version)
{
    programRef() = QString::fromLocal8Bit(program);
    writeStandardOutput(QByteArray(program) + ' ' + version + '\n');
    return checkStandardOutput(EXIT_OK);
}

namespace {

QString& versionRef()
{
    static QString version;
    return version;
}

} // namespace

QString detail::programVersion()
{
    return versionRef();
}

namespace {

// What the global options asked for.
struct GlobalOptions {
    bool help = false;
    bool man = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
};

// Takes the global options out of a parse into `g` and `out`; the others
// are left for the command (in order).
std::vector<std::pair<QString, QString>> takeGlobals(const ParsedWords& parsed, GlobalOptions& g, Output& out)
{
    std::vector<std::pair<QString, QString>> rest;
    for (const auto& o : parsed.options) {
        const QString& name = o.first;
        if (name == QLatin1String("json"))
            out.json = true;
        else if (name == QLatin1String("quiet"))
            g.quiet = true;
        else if (name == QLatin1String("verbose") || name == QLatin1String("log"))
            g.verbose = true;
        else if (name == QLatin1String("help"))
            g.help = true;
        else if (name == QLatin1String("help-man"))
            g.man = true;
        else if (name == QLatin1String("version"))
            g.version = true;
        else
            rest.push_back(o);
    }
    return rest;
}

// Every option some command takes, for the words before the command's
// name (pyrelle-cli --simulate drives). A name that takes a value in one
// command and none in another is left out: it must follow its command.
std::vector<OptionSpec> leadingOptions()
{
    std::vector<OptionSpec> specs = globalOptions();
    QMap<QString, bool> seen;
    QStringList conflicting;
    for (const Command& c : registry()) {
        for (const QString& v : c.valueOptions) {
            if (seen.contains(v) && !seen.value(v))
                conflicting << v;
            seen.insert(v, true);
        }
        for (const QString& f : c.flagOptions) {
            if (seen.contains(f) && seen.value(f))
                conflicting << f;
            seen.insert(f, false);
        }
    }
    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) {
        if (!conflicting.contains(it.key()))
            specs.push_back({it.key(), it.value()});
    }
    return specs;
}

std::vector<OptionSpec> commandOptions(const Command& c)
{
    std::vector<OptionSpec> specs = globalOptions();
    for (const QString& v : c.valueOptions)
        specs.push_back({v, true});
    for (const QString& f : c.flagOptions)
        specs.push_back({f, false});
    return specs;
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

int printVersionLine(const Output& out, const QString& program)
{
    if (out.json)
        writeOut(
            toJsonLine(QJsonObject{{QStringLiteral("program"), program}, {QStringLiteral("version"), versionRef()}})
            + QLatin1Char('\n'));
    else
        writeOut(program + QLatin1Char(' ') + versionRef() + QLatin1Char('\n'));
    return EXIT_OK;
}

// --json among the words before a lone "--", for a parse that failed before
// it reached the option.
bool jsonAsked(const std::vector<QByteArray>& words)
{
    for (const QByteArray& w : words) {
        if (w == "--")
            return false;
        if (w == "--json")
            return true;
    }
    return false;
}

// Everything runMain does up to the check of standard output.
int dispatch(const std::vector<QByteArray>& words, const QString& program, const QString& description)
{
    Context ctx;
    Output& out = ctx.out;
    GlobalOptions global;
    const Command* found = nullptr;
    QStringList positional;
    try {
        // The options before the command's name, then its name, then the
        // command's words (options anywhere up to a lone "--").
        const ParsedWords leading = parseWords(words, leadingOptions(), true, QString());
        std::vector<std::pair<QString, QString>> options = takeGlobals(leading, global, out);
        QStringList names;
        for (const QByteArray& w : leading.arguments)
            names << filename::decode(w);
        int used = 0;
        found = leading.endedByDashes ? nullptr : findCommand(names, &used);
        if (found) {
            const std::vector<QByteArray> rest(leading.arguments.begin() + used, leading.arguments.end());
            const ParsedWords own = parseWords(rest, commandOptions(*found), false, found->name);
            for (const auto& o : takeGlobals(own, global, out))
                options.push_back(o);
            for (const auto& o : options) {
                if (!found->valueOptions.contains(o.first) && !found->flagOptions.contains(o.first))
                    throw UnknownOption(QStringLiteral("unknown option --%1; %2 %3 --help lists them")
                                            .arg(o.first, program, found->name));
                if (found->valueOptions.contains(o.first))
                    ctx.args.options[o.first] << o.second;
                else
                    ctx.args.flags << o.first;
            }
            for (const QByteArray& w : own.arguments)
                ctx.args.positional << filename::decode(w);
        } else if (!leading.endedByDashes) {
            // No command: the global options may still follow the words
            // (korvel-cli subtitle --help); other options there leave the
            // unknown command to be said.
            try {
                const ParsedWords rest = parseWords(leading.arguments, globalOptions(), false, QString());
                for (const auto& o : takeGlobals(rest, global, out))
                    options.push_back(o);
                for (const QByteArray& w : rest.arguments)
                    positional << filename::decode(w);
            } catch (const UsageError&) {
                positional = names;
            }
        } else {
            positional = names;
        }
        if (!found) {
            if (!options.empty() && !global.version && !global.man && !global.help)
                throw UsageError(QStringLiteral("option --%1 belongs to a command; %2 --help lists them")
                                     .arg(options.front().first, program));
        }
        if (global.quiet && global.verbose && !global.man && !global.version)
            throw UnknownOption(QStringLiteral("-q and -v exclude each other"));
    } catch (const UnknownOption& e) {
        // One line: the option and where the known ones are listed; as the
        // error object when --json stood before the parse stopped.
        out.json = out.json || jsonAsked(words);
        return out.fail(QString::fromStdString(e.what()), QString(), EXIT_USAGE);
    } catch (const UsageError& e) {
        out.json = out.json || jsonAsked(words);
        out.fail(QString::fromStdString(e.what()), QString(), EXIT_USAGE);
        if (found)
            out.error(QStringLiteral("usage: %1 %2 %3").arg(program, found->name, found->usage));
        return EXIT_USAGE;
    }
    out.verbosity = global.quiet ? Verbosity::Quiet : global.verbose ? Verbosity::Verbose : Verbosity::Normal;
    if (global.man) {
        writeOut(manPage(program, description));
        return EXIT_OK;
    }
    if (global.version)
        return printVersionLine(out, program);

    if (!found) {
        if (positional.isEmpty())
            return helpOrUsage(out, global.help, helpText(program, description), QString());
        // A group's name alone ("subtitle"): its subcommands.
        const std::vector<Command> group = visibleSorted(positional[0]);
        // The words that should have named a command, not its arguments.
        const QString unknown = QStringLiteral("unknown command '%1'")
                                    .arg(filename::display(group.empty() || positional.size() < 2
                                                               ? positional[0]
                                                               : positional[0] + QLatin1Char(' ') + positional[1]));
        if (group.empty()) {
            if (global.help)
                return helpOrUsage(out, true, helpText(program, description), QString());
            // One line, as for an unknown option.
            return out.fail(unknown + QStringLiteral("; %1 --help lists the commands").arg(program), QString(),
                            EXIT_USAGE);
        }
        const QString list = QStringLiteral("%1 %2 subcommands:\n%3").arg(program, positional[0], commandList(group));
        if (global.help || positional.size() > 1)
            return helpOrUsage(out, global.help, list, unknown);
        return helpOrUsage(out, false, list,
                           out.json ? QStringLiteral("%1 needs a subcommand").arg(positional[0]) : QString());
    }
    if (global.help) {
        writeOut(commandHelp(program, *found));
        return EXIT_OK;
    }
    installLogSink(out.verbosity);
    int code = EXIT_OK;
    try {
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

int runMain(int argc, char** argv, const QString& program, const QString& description, const char* version)
{
    programRef() = program;
    versionRef() = QString::fromUtf8(version ? version : "");
    // The words as the bytes given: a file name need not be UTF-8.
    std::vector<QByteArray> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    return checkStandardOutput(dispatch(words, program, description));
}

} // namespace cli
