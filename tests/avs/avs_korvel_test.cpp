// The index cache beside the script, and the working directory.
#include "avs_sandbox.h"
#include "avs_test_request.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// ReadWrite without Truncate keeps the content, and the file has to be open for setFileTime to
// work. QFile creates a missing file in this mode, so a wrong path would not show up as a failure
// here.
bool setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// The name is the MD5 of the path's local 8-bit bytes in hex, not of the file's content, so a
// cache name can be worked out for media that does not exist.
QString cacheFor(const AvsSandbox& sandbox, const QString& media)
{
    const QByteArray digest = QCryptographicHash::hash(media.toLocal8Bit(), QCryptographicHash::Md5).toHex();
    return sandbox.tempDir() + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".ffindex");
}

// Gives the first matching line, or a null string when there is none, which then fails the
// caller's comparison.
QString workDirLine(const AvsSandbox& sandbox)
{
    for (const QString& line : scriptLines(sandbox.readScript())) {
        if (line.startsWith(QStringLiteral("SetWorkingDir(")))
            return line;
    }
    return QString();
}

} // namespace

// The cache goes only when it is strictly older than existing media: an offset of -1 second
// removes it, 0 keeps it. Without the media file there is no time to compare with, and even a
// cache at -60 stays.
TEST(AvsIndexCache, OlderCacheIsRemovedNewerOrEqualKept)
{
    // A fixed time in whole seconds keeps the offsets exact and independent of the clock.
    const QDateTime mediaTime = QDateTime::fromSecsSinceEpoch(1700000000);
    const struct {
        const char* name;
        int cacheOffsetSeconds; // cache time minus media time
        bool withAudio;
        bool mediaExists;
        bool removed;
    } rows[] = {
        {"older_without_audio", -60, false, true, true},
        {"older_with_audio", -1, true, true, true},
        {"newer", 60, true, true, false},
        {"same_time", 0, false, true, false},
        {"media_missing", -60, false, false, false},
    };
    for (const auto& row : rows) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        AvsRequest request(sandbox);
        request.withAudio = row.withAudio;
        if (!row.mediaExists)
            ASSERT_TRUE(QFile::remove(request.mediaPath));
        else
            ASSERT_TRUE(setModified(request.mediaPath, mediaTime));
        const QString cache = sandbox.makeFile(cacheFor(sandbox, request.mediaPath), "index");
        // The cache has just been created and would carry the current time, so its age has to be
        // set by hand.
        ASSERT_TRUE(setModified(cache, mediaTime.addSecs(row.cacheOffsetSeconds)));
        // The cache of another media file is never touched.
        const QString other = sandbox.makeFile(cacheFor(sandbox, QStringLiteral("/videos/other.mkv")), "index");
        // An hour before the media time is older than any row's cache, so a clean-up going by age
        // alone would delete this file and fail the test.
        ASSERT_TRUE(setModified(other, mediaTime.addSecs(-3600)));

        ASSERT_FALSE(Korvel().GenerateAVSFile(request.mediaPath, request.track()).isEmpty()) << row.name;
        EXPECT_EQ(QFileInfo::exists(cache), !row.removed) << row.name;
        EXPECT_TRUE(QFileInfo::exists(other)) << row.name;
        // The script must name the cache in every row, also where the old file was removed.
        EXPECT_TRUE(sandbox.readScript().contains("cachefile = \"" + QFile::encodeName(cache) + "\"")) << row.name;
    }
}

// With an empty media path the video comes from the type-6 path, and so
// does the cache's name and time.
TEST(AvsIndexCache, EmptyMediaPathUsesTheSourcePath)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    const QDateTime mediaTime = QDateTime::fromSecsSinceEpoch(1700000000);
    ASSERT_TRUE(setModified(request.mediaPath, mediaTime));
    const QString cache = sandbox.makeFile(cacheFor(sandbox, request.mediaPath), "index");
    // Five seconds older than the source file, so the cache disappears only if its name and age
    // were both taken from that path.
    ASSERT_TRUE(setModified(cache, mediaTime.addSecs(-5)));

    ASSERT_FALSE(Korvel().GenerateAVSFile(QString(), &request.audio).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cache));
}

// A refused name must leave the earlier directory in force. The check is for existence, not for a
// directory: notes.txt is taken, and "." reaches the script as given.
TEST(AvsWorkDir, OnlyAnExistingNameIsTaken)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    const QString first = sandbox.resolve(QStringLiteral("@ROOT@/work"));
    const struct {
        const char* name;
        QString dir;
        bool taken;
    } rows[] = {
        {"null", QString(), false},
        {"empty", QStringLiteral(""), false},
        {"missing", sandbox.resolve(QStringLiteral("@ROOT@/nowhere")), false},
        {"plain_file", sandbox.makeFile(QStringLiteral("@ROOT@/media/notes.txt")), true},
        {"directory", sandbox.resolve(QStringLiteral("@ROOT@/media")), true},
        {"relative_directory", QStringLiteral("."), true},
    };
    for (const auto& row : rows) {
        Korvel korvel;
        QString dir = first;
        // Sets a known directory first, so that a refused row has a value to fall back on.
        ASSERT_TRUE(korvel.SetAVSWorkDir(dir));
        dir = row.dir;
        EXPECT_EQ(korvel.SetAVSWorkDir(dir), row.taken) << row.name;
        ASSERT_FALSE(korvel.GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
        const QString expected = row.taken ? row.dir : first;
        EXPECT_EQ(workDirLine(sandbox), QStringLiteral("SetWorkingDir(\"%1\")").arg(expected)) << row.name;
    }
}

TEST(AvsWorkDir, CopiesCarryTheWorkingDirectory)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    QString dir = sandbox.resolve(QStringLiteral("@ROOT@/work"));
    Korvel original;
    ASSERT_TRUE(original.SetAVSWorkDir(dir));

    const Korvel copy(original);
    Korvel assigned;
    assigned = original;
    QString other = sandbox.resolve(QStringLiteral("@ROOT@/media"));
    ASSERT_TRUE(original.SetAVSWorkDir(other)); // the copies keep their own value

    // The list's elements are const copies, so each script is generated by a further copy, which
    // must carry the directory too.
    for (const Korvel& k : {copy, assigned}) {
        ASSERT_FALSE(Korvel(k).GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
        EXPECT_EQ(workDirLine(sandbox), QStringLiteral("SetWorkingDir(\"%1\")").arg(dir));
    }
}
