// The script file: one fixed name in the shared temporary folder, created
// afresh for every script and removed again when the script is refused or
// cannot be written whole.
#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString Korvel::createAvsFile(QString mediaPath, AudioTrackInfo* audio, const QString& workDir)
{
    const QString path = QDir::tempPath() + QStringLiteral("/qetemp.avs");

    // A dangling link does not "exist" but would still block the exclusive
    // creation below, so it is removed too.
    const QFileInfo old(path);
    if ((old.exists() || old.isSymLink()) && !QFile::remove(path))
        return QString();

    // The temporary folder is shared: create the file exclusively so that a
    // file or link planted under this name since the removal is never
    // written through.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();

    bool ok = writeAvsScript(mediaPath, audio, file, workDir);
    if (ok && !file.flush())
        ok = false;
    file.close();
    if (file.error() != QFileDevice::NoError)
        ok = false;

    if (!ok) {
        QFile::remove(path);
        return QString();
    }
    return path;
}
