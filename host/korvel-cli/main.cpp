// korvel-cli: drives libkorvel the way the desktop application does.
#include "cli.h"

#include "atomic_output.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // SIGINT/SIGTERM: the files this program is still writing are removed
    // and it exits with 128 + the signal.
    fileout::removePendingOnSignal();
    return cli::runMain(argc, argv, QStringLiteral("korvel-cli"),
                        QStringLiteral("korvel-cli: track records, subtitles, fonts and scripts "
                                       "through libkorvel."));
}
