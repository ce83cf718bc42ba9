// Which files the catalogue reads, in which order, and what happens to files
// it cannot read.
#include "catalogue_fixture.h"

#include "fonts/font_discovery.h"
#include "fonts/font_properties.h"

#include <QTemporaryDir>

#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fontfixture;

namespace {

class FontDiscoveryTest : public FontFolderTest {};

int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

TEST_F(FontDiscoveryTest, ReadsTtfFilesInAnyCaseInEverySubfolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsidePath = QDir(outside.path()).canonicalPath();

    const QString one = putFont(QStringLiteral("one.ttf"), "One", "One");
    const QString two = putFont(QStringLiteral("a/b/c/TWO.TTF"), "Two", "Two");
    const QString three = putFont(QStringLiteral("a/Three.Ttf"), "Three", "Three");
    const QString six = putFont(QStringLiteral("dir.ttf/six.ttf"), "Six", "Six"); // inside a folder named *.ttf
    putFont(QStringLiteral("four.otf"), "Four", "Four");
    putFont(QStringLiteral("five.ttf.bak"), "Five", "Five");
    putFont(QStringLiteral(".hidden.ttf"), "Hidden", "Hidden"); // hidden entries are left out
    putFont(QStringLiteral(".cache/inner.ttf"), "Inner", "Inner");
    // A link to a regular file is read under the link's path; a link to a
    // folder is not followed; a broken link is no entry.
    const QString target = putFont(QStringLiteral("target.bin"), "Linked File", "Linked File");
    const QString alias = root_ + QStringLiteral("/alias.ttf");
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(alias).constData()), 0);
    writeFile(outsidePath + QStringLiteral("/seven.ttf"), build(macFont("Seven")));
    ASSERT_EQ(symlink(QFile::encodeName(outsidePath).constData(),
                      QFile::encodeName(root_ + QStringLiteral("/linked")).constData()), 0);
    ASSERT_EQ(symlink("/nonexistent/font.ttf", QFile::encodeName(root_ + QStringLiteral("/broken.ttf")).constData()), 0);

    LogCapture log;
    catalogue();
    const std::vector<LogCapture::Line> expected = {
        // In file-name order: alias, One, Six, Three, TWO.
        {1, got(QStringLiteral("linked file"), alias)},
        {1, got(QStringLiteral("one"), one)},
        {1, got(QStringLiteral("six"), six)},
        {1, got(QStringLiteral("three"), three)},
        {1, got(QStringLiteral("two"), two)},
    };
    EXPECT_EQ(log.lines(), expected);
}

// The font whose file name sorts last wins a name or family that several
// fonts share, whatever the folders around the files.
TEST_F(FontDiscoveryTest, FileNameSortingLastWinsATie)
{
    struct Row {
        const char* label;
        QString loser, winner;
    } rows[] = {
        {"file name over folder", QStringLiteral("z/alpha.ttf"), QStringLiteral("a/beta.ttf")},
        {"file name without regard to case", QStringLiteral("x/A.ttf"), QStringLiteral("y/b.TTF")},
        {"same file name: the path decides", QStringLiteral("m/same.ttf"), QStringLiteral("n/same.ttf")},
        {"a name beyond ASCII after every ASCII one", QStringLiteral("b/zeta.ttf"),
         QString::fromUtf8("a/\xc3\x89" "mile.ttf")},
        {"beyond ASCII without regard to case, in a folder beyond ASCII", QString::fromUtf8("x/\xc3\xa9" "a.ttf"),
         QString::fromUtf8("\xc3\xbc/\xc3\x89" "b.ttf")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFontsPro::release();
        QDir(root_).removeRecursively();
        // Same family, different full names; and the same full name.
        const QString winner = putFont(r.winner, "Shared", "Shared Bold");
        putFont(r.loser, "Shared", "Shared Book");
        const QString winnerDup = putFont(QStringLiteral("dup/") + r.winner, "Other", "Duplicate");
        putFont(QStringLiteral("dup/") + r.loser, "Other", "Duplicate");
        CFontsPro* fonts = catalogue();
        EXPECT_EQ(fonts->getFontFile(QStringLiteral("Shared")), winner);
        EXPECT_EQ(fonts->getFontFile(QStringLiteral("Duplicate")), winnerDup);
    }
}

// Entries named *.ttf that are no regular file (a FIFO, a link to one, a
// link to a folder) are not read, so nothing is logged and nothing waits on
// the FIFO; a link back to the folder itself does not trap the walk.
TEST_F(FontDiscoveryTest, SpecialEntriesAreNotRead)
{
    const QByteArray root = QFile::encodeName(root_);
    ASSERT_EQ(mkfifo(root + "/fifo.ttf", 0600), 0);
    ASSERT_EQ(symlink(root + "/fifo.ttf", root + "/fifo-link.ttf"), 0);
    ASSERT_EQ(mkdir(root + "/folder", 0700), 0);
    ASSERT_EQ(symlink(root + "/folder", root + "/folder-link.ttf"), 0);
    ASSERT_EQ(symlink(root.constData(), root + "/folder/loop"), 0);
    const QString good = putFont(QStringLiteral("folder/good.ttf"), "Good", "Good");

    LogCapture log;
    CFontsPro* fonts = catalogue();
    const std::vector<LogCapture::Line> expected = {{1, got(QStringLiteral("good"), good)}};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(fonts->getFontFile(QString()), good);
}

TEST_F(FontDiscoveryTest, ReadsEveryFolderAndSkipsMissingOnes)
{
    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    const QString first = putFont(QStringLiteral("first.ttf"), "First", "First");
    const QString secondPath = QDir(second.path()).canonicalPath() + QStringLiteral("/second.ttf");
    writeFile(secondPath, build(macFont("Second")));

    korvel_internal::setFontFolders({QStringLiteral("/nonexistent/fonts"), root_, second.path() + QStringLiteral("/")});
    LogCapture log;
    CFontsPro* fonts = catalogue();
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("first")), first);
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("second")), secondPath);
    EXPECT_EQ(log.lines().size(), 2u);

    CFontsPro::release();
    korvel_internal::setFontFolders({});
    EXPECT_EQ(catalogue()->getFontFile(QString()), QString());
}

