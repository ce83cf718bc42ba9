// Command arguments: the typed values of options, and the parser that splits
// a command's words into options, flags and positional arguments.
#include "frame_internal.h"

#include <cmath>
#include <cstdint>

namespace cli {

using namespace detail;

namespace detail {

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
            throw UsageError(QStringLiteral("unknown option --%1 (%2 %3 --help lists the options)")
                                 .arg(name, programName(), command.name));
        }
    }
    return args;
}

} // namespace detail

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

long long Args::toMilliseconds(const QString& text, const QString& what)
{
    const bool ms = text.endsWith(QStringLiteral("ms"));
    const QString number = ms ? text.left(text.size() - 2) : text;
    bool ok = false;
    const double v = number.toDouble(&ok);
    const double millis = ms ? v : v * 1000.0;
    // Within what a 64-bit count of milliseconds holds exactly.
    if (number.isEmpty() || !ok || !std::isfinite(millis) || std::fabs(millis) > 9.0e15)
        throw UsageError(QStringLiteral("%1: '%2' is not a time (seconds, or milliseconds with 'ms')").arg(what, text));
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

} // namespace cli
