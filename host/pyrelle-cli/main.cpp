// pyrelle-cli: drives libpyrelle the way the desktop application does.
#include "cli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return cli::runMain(argc, argv, QStringLiteral("pyrelle-cli"),
                        QStringLiteral("pyrelle-cli: optical drives, write speeds, DVD-Video images and "
                                       "burns through libpyrelle. --simulate runs any command on "
                                       "virtual writers whose discs are files (--sim-root DIR keeps "
                                       "that machine in DIR); -v shows the library's progress "
                                       "lines."));
}
