// Command arguments: the typed values of options, and the parser that splits
// a command's words into options, flags and positional arguments.
#include "frame_internal.h"

#include "file_name.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <getopt.h>

namespace cli {

using namespace detail;

namespace detail {

namespace {

// Short options, all global: -q, -v, -h (bundled as -qv).
const char* const kShortGlobals = "qvh";

// The text is for messages only: the word's bytes are decoded, then put in display form. Values
// the program works with are decoded without this last step.
QString shown(const char* word)
{
    return filename::display(filename::decode(word));
}

// A word that is a negative number ("-1.5") is an argument, not an option:
// getopt would take "-1" for an unknown short option.
bool negativeNumber(const QByteArray& word)
{
    // Only the second byte is looked at, so "-5" and "-.5" both count, and so does "-1x"; whether
    // the text really is a number is settled when its value is converted. A lone "-" is too short
    // to match.
    return word.size() >= 2 && word[0] == '-' && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// The mark does not begin with '-', so getopt sees a marked word as a plain argument or an
// option's value.
const QByteArray kNumberMark("\x01number:");

} // namespace

const std::vector<OptionSpec>& globalOptions()
{
    static const std::vector<OptionSpec> globals = {
        {QStringLiteral("json"), false},    {QStringLiteral("quiet"), false}, {QStringLiteral("verbose"), false},
        {QStringLiteral("log"), false},     {QStringLiteral("help"), false},  {QStringLiteral("help-man"), false},
        {QStringLiteral("version"), false},
    };
    return globals;
}

// Works in three steps: copy the words into an argv, let getopt_long sort options from arguments,
// then collect what is left from optind on. Any usage error leaves by exception, so a returned
// ParsedWords is complete.
ParsedWords parseWords(const std::vector<QByteArray>& words, const std::vector<OptionSpec>& specs,
                       bool stopAtFirstArgument, const QString& helpCommand)
{
    // getopt_long works on a writable argv of its own; negative numbers
    // are hidden from it behind a mark and restored afterwards.
    std::vector<QByteArray> storage;
    storage.reserve(words.size() + 1);
    storage.push_back(QByteArray("program"));
    for (const QByteArray& w : words)
        storage.push_back(!stopAtFirstArgument && negativeNumber(w) ? kNumberMark + w : w);
    std::vector<char*> argv;
    // Pointers are taken only once storage is full, since growing it could move the bytes. The
    // non-const data() also gives each word its own buffer, so the caller's words stay untouched.
    for (QByteArray& w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    // Needed for option values as well as arguments: in "--from -1.5" the value reaches optarg
    // with the mark in front.
    auto restore = [](const char* word) {
        const QByteArray w(word);
        return w.startsWith(kNumberMark) ? w.mid(kNumberMark.size()) : w;
    };

    // Owns the bytes that the table's name pointers refer to, so it has to live until the getopt
    // loop ends.
    std::vector<QByteArray> names;
    names.reserve(specs.size());
    std::vector<option> table;
    for (size_t i = 0; i < specs.size(); ++i) {
        names.push_back(specs[i].name.toLatin1());
        // The value returned for an option is 1000 plus its index in specs, clear of every short
        // option's character: the third entry returns 1002, and subtracting 1000 finds it again.
        table.push_back({names.back().constData(), specs[i].value ? required_argument : no_argument, nullptr,
                         static_cast<int>(1000 + i)});
    }
    table.push_back({nullptr, 0, nullptr, 0});

    const QString where = helpCommand.isEmpty() ? programName() : programName() + QLatin1Char(' ') + helpCommand;
    // Every unknown option is named, in one line, once the words are read.
    QStringList unknowns;

    // '+': stop at the first argument (the command's name); ':': a missing
    // value is told apart from an unknown option.
    const QByteArray optstring = QByteArray(stopAtFirstArgument ? "+:" : ":") + kShortGlobals;
    ParsedWords parsed;
    optind = 0; // a fresh scan (GNU)
    // getopt prints nothing of its own; errors are reported through the exceptions below.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv.data(), optstring.constData(), table.data(), nullptr)) != -1) {
        if (c >= 1000) {
            const OptionSpec& def = specs[static_cast<size_t>(c - 1000)];
            // getopt accepts an unambiguous abbreviation, so the name is taken from the spec and
            // not from the word typed: "--verb" is stored as "verbose".
            parsed.options.push_back({def.name, def.value ? filename::decode(restore(optarg)) : QString()});
        } else if (c == 'q') {
            parsed.options.push_back({QStringLiteral("quiet"), QString()});
        } else if (c == 'v') {
            parsed.options.push_back({QStringLiteral("verbose"), QString()});
        } else if (c == 'h') {
            parsed.options.push_back({QStringLiteral("help"), QString()});
        } else if (c == ':') {
            const QString name = optopt >= 1000 ? QStringLiteral("--") + specs[static_cast<size_t>(optopt - 1000)].name
                                                : QStringLiteral("-") + QChar(optopt);
            throw UsageError(QStringLiteral("option %1 needs a value").arg(name));
        } else {
            // '?': an unknown short option, a flag given a value, or a long
            // option that is unknown or an ambiguous abbreviation.
            if (optopt >= 1000)
                throw UsageError(
                    QStringLiteral("option --%1 takes no value").arg(specs[static_cast<size_t>(optopt - 1000)].name));
            if (optopt > 0) {
                unknowns << QStringLiteral("-") + shown(QByteArray(1, static_cast<char>(optopt)).constData());
                // Scanning goes on, so later unknown options are gathered into the same message.
                continue;
            }
            // For a long option that getopt cannot match, optopt is 0 and the word itself is the
            // one just passed, right before optind.
            const QByteArray word = restore(argv[optind - 1]);
            const QByteArray name = word.mid(2).split('=').value(0);
            QStringList matches;
            for (const OptionSpec& def : specs) {
                // Repeats getopt's prefix test to tell the two cases apart: among the global
                // options "--ver" fits both "verbose" and "version" and is ambiguous, while no
                // match at all means unknown. An empty name would fit every option, hence the
                // check.
                if (!name.isEmpty() && def.name.toLatin1().startsWith(name))
                    matches << QStringLiteral("--") + def.name;
            }
            if (matches.size() > 1)
                throw UsageError(QStringLiteral("option --%1 is ambiguous (%2)")
                                     .arg(shown(name.constData()), matches.join(QStringLiteral(", "))));
            unknowns << QStringLiteral("--") + shown(name.constData());
        }
    }
    if (!unknowns.isEmpty())
        throw UnknownOption(QStringLiteral("unknown option%1 %2; %3 --help lists them")
                                .arg(unknowns.size() > 1 ? QStringLiteral("s") : QString(),
                                     unknowns.join(QStringLiteral(", ")), where));
    // getopt steps over the "--" that ends the options, which leaves it just before optind and out
    // of the arguments.
    parsed.endedByDashes = optind > 1 && std::strcmp(argv[static_cast<size_t>(optind - 1)], "--") == 0;
    for (int i = optind; i < argc; ++i)
        parsed.arguments.push_back(restore(argv[static_cast<size_t>(i)]));
    return parsed;
}

} // namespace detail

QString Args::value(const QString& name, const QString& fallback) const
{
    const auto it = options.find(name);
    // The last of repeated values wins. The emptiness test is on the list, not the text, so
    // "--name=" yields an empty string and not the fallback.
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
    // Fractions such as "1.5" and values beyond 64 bits fail here too.
    if (!ok)
        throw UsageError(QStringLiteral("%1: '%2' is not an integer").arg(what, text));
    return v;
}

// "1.5" becomes 1500, "1500ms" stays 1500 and "1.5ms" is cut to 1. A bare "ms" leaves no number
// and is refused.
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
    // Checked before the cast narrows the value; both limits are allowed, so 2147483647 passes and
    // 2147483648 throws.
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
    // The fallback serves only an absent option; one given with an empty or malformed value
    // throws, with "--name" in the message.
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

// False means the option is absent, and *w and *h keep their values. "720x576" splits into two
// parts; "720x" does too, but its empty height is refused by toInt32.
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