// A file that cannot be mapped is logged and skipped; the build goes on, and
// no file is left open, whatever became of it.
TEST_F(FontDiscoveryTest, UnreadableFilesAreLoggedAndSkipped)
{
    put(QStringLiteral("a-empty.ttf"), QByteArray());
    Font otto;
    otto.version = "OTTO";
    otto.names = {mac(FAMILY, "Cff")};
    put(QStringLiteral("b-otto.ttf"), otto);
    put(QStringLiteral("c-short.ttf"), QByteArray("\x00\x01\x00", 3));
    const QString good = putFont(QStringLiteral("d-good.ttf"), "Good", "Good");

    const int before = openDescriptors();
    LogCapture log;
    CFontsPro* fonts = catalogue();
    const std::vector<LogCapture::Line> expected = {
        {2, "ERROR: CreateFileMapping failed, err =22"},
        {1, got(QStringLiteral("good"), good)},
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(fonts->getFontFile(QString()), good);
    EXPECT_EQ(openDescriptors(), before);
}

// The catalogue opens each file relative to the folder the walk found it
// in. What changes after the walk: a folder replaced by a link to another is
// not entered through the link (the folder walked is read); a file replaced
// by a link to a regular file is read through it; a folder removed gives the
// open failure of its files, and the others are still read.
TEST_F(FontDiscoveryTest, ChangesAfterTheWalkKeepTheWalkRules)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray out = QFile::encodeName(QDir(outside.path()).canonicalPath());
    writeFile(QFile::decodeName(out + "/x.ttf"), build(macFont("Through Folder Link")));
    writeFile(QFile::decodeName(out + "/linked.ttf"), build(macFont("Linked File")));
    const QString x = putFont(QStringLiteral("a/x.ttf"), "Walked Folder", "Walked Folder");
    const QString y = putFont(QStringLiteral("b/y.ttf"), "Replaced File", "Replaced File");
    const QString z = putFont(QStringLiteral("c/z.ttf"), "Removed", "Removed");

    const korvel_internal::TrueTypeFiles found({root_});
    ASSERT_EQ(found.paths(), QStringList({x, y, z}));

    const QByteArray root = QFile::encodeName(root_);
    ASSERT_EQ(std::rename(root + "/a", root + "/.a-moved"), 0);
    ASSERT_EQ(symlink(out.constData(), root + "/a"), 0);
    ASSERT_EQ(unlink(root + "/b/y.ttf"), 0);
    ASSERT_EQ(symlink(out + "/linked.ttf", root + "/b/y.ttf"), 0);
    ASSERT_EQ(unlink(root + "/c/z.ttf"), 0);
    ASSERT_EQ(rmdir(root + "/c"), 0);

    LogCapture log;
    QStringList names;
    std::string file;
    for (int i = 0; i < found.paths().size(); ++i) {
        const korvel_internal::TrueTypeFiles::Opening at = found.opening(i, &file);
        EXPECT_EQ(file, QFile::encodeName(found.paths().at(i)).toStdString());
        korvel_internal::FontText text;
        const bool read = korvel_internal::readFontNamesAt(at.folder, at.name, file.c_str(), &text);
        names << (read ? text.full : QStringLiteral("-"));
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Walked Folder"), QStringLiteral("Linked File"),
                                  QStringLiteral("-")}));
    const std::vector<LogCapture::Line> expected = {
        {2, "ERROR:  failed to open '" + QFile::encodeName(z).toStdString() + "'"}};
    EXPECT_EQ(log.lines(), expected);
}

// More folders than the catalogue holds open: the files of the ones past
// the bound are opened by their whole path; every file is read, in order,
// and no folder is left open.
TEST_F(FontDiscoveryTest, FilesOfManyFoldersAreAllRead)
{
    std::vector<LogCapture::Line> expected;
    for (int i = 0; i < 80; ++i) {
        const QByteArray name = QByteArray("Face ") + QByteArray::number(100 + i);
        const QString path = putFont(QStringLiteral("f%1/sub%2/%3.ttf").arg(i % 7).arg(i).arg(100 + i), name, name);
        expected.push_back({1, got(QString::fromLatin1(name.toLower()), path)});
    }
    const int before = openDescriptors();
    LogCapture log;
    catalogue();
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
