// Help texts: the program's, a group's, a command's, and the manual page
// made from the same texts.
#include "frame_internal.h"

#include <QDateTime>

#include <algorithm>

namespace cli {

namespace {

// helpText, commandHelp and manPage all print this text, so an edit changes all three. The columns
// are spaces set by hand, and QLatin1String reads the bytes as Latin-1, so the text should stay
// plain ASCII.
const char* const kGlobalOptions = "  --json          one JSON object per line on standard output: events and\n"
                                   "                  progress on the way, the result last; a failure is one\n"
                                   "                  {\"error\": {\"message\", \"cause\", \"kind\"}} object\n"
                                   "  -q, --quiet     errors only\n"
                                   "  -v, --verbose   also the library's progress lines (level 1) on standard\n"
                                   "                  error; --log is the same\n"
                                   "  -h, --help      this text; COMMAND --help: the command and its options\n"
                                   "  --version       the program's name and version (with --json an object)\n"
                                   "These stand anywhere before a lone --, before or after the command, and\n"
                                   "short ones go together (-qv is -q -v). After --, every word is an argument:\n"
                                   "COMMAND -- -v takes \"-v\" as an argument.\n";

const char* const kExitCodes = "Exit codes: 0 success; 1 refused (error kinds input, notFound, io,\n"
                               "noSpace, busy, engine); 2 bad usage (kind usage); 128 + N interrupted by\n"
                               "signal N (kind interrupted): 130 SIGINT, 143 SIGTERM.\n";

// troff escapes: a backslash, and a leading dot or quote.
QString roff(QString text)
{
    // Backslashes go first: the next replacement adds backslashes of its own, which would
    // otherwise be escaped again. "a-b\c" becomes "a-b\ec", then "a\-b\ec".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // troff takes a dot or quote as a request only at the start of a line, so each line is looked
    // at by itself. ".nf" becomes "\&.nf", where \& prints nothing.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

namespace detail {

// Each call hands out the same object: setProgramText assigns to it and manPage reads it. Until it
// is set, its fields are the defaults.
ProgramText& programText()
{
    static ProgramText text;
    return text;
}

// The page's date: SOURCE_DATE_EPOCH when the build sets it (a
// reproducible page), else today.
QString manualDate()
{
    // An unset, empty or non-numeric variable leaves `ok` false and gives today. Both branches use
    // UTC, so the time zone does not shift the date: 86400 gives 1970-01-02.
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    const QDateTime when = ok ? QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC) : QDateTime::currentDateTimeUtc();
    return when.date().toString(Qt::ISODate);
}

// An empty prefix selects every command that is not hidden. The space added to a prefix keeps to
// whole words: "subtitle" matches "subtitle add", but neither "subtitle" itself nor "subtitles
// add".
std::vector<Command> visibleSorted(const QString& prefix)
{
    std::vector<Command> sorted;
    for (const Command& c : registry()) {
        if (!c.hidden && (prefix.isEmpty() || c.name.startsWith(prefix + QLatin1Char(' '))))
            sorted.push_back(c);
    }
    // The copies are sorted, not the registry, so listings do not depend on registration order.
    std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

QString commandList(const std::vector<Command>& commands)
{
    QString text;
    for (const Command& c : commands) {
        // One arg() call with both values fills them in a single pass, so a "%2" inside a name is
        // not taken for a place marker.
        text += QStringLiteral("  %1 %2\n").arg(c.name, c.usage);
        text += QStringLiteral("      %1\n").arg(c.summary);
    }
    return text;
}

// The result ends with the line end of kExitCodes; dispatch writes it as it is, without adding
// one.
QString helpText(const QString& program, const QString& description)
{
    return description + QStringLiteral("\n\nUsage: ") + program
        + QStringLiteral(" [--json] [-q|-v] COMMAND ARGS...\n\nCommands:\n") + commandList(visibleSorted())
        + QStringLiteral("\nOptions for every command:\n") + QLatin1String(kGlobalOptions) + QStringLiteral("\n")
        + QLatin1String(kExitCodes);
}

QString commandHelp(const QString& program, const Command& c)
{
    QString text = QStringLiteral("usage: %1 %2 %3\n  %4\n").arg(program, c.name, c.usage, c.summary);
    if (!c.options.empty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const OptionHelp& o : c.options) {
            // Texts start at column 24 (2 + 20 + 2). An option of up to 20 characters is padded on
            // the right and shares the line; a longer one gets its own line, with the text below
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

// The manual page, made from the same texts as --help.
QString manPage(const QString& program, const QString& description)
{
    QString t = QStringLiteral(".TH %1 1 \"%2\" \"%3 %4\" \"User Commands\"\n")
                    .arg(program.toUpper(), manualDate(), program, programVersion());
    // The NAME line is what stands between the first ": " and the next ". ": "Tool: converts
    // files. Reads many." gives "converts files". A description without ": " leaves this part
    // empty.
    t += QStringLiteral(".SH NAME\n%1 \\- %2\n")
             .arg(program, roff(description.section(QStringLiteral(": "), 1).section(QStringLiteral(". "), 0, 0)));
    t += QStringLiteral(".SH SYNOPSIS\n.B %1\n[\\-\\-json] [\\-q|\\-v]\n.I COMMAND ARGS...\n").arg(program);
    t += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roff(description));
    t += QStringLiteral(".SH COMMANDS\n");
    for (const Command& c : visibleSorted()) {
        // Only the inserted texts pass through roff(); applied to the whole string it would turn
        // the requests into printed text.
        t += QStringLiteral(".TP\n.B %1\n%2\n.br\n%3\n").arg(roff(c.name), roff(c.usage), roff(c.summary));
        // .RS and .RE indent each option below its command.
        for (const OptionHelp& o : c.options)
            t += QStringLiteral(".RS\n.TP\n.B %1\n%2\n.RE\n").arg(roff(o.option), roff(o.text));
    }
    // .nf keeps the line breaks and columns. The text ends in a line end, which puts .fi at the
    // start of a line, where troff sees it as a request.
    t += QStringLiteral(".SH OPTIONS\n.nf\n%1.fi\n").arg(roff(QLatin1String(kGlobalOptions)));
    t += QStringLiteral(".SH EXIT STATUS\n%1").arg(roff(QLatin1String(kExitCodes)));
    const ProgramText& extra = programText();
    if (!extra.examples.isEmpty())
        t += QStringLiteral(".SH EXAMPLES\n.nf\n%1\n.fi\n").arg(roff(extra.examples.trimmed()));
    // .fi follows the text directly here too, so a non-empty extra.environment has to end in a
    // line end.
    QString environment = QStringLiteral("TERM\n    dumb or unset: plain progress lines, as without a terminal\n");
    environment += extra.environment;
    t += QStringLiteral(".SH ENVIRONMENT\n.nf\n%1.fi\n").arg(roff(environment));
    if (!extra.seeAlso.isEmpty())
        t += QStringLiteral(".SH SEE ALSO\n%1\n").arg(roff(extra.seeAlso));
    return t;
}

} // namespace detail
} // namespace cli
