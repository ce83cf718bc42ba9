/*
 * Swaps the process-wide TMPDIR for a folder of its own and puts the old value back on
 * destruction, so sandboxes must not overlap on different threads. Test paths pass through
 * resolve(), which makeFile() also applies to its argument. The two script queries look at the
 * fixed path below tmp/, even if a test has since pointed TMPDIR elsewhere.
 */
#include "avs_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

AvsSandbox::AvsSandbox()
{
    hadTmpdir_ = qEnvironmentVariableIsSet("TMPDIR");
    // Empty both for an unset variable and for an empty one; hadTmpdir_ keeps the two apart for
    // the destructor.
    oldTmpdir_ = qgetenv("TMPDIR");
    if (!root_.isValid())
        return;
    // The root's own path may hold symbolic links (a linked /tmp); the
    // library sees the cleaned TMPDIR, so keep both spellings the same.
    QDir dir(root_.path());
    valid_ = dir.mkpath(QStringLiteral("tmp")) && dir.mkpath(QStringLiteral("media"))
        && dir.mkpath(QStringLiteral("work"));
    qputenv("TMPDIR", QFile::encodeName(tempDir()));
    valid_ = valid_ && QDir::tempPath() == tempDir();
}

AvsSandbox::~AvsSandbox()
{
    if (hadTmpdir_)
        qputenv("TMPDIR", oldTmpdir_);
    else
        qunsetenv("TMPDIR");
}

QString AvsSandbox::resolve(const QString& path) const
{
    QString resolved = path;
    return resolved.replace(QStringLiteral("@ROOT@"), root());
}

QString AvsSandbox::tokenize(const QString& text) const
{
    QString tokenized = text;
    return tokenized.replace(root(), QStringLiteral("@ROOT@"));
}

QString AvsSandbox::makeFile(const QString& path, const QByteArray& bytes)
{
    const QString full = resolve(path);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return full;
}

QByteArray AvsSandbox::readScript() const
{
    QFile file(scriptPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AvsSandbox::scriptExists() const
{
    const QFileInfo info(scriptPath());
    // exists() follows a link and is false when its target is missing, so a dangling link is
    // counted through isSymLink().
    return info.exists() || info.isSymLink();
}
