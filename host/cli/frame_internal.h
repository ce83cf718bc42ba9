// What the frame's own files share and a command does not see: the command
// table, the raw writes to the standard streams, the log sink's life, the
// help texts and the argument parser.
#ifndef HOST_CLI_FRAME_INTERNAL_H
#define HOST_CLI_FRAME_INTERNAL_H

#include "cli.h"

#include <QByteArray>

#include <cstddef>
#include <utility>
#include <vector>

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
// Text for a terminal: control characters (but line ends and tabs) and bytes
// of a name that are not UTF-8 as escapes (\e, \r, \ooo), so that nothing a
// file name or a file holds can move the cursor or colour the screen.
QString terminalSafe(const QString& text);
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
ProgramText& programText();
QString programVersion();
QString manualDate();
std::vector<Command> visibleSorted(const QString& prefix = QString());
QString commandList(const std::vector<Command>& commands);
QString helpText(const QString& program, const QString& description);
QString commandHelp(const QString& program, const Command& c);
QString manPage(const QString& program, const QString& description);

// An option no table holds, or options that exclude each other: one line
// naming them, without the command's usage.
struct UnknownOption : UsageError {
    using UsageError::UsageError;
};

// One option a parse takes: its long name and whether a value follows.
struct OptionSpec {
    QString name;
    bool value;
};

struct ParsedWords {
    // Options in the order given, with their values (empty for a flag).
    std::vector<std::pair<QString, QString>> options;
    // The words that are not options, as the bytes given, in order.
    std::vector<QByteArray> arguments;
    // The scan ended at a lone "--" (every word after it is an argument).
    bool endedByDashes = false;
};

// The options every command takes (-q, -v, -h are their short forms).
const std::vector<OptionSpec>& globalOptions();

// Options (getopt_long: bundled short options, "--name value" and
// "--name=value") out of `words`: all of them up to a lone "--", or with
// stopAtFirstArgument only those before the first argument. An unknown
// option, a missing value or a value given to a flag is a UsageError naming
// it; `helpCommand` is the command whose --help the message points to.
ParsedWords parseWords(const std::vector<QByteArray>& words, const std::vector<OptionSpec>& specs,
                       bool stopAtFirstArgument, const QString& helpCommand);

} // namespace detail
} // namespace cli

#endif
