// The FFmpegSource2 index cache of a media file: named after the MD5 digest
// of the media path, removed when it is older than the media file.
#include "korvel/avs.h"
#include "file_name.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QString Korvel::indexCachePath(const QString& mediaPath)
{
    QByteArray bytes = filename::encode(mediaPath);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    const QString cache = QDir::tempPath() + QLatin1Char('/') + QString::fromLatin1(digest)
        + QStringLiteral(".ffindex");

    // Without a media file there is no time to compare with: the cache stays.
    const QFileInfo cacheInfo(cache);
    struct stat media {};
    if (cacheInfo.exists() && ::stat(bytes.constData(), &media) == 0
        && cacheInfo.lastModified()
            < QDateTime::fromSecsSinceEpoch(media.st_mtim.tv_sec).addMSecs(media.st_mtim.tv_nsec / 1000000))
        QFile::remove(cache);
    return cache;
}
