// The type-9 (subtitle stream inside the media) form of "subtitle show":
// "subtitle show MEDIA --stream N --size WxH [--png DIR] TIME...".
#ifndef KORVEL_CLI_SUBTITLE_STREAM_H
#define KORVEL_CLI_SUBTITLE_STREAM_H

#include "cli.h"

int runSubtitleShowStream(cli::Context& ctx);

#endif
