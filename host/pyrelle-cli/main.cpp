// pyrelle-cli: drives libpyrelle the way the desktop application does.
#include "cli.h"
#include "pyrelle/version.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

// Answers a lone --version before any Qt object is made, and hands every other command line to
// cli::runMain, whose return value becomes the exit code; the application object is created first
// and lives until runMain returns.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return cli::printVersion("pyrelle-cli", PYRELLE_VERSION_STRING);
    QCoreApplication app(argc, argv);
    return cli::runMain(argc, argv, QStringLiteral("pyrelle-cli"),
                        QStringLiteral("pyrelle-cli: optical drives, write speeds, DVD-Video images and "
                                       "burns through libpyrelle. --simulate runs any command on "
                                       "virtual writers whose discs are files (--sim-root DIR keeps "
                                       "that machine in DIR); -v shows the library's progress "
                                       "lines."));
}
