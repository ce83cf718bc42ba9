// pyrelle-cli: drives libpyrelle the way the desktop application does.
#include "cli.h"
#include "pyrelle/version.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pyrelle-cli %s\n", PYRELLE_VERSION_STRING);
        return 0;
    }
    QCoreApplication app(argc, argv);
    return cli::runMain(argc, argv, QStringLiteral("pyrelle-cli"),
                        QStringLiteral("pyrelle-cli: optical drives, write speeds, DVD-Video images and "
                                       "burns through libpyrelle. --simulate runs any command on "
                                       "virtual writers whose discs are files (--sim-root DIR keeps "
                                       "that machine in DIR); -v shows the library's progress "
                                       "lines."));
}
