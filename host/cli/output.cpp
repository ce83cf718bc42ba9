// Output of both hosts: results as text or one JSON object, warnings and
// errors on standard error, and the check that standard output took it all.
#include "frame_internal.h"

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

void writeOut(const QString& text)
{
    writeStandardOutput(text.toLocal8Bit());
}

void writeErrBytes(const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

void writeErr(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString withNewline(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// Standard output must have taken everything: a full disk or a closed pipe
// behind a redirection is a failure, not a success.
int checkStandardOutput(int code)
{
    int err = stdoutErrno;
    if (std::fflush(stdout) != 0 && !err)
        err = errno ? errno : EIO;
    if (std::ferror(stdout) && !err)
        err = EIO;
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

void writeStandardOutput(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        if (!stdoutErrno)
            stdoutErrno = errno ? errno : EIO;
    }
}

QString toJsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Output::result(const QJsonObject& object, const QString& text) const
{
    flushLog();
    const QString shown = json ? toJsonLine(object) + QLatin1Char('\n') : withNewline(text);
    if (resultsToStderr) {
        const QByteArray bytes = shown.toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    } else {
        writeOut(shown);
    }
}

void Output::text(const QString& text) const
{
    if (!json)
        writeOut(withNewline(text));
}

void Output::error(const QString& text) const
{
    flushLog();
    const QByteArray bytes = withNewline(text).toLocal8Bit();
    writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Output::warning(const QString& text) const
{
    if (verbosity != Verbosity::Quiet)
        error(text);
}

int Output::fail(const QString& message, const QString& cause, int code) const
{
    // The library's level-2 lines since the last result are this refusal's
    // cause: shown as the cause, or, where the command names the cause
    // itself, not shown a second time as warnings.
    const QString libraryCause = takeCause();
    const QString why = cause.isEmpty() ? libraryCause : cause;
    if (failed_)
        return code;
    failed_ = true;
    error(QStringLiteral("%1: %2%3").arg(programName(), message, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    if (json) {
        const QJsonObject object{{QStringLiteral("error"),
                                  QJsonObject{{QStringLiteral("message"), message},
                                              {QStringLiteral("cause"), why.isEmpty() ? QJsonValue() : QJsonValue(why)}}}};
        const QString line = toJsonLine(object) + QLatin1Char('\n');
        if (resultsToStderr) {
            const QByteArray bytes = line.toLocal8Bit();
            writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
        } else {
            writeOut(line);
        }
    }
    return code;
}

} // namespace cli
