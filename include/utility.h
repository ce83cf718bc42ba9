// The host suite's logging library: one formatted line per call, handed to a
// sink. The default sink writes "LEVEL text" lines to standard error.
#ifndef UTILITY_H
#define UTILITY_H

#if defined(__GNUC__)
#define UTILITY_EXPORT __attribute__((visibility("default")))
#define UTILITY_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define UTILITY_EXPORT
#define UTILITY_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one finished log line (without a line end) and its level. */
typedef void (*UtilityLogSink)(int level, const char* line, void* user);

/* Formats with printf rules and hands the line to the sink. Thread-safe:
   the sink is called on the thread that logs (any of the host's threads
   that call the libraries, and the burning engine's), one call at a time
   under a recursive lock, so a sink may log or replace the sink itself but
   must not wait for another thread that logs. Levels: 1 progress and
   information, 2 errors and refusals with their cause. */
UTILITY_EXPORT void Log(int level, const char* format, ...) UTILITY_PRINTF(2, 3);

/* Replaces the sink; a null callback restores the default (standard error). */
UTILITY_EXPORT void UtilitySetLogSink(UtilityLogSink sink, void* user);

/* Signal-time clean-up of temporary files, one list for the process.
 * Each library that writes files through temporary ones keeps a list of its
 * own and adds here, when it is loaded, the function that removes them (at
 * most 32 such functions; async-signal-safe ones only). libkorvel, the
 * burn engine libvso_hwe and the programs of the project do so themselves,
 * and their own clean-up entries (Korvel_RemovePendingFiles,
 * Hwe_RemovePendingFiles) run this whole list, so that a host's SIGINT or
 * SIGTERM handler needs one call, any of them, before it exits. */
typedef void (*UtilityPendingFilesCleanup)(void);

/* Adds a clean-up (once: adding it again does nothing). 0, or -1 when the
 * list is full or cleanup is null. */
UTILITY_EXPORT int UtilityAddPendingFilesCleanup(UtilityPendingFilesCleanup cleanup);

/* Takes a clean-up off the list, before the code it lives in is unloaded. */
UTILITY_EXPORT void UtilityRemovePendingFilesCleanup(UtilityPendingFilesCleanup cleanup);

/* Runs every clean-up on the list, the one added last first. Only
 * async-signal-safe calls: for a signal handler that exits right after. */
UTILITY_EXPORT void UtilityRemovePendingFiles(void);

#ifdef __cplusplus
}
#endif

#endif
