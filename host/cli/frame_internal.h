// What the frame's own files share and a command does not see: the command
// table, the raw writes to the standard streams, the log sink's life, the
// help texts and the argument parser.
#ifndef HOST_CLI_FRAME_INTERNAL_H
#define HOST_CLI_FRAME_INTERNAL_H

#include "cli.h"

#include <cstddef>

namespace cli {
namespace detail {

// The program name runMain (or printVersion) was given.
QString& programRef();
// Every registered command, in registration order.
std::vector<Command>& registry();

// Text to standard output in the locale's encoding; failures are kept for
// checkStandardOutput.
void writeOut(const QString& text);
// Bytes to standard error, all of them (EINTR retried); failures dropped.
void writeErrBytes(const char* data, size_t size);
void writeErr(const QString& text);
QString withNewline(const QString& text);
// Standard output must have taken everything: a full disk or a closed pipe
// behind a redirection is a failure, not a success. Returns `code`, or 1 in
// place of 0 after a failed write (named on standard error).
int checkStandardOutput(int code);

// The one log sink: installed for a command's run with its verbosity;
// flushLog shows pending warnings and buffered lines.
void installLogSink(Verbosity verbosity);
void uninstallLogSink();
void flushLog();

// Help and manual page texts.
std::vector<Command> visibleSorted(const QString& prefix = QString());
QString commandList(const std::vector<Command>& commands);
QString helpText(const QString& program, const QString& description);
QString commandHelp(const QString& program, const Command& c);
QString manPage(const QString& program, const QString& description);

// A command's words after its name into options, flags and positional
// arguments; an unknown option or a missing value is a UsageError.
Args parseArgs(const QStringList& words, const Command& command);

} // namespace detail
} // namespace cli

#endif
