// The script file: one fixed name in the shared temporary folder, created
// afresh for every script and removed again when the script is refused or
// cannot be written whole.
#include "avs/avs_refusal.h"

#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "eintr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    const QByteArray name = QFile::encodeName(path);
    const int fd = fileout::retryInterrupted(
        [&] { return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (fd < 0) {
        const int err = errno;
        // Between the removal and the creation another writer of the same
        // script (a second conversion at once) may have made it.
        if (err == EEXIST)
            refuseScript(QStringLiteral("'%1' cannot be created: another script writer made it at the same time")
                             .arg(path));
        else
            refuseScript(QStringLiteral("'%1' cannot be created: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return QString();
    }
    // The file as it was made: the script at the path is this writer's only
    // while the path still names it (another writer may remove it and make
    // its own). Taken at once, so that the check at the end needs no call
    // on the descriptor that could fail.
    struct stat own {};
    if (fileout::retryInterrupted([&] { return fstat(fd, &own); }) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(name.constData()); // made exclusively a moment ago: this writer's
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return QString();
    }
    // 1: the path names this writer's file, 0: another's (or none), -1: it
    // cannot be told (errno).
    const auto atPath = [&own, &name]() {
        struct stat now {};
        if (lstat(name.constData(), &now) != 0)
            return errno == ENOENT ? 0 : -1;
        return now.st_dev == own.st_dev && now.st_ino == own.st_ino ? 1 : 0;
    };

    // writeAvsScript logs its own refusals and a failed write; the flush,
    // the sync to the disk and the close are checked here. The descriptor
    // is closed here, once: an interrupted close is never retried.
    bool ok;
    {
        QFile script;
        if (!script.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, script.errorString()));
            ok = false;
        } else {
            ok = writeAvsScript(mediaPath, audio, script, workDir);
            if (ok && !script.flush()) {
                refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, script.errorString()));
                ok = false;
            }
        }
    }
    if (ok && fileout::retryInterrupted([&] { return fsync(fd); }) != 0) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ok = false;
    }
    if (::close(fd) != 0 && errno != EINTR && ok) {
        refuseScript(QStringLiteral("'%1' cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ok = false;
    }
    const int ours = atPath();
    if (ok && ours == 0) {
        refuseScript(QStringLiteral("'%1' was replaced by another script writer while it was written").arg(path));
        ok = false;
    } else if (ok && ours < 0) {
        refuseScript(QStringLiteral("'%1' cannot be checked: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ok = false;
    }

    if (!ok) {
        // Never another writer's script; this writer's own does not stay
        // behind a refusal (when the path cannot be looked at, neither can
        // it be removed).
        if (ours == 1)
            ::unlink(name.constData());
        return QString();
    }
    return path;
}
