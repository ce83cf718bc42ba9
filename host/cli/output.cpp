// Output of both hosts: results as text or one JSON object, warnings and
// errors on standard error, and the check that standard output took it all.
#include "frame_internal.h"

#include "file_name.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace cli {

using namespace detail;

namespace {

// The first failure of a write to standard output; reported at exit.
int stdoutErrno = 0;

} // namespace

namespace detail {

// Nothing is escaped here: result() and text() pass plain text through terminalSafe first.
void writeOut(const QString& text)
{
    writeStandardOutput(text.toUtf8());
}

void writeErrBytes(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A write may take only part of the bytes, for example into a nearly full pipe; the next
        // round goes on from `done`.
        const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero ends the loop as well, since a write that takes nothing would otherwise repeat for
        // ever.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

QString terminalSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        // Besides the low control characters and DEL this covers U+0080 to U+009F, since some
        // terminals read U+009B as the start of an escape sequence.
        const bool control = (u < 0x20 && u != '\n' && u != '\t') || u == 0x7F || (u >= 0x80 && u < 0xA0);
        const bool stray = u >= 0xDC80 && u <= 0xDCFF;
        if (!control && !stray) {
            out += text.at(i);
            continue;
        }
        if (u == 0x1B) {
            out += QStringLiteral("\\e");
            continue;
        }
        if (u == '\r') {
            out += QStringLiteral("\\r");
            continue;
        }
        // The character goes back to its bytes, each shown as three octal digits: U+0007 becomes
        // \007. The cast keeps bytes above 0x7F from turning negative where char is signed.
        for (const char b : filename::encode(QString(QChar(u))))
            out += QStringLiteral("\\%1").arg(static_cast<unsigned char>(b), 3, 8, QLatin1Char('0'));
    }
    return out;
}

void writeErr(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Empty text becomes a single line end.
QString withNewline(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// Standard output must have taken everything: a full disk or a closed pipe
// behind a redirection is a failure, not a success.
int checkStandardOutput(int code)
{
    // An error kept by writeStandardOutput wins over those found below, as it is the first cause.
    // Each call stands before its test of `err`, so the stream is flushed and closed even after a
    // known failure.
    int err = stdoutErrno;
    if (std::fflush(stdout) != 0 && !err)
        err = errno ? errno : EIO;
    // The stream's error flag carries no errno, so EIO stands in.
    if (std::ferror(stdout) && !err)
        err = EIO;
    // Some file systems report a failed write only at close. Nothing may use stdout afterwards, so
    // this function runs once, as the last step.
    if (std::fclose(stdout) != 0 && !err)
        err = errno ? errno : EIO;
    if (!err)
        return code;
    const QString message = QStringLiteral("%1: cannot write to standard output: %2\n")
                                .arg(programName(), QString::fromLocal8Bit(std::strerror(err)));
    const QByteArray bytes = message.toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    return code == EXIT_OK ? EXIT_REFUSED : code;
}

} // namespace detail

// The flush after each write lets a reader behind a pipe see lines at once. A failure is not
// returned: the caller goes on, and checkStandardOutput turns it into the exit status.
void writeStandardOutput(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
            != static_cast<size_t>(bytes.size())
        || std::fflush(stdout) != 0) {
        // Zero would read as "no failure", so EIO replaces it.
        if (!stdoutErrno)
            stdoutErrno = errno ? errno : EIO;
    }
}

// The compact form has no line breaks, which keeps one object on one line; callers add the line
// end.
QString toJsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Output::result(const QJsonObject& object, const QString& text) const
{
    // Pending warnings come out before the result they belong to.
    flushLog();
    // JSON skips terminalSafe, whose "\e" and octal forms are not valid JSON escapes.
    const QString shown = json ? toJsonLine(object) + QLatin1Char('\n') : withNewline(terminalSafe(text));
    if (resultsToStderr) {
        const QByteArray bytes = shown.toUtf8();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    } else {
        writeOut(shown);
    }
}

// Dropped with --json, so that plain text does not mix with the objects on standard output.
void Output::text(const QString& text) const
{
    if (!json)
        writeOut(withNewline(terminalSafe(text)));
}

