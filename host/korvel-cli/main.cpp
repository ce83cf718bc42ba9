// korvel-cli: drives libkorvel the way the desktop application does.
#include "cli.h"
#include "korvel/cleanup.h"
#include "korvel/version.h"

#include "atomic_output.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return cli::printVersion("korvel-cli", KORVEL_VERSION_STRING);
    QCoreApplication app(argc, argv);
    // SIGINT/SIGTERM: the files this program and libkorvel are still
    // writing are removed and it exits with 128 + the signal.
    fileout::removePendingOnSignal(&Korvel_RemovePendingFiles);
    return cli::runMain(argc, argv, QStringLiteral("korvel-cli"),
                        QStringLiteral("korvel-cli: track records, subtitles, fonts and scripts "
                                       "through libkorvel."));
}
