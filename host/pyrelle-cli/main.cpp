// pyrelle-cli: drives libpyrelle the way the desktop application does.
#include "cli.h"
#include "pyrelle/version.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

// Answers a lone --version itself; otherwise it creates the Qt application object, registers the
// help texts and hands the arguments to cli::runMain, whose result becomes the exit status.
int main(int argc, char** argv)
{
    // Needs no Qt object, so it comes first. With a second argument, as in "--version drives",
    // argc is 3 and the arguments go on to runMain.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return cli::printVersion("pyrelle-cli", PYRELLE_VERSION_STRING);
    // Takes argc by reference and may strip Qt's own options from argv, so runMain gets what is
    // left.
    QCoreApplication app(argc, argv);
    cli::ProgramText text;
    text.examples = QStringLiteral("pyrelle-cli drives\n"
                                   "pyrelle-cli speeds --writer 0\n"
                                   "pyrelle-cli size dvd/ --writer 0\n"
                                   "pyrelle-cli iso dvd/ movie.iso --label MOVIE\n"
                                   "pyrelle-cli --simulate --sim-root sim/ burn dvd/ --writer 1\n");
    text.environment = QStringLiteral(
        "TMPDIR\n    where images are staged and --simulate keeps its machine\n"
        "SOURCE_DATE_EPOCH\n    the time stamps written into an image (a reproducible image)\n");
    text.seeAlso = QStringLiteral("korvel-cli(1), genisoimage(1)");
    // Comes before runMain, which is not passed these texts.
    cli::setProgramText(text);
    return cli::runMain(argc, argv, QStringLiteral("pyrelle-cli"),
                        QStringLiteral("pyrelle-cli: optical drives, write speeds, DVD-Video images and "
                                       "burns through libpyrelle. --simulate runs any command on "
                                       "virtual writers whose discs are files (--sim-root DIR keeps "
                                       "that machine in DIR); -v shows the library's progress "
                                       "lines."),
                        PYRELLE_VERSION_STRING);
}