void Output::error(const QString& text) const
{
    flushLog();
    const QByteArray bytes = withNewline(terminalSafe(text)).toUtf8();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Output::warning(const QString& text) const
{
    if (verbosity != Verbosity::Quiet)
        error(text);
}

namespace {

// What a refusal's text says, for a failure that names no kind.
ErrorKind kindOfText(const QString& text)
{
    // The patterns must be lower case, and the first match wins. "cannot write a: No space left on
    // device" is NoSpace and "cannot open a: No such file or directory" is NotFound, because the
    // Io patterns are tried after both.
    const QString t = text.toLower();
    auto has = [&](const char* what) { return t.contains(QLatin1String(what)); };
    if (has("no space left") || has("disc is full") || has("file too large") || has("quota"))
        return ErrorKind::NoSpace;
    if (has("busy") || has("in use") || has("being written by another"))
        return ErrorKind::Busy;
    if (has("no such") || has("does not exist") || has("there is no ") || has("not found") || has("no font named")
        || has("no font file"))
        return ErrorKind::NotFound;
    if (has("permission denied") || has("input/output error") || has("read-only") || has("cannot write")
        || has("cannot read") || has("cannot create") || has("cannot make") || has("cannot open"))
        return ErrorKind::Io;
    return ErrorKind::Engine;
}

} // namespace

// These names appear in the JSON error object and in the exit code help, so a change here needs
// one in kExitCodes too.
QString kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Usage:
        return QStringLiteral("usage");
    case ErrorKind::Input:
        return QStringLiteral("input");
    case ErrorKind::NotFound:
        return QStringLiteral("notFound");
    case ErrorKind::Io:
        return QStringLiteral("io");
    case ErrorKind::NoSpace:
        return QStringLiteral("noSpace");
    case ErrorKind::Busy:
        return QStringLiteral("busy");
    case ErrorKind::Interrupted:
        return QStringLiteral("interrupted");
    case ErrorKind::Engine:
        break;
    }
    return QStringLiteral("engine");
}

// An errno not listed is Io, whereas kindOfText falls back to Engine.
ErrorKind kindOfErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ErrorKind::NoSpace;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return ErrorKind::Busy;
    case EINTR:
        return ErrorKind::Interrupted;
    default:
        return ErrorKind::Io;
    }
}

// The kind follows from the code: EXIT_USAGE is Usage, 130 is Interrupted. Only EXIT_REFUSED lets
// report() work out the kind from the text.
int Output::fail(const QString& message, const QString& cause, int code) const
{
    return report(code == EXIT_USAGE ? ErrorKind::Usage
                      : code >= 128  ? ErrorKind::Interrupted
                                     : ErrorKind::Engine,
                  code == EXIT_REFUSED, message, cause, code);
}

// A negative code asks for the one that fits the kind. The kind given is kept, whatever the text
// says.
int Output::fail(ErrorKind kind, const QString& message, const QString& cause, int code) const
{
    if (code < 0)
        code = kind == ErrorKind::Usage ? EXIT_USAGE : EXIT_REFUSED;
    return report(kind, false, message, cause, code);
}

int Output::report(ErrorKind kind, bool inferKind, const QString& message, const QString& cause, int code) const
{
    // The library's level-2 lines since the last result are this refusal's
    // cause: shown as the cause, or, where the command names the cause
    // itself, not shown a second time as warnings.
    const QString libraryCause = takeCause();
    const QString why = cause.isEmpty() ? libraryCause : cause;
    // Only the first failure is reported, so a run gives one error object; later calls just hand
    // back their code.
    if (failed_)
        return code;
    failed_ = true;
    // The cause counts too: "conversion failed" with the cause "No space left on device" becomes
    // NoSpace.
    if (inferKind)
        kind = kindOfText(message + QLatin1Char(' ') + why);
    // error() flushes the log, so takeCause() has to run before it, or the cause would also appear
    // as a warning. This line is written with --json as well.
    error(
        QStringLiteral("%1: %2%3").arg(programName(), message, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    if (json) {
        // The details go in first, so the three fixed keys replace any of the same name.
        QJsonObject inner = errorDetail;
        inner.insert(QStringLiteral("message"), message);
        // Without a cause the key stays, with the value null.
        inner.insert(QStringLiteral("cause"), why.isEmpty() ? QJsonValue() : QJsonValue(why));
        inner.insert(QStringLiteral("kind"), kindName(kind));
        const QJsonObject object{{QStringLiteral("error"), inner}};
        const QString line = toJsonLine(object) + QLatin1Char('\n');
        if (resultsToStderr) {
            const QByteArray bytes = line.toUtf8();
            writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
        } else {
            writeOut(line);
        }
    }
    return code;
}

} // namespace cli
