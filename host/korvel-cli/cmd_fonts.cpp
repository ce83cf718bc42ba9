// korvel-cli fonts list | fonts file NAME | fonts name TEXT
// The font catalogue over the system font folders, the way the application
// offers families for subtitles and finds a font's file.
#include "cli.h"

#include "korvel.h"

namespace {

// The catalogue logs one level-1 line per font it records; those show only
// with -v (the frame's log sink), failures always.
class Catalogue {
public:
    // Pairs getInstance with the release in the destructor, so every way out of a command, an
    // early return or an exception included, gives the catalogue back. Copying is deleted because
    // a copy would release a second time for one getInstance.
    explicit Catalogue(const cli::Context&) { fonts_ = CFontsPro::getInstance(); }
    ~Catalogue() { CFontsPro::release(); }
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;
    // May be null, which the commands test before use. The pointer is not to be kept beyond the
    // life of this object.
    CFontsPro* get() const { return fonts_; }

private:
    CFontsPro* fonts_ = nullptr;
};

// Called before a Catalogue is made, so a wrong argument count ends the command without touching
// the fonts. The text in what is the whole error message.
void requireCount(const cli::Context& ctx, int count, const QString& what)
{
    if (ctx.args.positional.size() != count)
        throw cli::UsageError(what);
}

int runList(cli::Context& ctx)
{
    requireCount(ctx, 0, QStringLiteral("fonts list takes no arguments"));
    Catalogue catalogue(ctx);
    if (!catalogue.get())
        return ctx.out.fail(QStringLiteral("the font catalogue cannot be made"));
    // From here on a recorded cause can only come from getFontList, which is what the empty-list
    // test below relies on.
    cli::clearCause();
    const QStringList& families = catalogue.get()->getFontList();
    // No font because folders or files could not be read is a failure
    // naming them, not an empty catalogue.
    if (families.isEmpty()) {
        // An empty list with no cause is a valid answer: the command then succeeds with an empty
        // families array, and the text form says that no fonts were found.
        const QString cause = cli::takeCause();
        if (!cause.isEmpty())
            return ctx.out.fail(cli::ErrorKind::Io, QStringLiteral("no font could be read"), cause);
    }
    QJsonArray array;
    for (const QString& f : families)
        array.append(f);
    ctx.out.result(QJsonObject{{QStringLiteral("families"), array}},
                   families.isEmpty() ? QStringLiteral("(no fonts found)") : families.join(QLatin1Char('\n')));
    return cli::EXIT_OK;
}

// Looks a font up by name and reports its file. An empty name is passed on as given, since it asks
// for the first font. A catalogue that could not be made ends in the same failure as an unknown
// name, because both leave the file empty.
int runFile(cli::Context& ctx)
{
    requireCount(ctx, 1, QStringLiteral("one font name or family is needed (\"\" for the first font)"));
    const QString name = ctx.args.positional[0];
    Catalogue catalogue(ctx);
    const QString file = catalogue.get() ? catalogue.get()->getFontFile(name) : QString();
    if (file.isEmpty())
        return ctx.out.fail(QStringLiteral("no font named '%1'").arg(name),
                            QStringLiteral("no installed TrueType font has that full name or family "
                                           "(korvel-cli fonts list shows the families)"));
    ctx.out.result(QJsonObject{{QStringLiteral("font"), name}, {QStringLiteral("fontFile"), file}}, file);
    return cli::EXIT_OK;
}

// The reverse of runFile: the text is sought in file paths and the answer is a font name. As the
// whole path counts, "dejavu" can match a folder called dejavu as well as a file name. An empty
// answer means failure here too, whether nothing matched or there was no catalogue.
int runName(cli::Context& ctx)
{
    requireCount(ctx, 1, QStringLiteral("one text to look for in the font files' paths is needed"));
    const QString text = ctx.args.positional[0];
    Catalogue catalogue(ctx);
    const QString name = catalogue.get() ? catalogue.get()->getFontName(text) : QString();
    if (name.isEmpty())
        return ctx.out.fail(QStringLiteral("no font file whose path contains '%1'").arg(text),
                            QStringLiteral("the text is compared with each font file's path, case-sensitively"));
    ctx.out.result(QJsonObject{{QStringLiteral("pathContains"), text}, {QStringLiteral("font"), name}}, name);
    return cli::EXIT_OK;
}

// The command name is two words, shared in its first part with the two registrations below. Both
// option lists are empty, as these commands take positional arguments at most.
cli::Registration regList({QStringLiteral("fonts list"),
                           QString(),
                           QStringLiteral("the font families of the installed TrueType fonts, in name order "
                                          "(-v: every font recorded, on standard error)"),
                           {},
                           {},
                           runList,
                           {}});
cli::Registration regFile({QStringLiteral("fonts file"),
                           QStringLiteral("NAME"),
                           QStringLiteral("the file of a font found by its full name or family, in any case "
                                          "(\"\" : the first font in name order)"),
                           {},
                           {},
                           runFile,
                           {}});
cli::Registration regName({QStringLiteral("fonts name"),
                           QStringLiteral("TEXT"),
                           QStringLiteral("the name of the first font whose file path contains TEXT"),
                           {},
                           {},
                           runName,
                           {}});

} // namespace
