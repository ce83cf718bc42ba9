// korvel-cli fonts list | fonts file NAME | fonts name TEXT
// The font catalogue over the system font folders, the way the application
// offers families for subtitles and finds a font's file.
#include "cli.h"

#include "korvel.h"
#include "utility.h"

#include <cstdio>

namespace {

// The catalogue logs one level-1 line per font it records; those show only
// with --verbose, failures always.
void fontsLogSink(int level, const char* line, void* user)
{
    const bool verbose = *static_cast<const bool*>(user);
    if (level >= 2 || verbose)
        std::fprintf(stderr, "%d %s\n", level, line);
}

class Catalogue {
public:
    explicit Catalogue(const cli::Context& ctx) : verbose_(ctx.args.flag(QStringLiteral("verbose")))
    {
        UtilitySetLogSink(fontsLogSink, &verbose_);
        fonts_ = CFontsPro::getInstance();
    }
    ~Catalogue()
    {
        CFontsPro::release();
        UtilitySetLogSink(nullptr, nullptr);
    }
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;
    CFontsPro* get() const { return fonts_; }

private:
    bool verbose_;
    CFontsPro* fonts_ = nullptr;
};

void requireCount(const cli::Context& ctx, int count, const QString& what)
{
    if (ctx.args.positional.size() != count)
        throw cli::UsageError(what);
}

int runList(cli::Context& ctx)
{
    requireCount(ctx, 0, QStringLiteral("fonts list takes no arguments"));
    Catalogue catalogue(ctx);
    if (!catalogue.get()) {
        ctx.out.error(QStringLiteral("the font catalogue cannot be made"));
        return cli::EXIT_REFUSED;
    }
    const QStringList& families = catalogue.get()->getFontList();
    QJsonArray array;
    for (const QString& f : families)
        array.append(f);
    ctx.out.result(QJsonObject{{QStringLiteral("families"), array}},
                   families.isEmpty() ? QStringLiteral("(no fonts found)") : families.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

int runFile(cli::Context& ctx)
{
    requireCount(ctx, 1, QStringLiteral("one font name or family is needed (\"\" for the first font)"));
    const QString name = ctx.args.positional[0];
    Catalogue catalogue(ctx);
    const QString file = catalogue.get() ? catalogue.get()->getFontFile(name) : QString();
    if (file.isEmpty()) {
        ctx.out.error(QStringLiteral("no font named '%1'").arg(name));
        return cli::EXIT_REFUSED;
    }
    ctx.out.result(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("file"), file}}, file);
    return cli::EXIT_OK;
}

int runName(cli::Context& ctx)
{
    requireCount(ctx, 1, QStringLiteral("one text to look for in the font files' paths is needed"));
    const QString text = ctx.args.positional[0];
    Catalogue catalogue(ctx);
    const QString name = catalogue.get() ? catalogue.get()->getFontName(text) : QString();
    if (name.isEmpty()) {
        ctx.out.error(QStringLiteral("no font file whose path contains '%1'").arg(text));
        return cli::EXIT_REFUSED;
    }
    ctx.out.result(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("name"), name}}, name);
    return cli::EXIT_OK;
}

const QStringList kFlags{QStringLiteral("verbose")};

cli::Registration regList({QStringLiteral("fonts list"), QString(),
                           QStringLiteral("the font families of the installed TrueType fonts, in name order "
                                          "(--verbose: every font recorded, on standard error)"),
                           {}, kFlags, runList});
cli::Registration regFile({QStringLiteral("fonts file"), QStringLiteral("NAME"),
                           QStringLiteral("the file of a font found by its full name or family, in any case"),
                           {}, kFlags, runFile});
cli::Registration regName({QStringLiteral("fonts name"), QStringLiteral("TEXT"),
                           QStringLiteral("the name of the first font whose file path contains TEXT"),
                           {}, kFlags, runName});

} // namespace
