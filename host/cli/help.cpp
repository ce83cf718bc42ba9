// Help texts: the program's, a group's, a command's, and the manual page
// made from the same texts.
#include "frame_internal.h"

#include <algorithm>

namespace cli {

namespace {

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


// troff escapes: a backslash, and a leading dot or quote.
QString roff(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

namespace detail {

std::vector<Command> visibleSorted(const QString& prefix)
{
    std::vector<Command> sorted;
    for (const Command& c : registry()) {
        if (!c.hidden && (prefix.isEmpty() || c.name.startsWith(prefix + QLatin1Char(' '))))
            sorted.push_back(c);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

QString commandList(const std::vector<Command>& commands)
{
    QString text;
    for (const Command& c : commands) {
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
    // The date of the build's sources does not matter; a fixed one keeps
    // the page reproducible.
    QString t = QStringLiteral(".TH %1 1 \"\" \"%1\" \"User Commands\"\n").arg(program.toUpper());
    t += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(program, roff(description.section(QStringLiteral(": "), 1).section(QStringLiteral(". "), 0, 0)));
    t += QStringLiteral(".SH SYNOPSIS\n.B %1\n[\\-\\-json] [\\-q|\\-v]\n.I COMMAND ARGS...\n").arg(program);
    t += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roff(description));
    t += QStringLiteral(".SH COMMANDS\n");
    for (const Command& c : visibleSorted()) {
        t += QStringLiteral(".TP\n.B %1\n%2\n.br\n%3\n").arg(roff(c.name), roff(c.usage), roff(c.summary));
        for (const OptionHelp& o : c.options)
            t += QStringLiteral(".RS\n.TP\n.B %1\n%2\n.RE\n").arg(roff(o.option), roff(o.text));
    }
    t += QStringLiteral(".SH OPTIONS\n.nf\n%1.fi\n").arg(roff(QLatin1String(kGlobalOptions)));
    t += QStringLiteral(".SH EXIT STATUS\n%1").arg(roff(QLatin1String(kExitCodes)));
    return t;
}

} // namespace detail
} // namespace cli
