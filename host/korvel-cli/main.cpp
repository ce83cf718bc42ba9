// korvel-cli: drives libkorvel the way the desktop application does.
#include "cli.h"
#include "korvel/cleanup.h"
#include "korvel/version.h"

#include "atomic_output.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

// Sets up the process-wide state first, then hands the arguments to cli::runMain, whose result
// becomes the exit status.
int main(int argc, char** argv)
{
    // Answered before any Qt object or signal handler exists, and only when it is the sole
    // argument: with "--json --version" argc is 3, so the arguments go on to runMain.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return cli::printVersion("korvel-cli", KORVEL_VERSION_STRING);
    // Qt keeps references to argc and argv and may take out options it knows, so runMain below
    // sees what is left; app must outlive that call.
    QCoreApplication app(argc, argv);
    // SIGINT/SIGTERM: the files this program and libkorvel are still
    // writing are removed and it exits with 128 + the signal.
    fileout::removePendingOnSignal(&Korvel_RemovePendingFiles);
    cli::ProgramText text;
    text.examples = QStringLiteral("korvel-cli subtitle info movie.srt\n"
                                   "korvel-cli subtitle show movie.srt 12.5 80\n"
                                   "korvel-cli subtitle to-srt movie.ass part.srt --from 60 --to 120\n"
                                   "korvel-cli subtitle streams movie.mkv\n"
                                   "korvel-cli --json subtitle export movie.mkv --stream 3 --output-size 720x576 out/\n"
                                   "korvel-cli fonts file \"DejaVu Sans\"\n"
                                   "korvel-cli avs movie.mkv --print\n");
    // Each entry is a variable's name on one line and its meaning on the next, indented by four
    // spaces.
    text.environment = QStringLiteral(
        "TMPDIR\n    where avs writes its scripts and the commands their temporary files\n"
        "QT_QPA_PLATFORM\n    not needed: the program paints without a display\n");
    text.seeAlso = QStringLiteral("pyrelle-cli(1)");
    // Has to come before runMain, which is not passed these texts.
    cli::setProgramText(text);
    return cli::runMain(argc, argv, QStringLiteral("korvel-cli"),
                        QStringLiteral("korvel-cli: track records, subtitles, fonts and scripts "
                                       "through libkorvel."),
                        KORVEL_VERSION_STRING);
}
