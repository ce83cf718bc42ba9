#include "cli.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

std::vector<Command>& registry()
{
    static std::vector<Command> commands;
    return commands;
}

void writeOut(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString withNewline(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

QString helpText(const QString& program, const QString& description)
{
    QString text = description + QStringLiteral("\n\nUsage: ") + program
        + QStringLiteral(" [--json] COMMAND ARGS...\n\nCommands:\n");
    std::vector<Command> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const Command& c : sorted) {
        text += QStringLiteral("  %1 %2\n").arg(c.name, c.usage);
        text += QStringLiteral("      %1\n").arg(c.summary);
    }
    text += QStringLiteral("\nOptions for every command:\n"
                           "  --json   one JSON object per result on standard output\n"
                           "  --help   this text\n"
                           "\nExit codes: 0 success, 1 refused, 2 bad usage.\n");
    return text;
}

Args parseArgs(const QStringList& words, const Command& command)
{
    Args args;
    bool onlyPositional = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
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
        const int eq = name.indexOf(QLatin1Char('='));
        bool hasInline = false;
        if (eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
            hasInline = true;
        }
        if (command.valueOptions.contains(name)) {
            if (hasInline) {
                args.options[name] << inlineValue;
            } else {
                if (i + 1 >= words.size())
                    throw UsageError(QStringLiteral("option --%1 needs a value").arg(name));
                args.options[name] << words[++i];
            }
        } else if (!hasInline && command.flagOptions.contains(name)) {
            args.flags << name;
        } else {
            throw UsageError(QStringLiteral("unknown option --%1").arg(name));
        }
    }
    return args;
}

} // namespace

QString Args::value(const QString& name, const QString& fallback) const
{
    const auto it = options.find(name);
    return it == options.end() || it->isEmpty() ? fallback : it->last();
}

double Args::toNumber(const QString& text, const QString& what)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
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
    return has(name) ? toNumber(value(name), QStringLiteral("--") + name) : fallback;
}

long long Args::integer(const QString& name, long long fallback) const
{
    return has(name) ? toInteger(value(name), QStringLiteral("--") + name) : fallback;
}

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
    if (json)
        writeOut(toJsonLine(object) + QLatin1Char('\n'));
    else
        writeOut(withNewline(text));
}

void Output::text(const QString& text) const
{
    if (!json)
        writeOut(withNewline(text));
}

void Output::error(const QString& text) const
{
    writeErr(withNewline(text));
}

Progress::Progress(const Output& out, const QString& stage)
    : out_(out), stage_(stage), terminal_(!out.json && isatty(STDERR_FILENO))
{
}

Progress::~Progress()
{
    finish();
}

void Progress::setStage(const QString& stage)
{
    if (stage != stage_) {
        finish();
        stage_ = stage;
        lastShown_ = -1;
    }
}

void Progress::update(double percent)
{
    const int p = std::max(0, std::min(100, static_cast<int>(percent)));
    if (p == lastShown_)
        return;
    lastShown_ = p;
    if (out_.json) {
        QJsonObject progress{{QStringLiteral("stage"), stage_}, {QStringLiteral("percent"), p}};
        writeOut(toJsonLine(QJsonObject{{QStringLiteral("progress"), progress}}) + QLatin1Char('\n'));
    } else if (terminal_) {
        const int width = 30;
        const int filled = p * width / 100;
        writeErr(QStringLiteral("\r%1 [%2%3] %4%")
                     .arg(stage_, QString(filled, QLatin1Char('#')),
                          QString(width - filled, QLatin1Char(' ')))
                     .arg(p, 3));
        drawn_ = true;
    }
}

void Progress::finish()
{
    if (drawn_) {
        writeErr(QStringLiteral("\n"));
        drawn_ = false;
    }
}

Registration::Registration(Command command)
{
    registry().push_back(std::move(command));
}

int runMain(int argc, char** argv, const QString& program, const QString& description)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);

    Output out;
    // Global options may stand anywhere before a lone "--".
    const int dashes = words.indexOf(QStringLiteral("--"));
    auto takeGlobal = [&](const QString& flag) {
        const int at = words.indexOf(flag);
        if (at >= 0 && (dashes < 0 || at < dashes)) {
            words.removeAt(at);
            return true;
        }
        return false;
    };
    out.json = takeGlobal(QStringLiteral("--json"));
    const bool help = takeGlobal(QStringLiteral("--help")) || takeGlobal(QStringLiteral("-h"));

    if (words.isEmpty()) {
        if (help) {
            writeOut(helpText(program, description));
            return EXIT_OK;
        }
        out.error(helpText(program, description));
        return EXIT_USAGE;
    }

    const Command* found = nullptr;
    int used = 0;
    for (const Command& c : registry()) {
        const QStringList nameWords = c.name.split(QLatin1Char(' '));
        if (nameWords.size() > words.size() || nameWords.size() <= used)
            continue;
        if (words.mid(0, nameWords.size()) == nameWords) {
            found = &c;
            used = nameWords.size();
        }
    }
    if (!found) {
        if (help) {
            writeOut(helpText(program, description));
            return EXIT_OK;
        }
        out.error(QStringLiteral("%1: unknown command '%2'\n\n%3")
                      .arg(program, words.join(QLatin1Char(' ')), helpText(program, description)));
        return EXIT_USAGE;
    }
    const QString usage = QStringLiteral("usage: %1 %2 %3").arg(program, found->name, found->usage);
    if (help) {
        writeOut(usage + QStringLiteral("\n  ") + found->summary + QLatin1Char('\n'));
        return EXIT_OK;
    }
    try {
        Context ctx;
        ctx.out = out;
        ctx.args = parseArgs(words.mid(used), *found);
        return found->run(ctx);
    } catch (const UsageError& e) {
        out.error(QStringLiteral("%1: %2\n%3").arg(program, QString::fromStdString(e.what()), usage));
        return EXIT_USAGE;
    }
}

} // namespace cli
