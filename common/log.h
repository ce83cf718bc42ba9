// The one logging import of both libraries: Log(level, format, ...) of the
// host suite's Utility library. Level 1: progress and diagnostics; level 2:
// failures.
#ifndef COMMON_LOG_H
#define COMMON_LOG_H

#include "utility.h"

enum LogLevel { LOG_INFO = 1, LOG_ERROR = 2 };

#endif
