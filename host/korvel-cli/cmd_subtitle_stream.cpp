// Subtitle streams inside media files: not available yet.
#include "subtitle_stream.h"

int runSubtitleShowStream(cli::Context& ctx)
{
    ctx.out.error(QStringLiteral("subtitle streams inside media files are not supported yet"));
    return cli::EXIT_REFUSED;
}
