// Which files the catalogue reads, in which order, and what happens to files
// it cannot read.
#include "catalogue_fixture.h"

#include "fonts/font_discovery.h"
#include "fonts/font_properties.h"

#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Runs work in a child process that cannot pass a folder's permissions (as
// nobody when the tests run as root) and gives back what work returned;
// "skip: ..." when no such child can be made here.
std::string inUnprivilegedChild(const QString& root, const std::function<std::string()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "skip: no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return "skip: no fork";
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string out;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            out = "skip: cannot become an unprivileged user";
        else if (::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0)
            out = "skip: the test folder is not reachable as an unprivileged user";
        else
            out = work();
        size_t at = 0;
        while (at < out.size()) {
            const ssize_t n = ::write(pipeFds[1], out.data() + at, out.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

std::string describe(const std::vector<LogCapture::Line>& lines)
{
    std::string out;
    for (const LogCapture::Line& l : lines)
        out += std::to_string(l.level) + " " + l.text + "\n";
    return out;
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
                      QFile::encodeName(root_ + QStringLiteral("/linked")).constData()),
              0);
    ASSERT_EQ(symlink("/nonexistent/font.ttf", QFile::encodeName(root_ + QStringLiteral("/broken.ttf")).constData()),
              0);

    LogCapture log;
    catalogue();
    const std::vector<LogCapture::Line> expected = {
        // In file-name order: alias, One, Six, Three, TWO.
        {1, got(QStringLiteral("linked file"), alias)}, {1, got(QStringLiteral("one"), one)},
        {1, got(QStringLiteral("six"), six)},           {1, got(QStringLiteral("three"), three)},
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
         QString::fromUtf8("a/\xc3\x89"
                           "mile.ttf")},
        {"beyond ASCII without regard to case, in a folder beyond ASCII",
         QString::fromUtf8("x/\xc3\xa9"
                           "a.ttf"),
         QString::fromUtf8("\xc3\xbc/\xc3\x89"
                           "b.ttf")},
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
    EXPECT_EQ(names,
              QStringList({QStringLiteral("Walked Folder"), QStringLiteral("Linked File"), QStringLiteral("-")}));
    const std::vector<LogCapture::Line> expected = {
        {2, "ERROR:  failed to open '" + QFile::encodeName(z).toStdString() + "'"}};
    EXPECT_EQ(log.lines(), expected);
}

// More folders than the catalogue holds open: the files of the ones past
// the bound are opened by their whole path; every file is read, in order,
// and no folder is left open.
// A folder that is there but cannot be opened loses its fonts: that is said
// at level 2 with its cause, and the other folders are still read. A top
// folder and a subfolder found by the walk alike.
TEST_F(FontDiscoveryTest, AFolderThatCannotBeOpenedIsSaidWithItsCause)
{
    QTemporaryDir other, locked;
    ASSERT_TRUE(other.isValid() && locked.isValid());
    const QString otherRoot = QDir(other.path()).canonicalPath();
    const QString lockedRoot = QDir(locked.path()).canonicalPath();
    const QString kept = putFont(QStringLiteral("a/kept.ttf"), "Kept", "Kept");
    putFont(QStringLiteral("b/inside.ttf"), "Inside", "Inside");
    const QString also = otherRoot + QStringLiteral("/also.ttf");
    writeFile(also, build(macFont("Also")));
    writeFile(lockedRoot + QStringLiteral("/hidden.ttf"), build(macFont("Hidden")));
    const QString notAFolder = put(QStringLiteral("plain-file"), QByteArray("x"));
    const QByteArray inner = QFile::encodeName(root_ + QStringLiteral("/b"));
    const QByteArray top = QFile::encodeName(lockedRoot);
    for (const QString& path : {root_, root_ + QStringLiteral("/a"), otherRoot})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_EQ(::chmod(inner.constData(), 0), 0);
    ASSERT_EQ(::chmod(top.constData(), 0), 0);

    korvel_internal::setFontFolders({root_, lockedRoot, notAFolder, otherRoot});
    const std::string seen = inUnprivilegedChild(root_, [&] {
        LogCapture log;
        CFontsPro* fonts = catalogue();
        std::string out = describe(log.lines());
        for (const char* name : {"kept", "also", "inside", "hidden"})
            out += std::string("file ") + name + " " + fonts->getFontFile(QString::fromLatin1(name)).toStdString()
                + "\n";
        return out;
    });
    ::chmod(inner.constData(), 0755);
    ::chmod(top.constData(), 0755);
    if (seen.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << seen;

    const std::string denied = std::strerror(EACCES);
    // The walk's lines, folder by folder, then the fonts read, by file name.
    const std::string expected = "2 ERROR: cannot open the font folder '" + inner.toStdString() + "': " + denied + "\n"
        + "2 ERROR: cannot open the font folder '" + top.toStdString() + "': " + denied + "\n"
        + "2 ERROR: cannot open the font folder '" + notAFolder.toStdString() + "': " + std::strerror(ENOTDIR) + "\n"
        + "1 " + got(QStringLiteral("also"), also) + "\n" + "1 " + got(QStringLiteral("kept"), kept) + "\n"
        + "file kept " + kept.toStdString() + "\n" + "file also " + also.toStdString() + "\n" + "file inside \n"
        + "file hidden \n";
    EXPECT_EQ(seen, expected);
}

// With no descriptor left every folder fails alike: each is said with the
// cause, and the catalogue is empty rather than wrong.
TEST_F(FontDiscoveryTest, NoDescriptorLeftIsSaidForEachFolder)
{
    putFont(QStringLiteral("one.ttf"), "One", "One");
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString otherRoot = QDir(other.path()).canonicalPath();
    korvel_internal::setFontFolders({root_, otherRoot});
    CFontsPro* fonts = CFontsPro::getInstance();
    ASSERT_NE(fonts, nullptr);

    LogCapture log;
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor below the lowest free one is in use, so with that as
    // the limit the next open fails.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    fonts->init();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    const std::string cause = std::strerror(EMFILE);
    const std::vector<LogCapture::Line> expected = {
        {2, "ERROR: cannot open the font folder '" + root_.toStdString() + "': " + cause},
        {2, "ERROR: cannot open the font folder '" + otherRoot.toStdString() + "': " + cause},
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("one")), QString());
}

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
