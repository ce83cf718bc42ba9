// The temporary files libkorvel writes before it puts a finished file in
// place (a SubRip conversion's output, for one) are removed by the library
// on every normal way out. A host that exits from a signal handler calls
// this first, so that no half-written file stays behind (and, when it uses
// the burning engine, Hwe_RemovePendingFiles of pyrelle/vso_hwe.h too: each
// library keeps its own list of the PATH.XXXXXX.part files it is writing).
#ifndef KORVEL_CLEANUP_H
#define KORVEL_CLEANUP_H

#include "korvel/export.h"

extern "C" {
// Removes every temporary file libkorvel is still writing, and those of
// every other library and program of the process that keeps its list in
// libUtility's one list of clean-ups (utility.h: the burn engine libvso_hwe,
// the project's programs, a host that uses the same helpers), so that this
// one call is enough. Only async-signal-safe calls: for a SIGINT/SIGTERM
// handler that exits right after.
KORVEL_EXPORT void Korvel_RemovePendingFiles(void);
}

#endif
