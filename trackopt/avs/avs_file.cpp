// The script file: one fixed name in the shared temporary folder, created
// afresh for every script and removed again when the script is refused or
// cannot be written whole.
#include "avs/avs_refusal.h"

#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
    // One that another script writer removed first is gone all the same.
    if ((old.exists() || old.isSymLink()) && !file.remove()
        && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
        refuseScript(QStringLiteral("the old script '%1' cannot be removed: %2").arg(path, file.errorString()));
        return QString();
    }

    // The temporary folder is shared: create the file exclusively so that a
    // file or link planted under this name since the removal is never
    // written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Between the removal and the creation another writer of the same
        // script (a second conversion at once) may have made it.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            refuseScript(QStringLiteral("'%1' cannot be created: another script writer made it at the same time")
                             .arg(path));
        else
            refuseScript(QStringLiteral("'%1' cannot be created: %2").arg(path, file.errorString()));
        return QString();
    }
    // The script at the path is this writer's only while the path names the
    // file it opened: another writer may remove it and make its own.
    const QByteArray name = QFile::encodeName(path);
    const auto stillOurs = [&file, &name]() {
        struct stat own {}, atPath {};
        return fstat(file.handle(), &own) == 0 && lstat(name.constData(), &atPath) == 0
            && own.st_dev == atPath.st_dev && own.st_ino == atPath.st_ino;
    };

    // writeAvsScript logs its own refusals and a failed write; the flush,
    // the sync to the disk and the close are checked here.
    bool ok = writeAvsScript(mediaPath, audio, file, workDir);
    if (ok && !file.flush()) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, file.errorString()));
        ok = false;
    }
    if (ok && fsync(file.handle()) != 0) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ok = false;
    }
    const bool ours = stillOurs();
    if (ok && !ours) {
        refuseScript(QStringLiteral("'%1' was replaced by another script writer while it was written").arg(path));
        ok = false;
    }
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, file.errorString()));
        ok = false;
    }

    if (!ok) {
        if (ours)
            QFile::remove(path);
        return QString();
    }
    return path;
}
