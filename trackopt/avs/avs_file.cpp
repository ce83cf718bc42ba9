// The script file: one fixed name in the shared temporary folder, created
// afresh for every script and removed again when the script is refused or
// cannot be written whole.
#include "avs/avs_refusal.h"

#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using korvel_internal::refuseScript;

namespace {

// The temporary folder, or an empty string (and the cause logged) when
// there is none to write into. Qt gives an empty path for a folder that does
// not exist; the log then names the folder that was asked for.
QString temporaryFolder()
{
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        QString asked = QFile::decodeName(qgetenv("TMPDIR"));
        if (asked.isEmpty())
            asked = QStringLiteral("/tmp");
        refuseScript(QStringLiteral("the temporary folder '%1' does not exist").arg(asked));
        return QString();
    }
    if (!QFileInfo(folder).isDir()) {
        refuseScript(QStringLiteral("the temporary folder '%1' is not a folder").arg(folder));
        return QString();
    }
    return folder;
}

} // namespace

QString Korvel::createAvsFile(QString mediaPath, AudioTrackInfo* audio, const QString& workDir)
{
    const QString folder = temporaryFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("/qetemp.avs");

    // A dangling link does not "exist" but would still block the exclusive
    // creation below, so it is removed too.
    QFile file(path);
    const QFileInfo old(path);
    if ((old.exists() || old.isSymLink()) && !file.remove()) {
        refuseScript(QStringLiteral("the old script '%1' cannot be removed: %2").arg(path, file.errorString()));
        return QString();
    }

    // The temporary folder is shared: create the file exclusively so that a
    // file or link planted under this name since the removal is never
    // written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        refuseScript(QStringLiteral("'%1' cannot be created: %2").arg(path, file.errorString()));
        return QString();
    }

    // writeAvsScript logs its own refusals and a failed write; only the
    // final flush and close are left to check here.
    bool ok = writeAvsScript(mediaPath, audio, file, workDir);
    if (ok && !file.flush()) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, file.errorString()));
        ok = false;
    }
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, file.errorString()));
        ok = false;
    }

    if (!ok) {
        QFile::remove(path);
        return QString();
    }
    return path;
}
