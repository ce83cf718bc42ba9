// korvel-cli: drives libkorvel the way the desktop application does.
#include "cli.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return cli::runMain(argc, argv, QStringLiteral("korvel-cli"),
                        QStringLiteral("korvel-cli: track records, subtitles, fonts and scripts "
                                       "through libkorvel."));
}
