// The script file: one fixed name in the shared temporary folder, created
// afresh for every script and removed again when the script is refused or
// cannot be written whole.
#include "avs/avs_refusal.h"
#include "file_name.h"

#include "korvel/avs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "atomic_output.h"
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

    // The script is written into a temporary file of its own beside the
    // path (created exclusively and locked, so that a file or link planted
    // in the shared folder is never written through) and given its name
    // only once it is whole, and only when no other script took the name
    // meanwhile: a killed writer leaves no half script at the path, and its
    // temporary file is removed by the next writer.
    const std::string target = filename::encode(path).toStdString();
    fileout::removeStaleTemporaries(target);
    fileout::AtomicOutput out;
    out.setReplace(false);
    if (!out.open(target, fileout::AtomicOutput::RegularOnly)) {
        refuseScript(
            QStringLiteral("'%1' cannot be created: %2").arg(path, QString::fromLocal8Bit(out.error().c_str())));
        return QString();
    }

    // writeAvsScript logs its own refusals and a failed write; the flush
    // and the commit (sync to the disk, close, the name) are checked here.
    bool ok;
    {
        QFile script;
        if (!script.open(out.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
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
    if (ok && !out.commit()) {
        // Between the removal and now another writer of the same script (a
        // second conversion at once) may have made it.
        if (out.errorNumber() == EEXIST)
            refuseScript(
                QStringLiteral("'%1' cannot be created: another script writer made it at the same time").arg(path));
        else
            refuseScript(
                QStringLiteral("'%1' cannot be written: %2").arg(path, QString::fromLocal8Bit(out.error().c_str())));
        ok = false;
    }
    if (!ok) {
        out.discard(); // the temporary file; the path was never this writer's
        return QString();
    }
    return path;
}
