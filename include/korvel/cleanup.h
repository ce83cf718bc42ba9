// The temporary files libkorvel writes before it puts a finished file in
// place (a SubRip conversion's output, for one) are removed by the library
// on every normal way out. A host that exits from a signal handler calls
// this first, so that no half-written file stays behind.
#ifndef KORVEL_CLEANUP_H
#define KORVEL_CLEANUP_H

#include "korvel/export.h"

extern "C" {
// Removes every temporary file libkorvel is still writing. Only
// async-signal-safe calls: for a SIGINT/SIGTERM handler that exits right
// after.
KORVEL_EXPORT void Korvel_RemovePendingFiles(void);
}

#endif
