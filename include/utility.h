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

/* Formats with printf rules and hands the line to the sink. Thread-safe. */
UTILITY_EXPORT void Log(int level, const char* format, ...) UTILITY_PRINTF(2, 3);

/* Replaces the sink; a null callback restores the default (standard error). */
UTILITY_EXPORT void UtilitySetLogSink(UtilityLogSink sink, void* user);

#ifdef __cplusplus
}
#endif

#endif
