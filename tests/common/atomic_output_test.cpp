// The complete-or-nothing writer under the faults users meet: a size limit
// (as a full disk), a device, a FIFO, a planted link, a folder at the path.
#include "atomic_output.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The marker keeps a file that can't be opened apart from an empty one, which reads as "".
std::string readAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void put(const std::string& path, const std::string& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

QStringList entries(const QTemporaryDir& dir)
{
    // Hidden brings in names that begin with a dot and System brings in FIFOs, so a leftover
    // temporary file would be listed under such a name too.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs fn in a child with RLIMIT_FSIZE = limit and SIGXFSZ ignored; the
// child's exit status is fn's result (0 true).
bool underSizeLimit(rlim_t limit, bool (*fn)(const std::string&), const std::string& path)
{
    // The limit holds for a whole process and its hard value can't be raised again without
    // privilege, so it is set in a child and the test program keeps its own.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process. Ignored, it lets the write past the limit fail
        // with an error, which is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test program.
        _exit(fn(path) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as false, the same as a write that reported failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeBig(const std::string& path)
{
    // The size lies between the two limits used below: above 4096, so that write must fail, and
    // below 1 << 20 (1048576), so that one must pass.
    const std::string big(200000, 'x');
    return fileout::writeWholeFile(path, big.data(), big.size(), nullptr);
}

TEST(AtomicOutput, WritesAndReplacesWholeKeepingTheMode)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.txt").toStdString();
    put(path, "OLD");
    // A mode set by hand, so that the check below can tell a kept mode from one given to a new
    // file.
    chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(fileout::writeWholeFile(path, "NEW", 3, &error)) << error;
    EXPECT_EQ(readAll(path), "NEW");
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir), QStringList{"out.txt"});
}

// A name as long as a folder entry may be is written: the temporary file's
// name is shortened to fit, not refused as too long.
TEST(AtomicOutput, TheLongestFileNameIsWritten)
{
    QTemporaryDir dir;
    // At this length even one character added to the name would be refused by the file system. The
    // letters are ASCII, so characters and bytes count the same.
    const QString name(NAME_MAX, QLatin1Char('n'));
    const std::string path = dir.filePath(name).toStdString();
    std::string error;
    ASSERT_TRUE(fileout::writeWholeFile(path, "NEW", 3, &error)) << error;
    EXPECT_EQ(readAll(path), "NEW");
    EXPECT_EQ(entries(dir), QStringList{name});
}

TEST(AtomicOutput, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.txt").toStdString();
    put(path, "OLD");
    EXPECT_FALSE(underSizeLimit(4096, writeBig, path));
    // The old text must survive whole, neither cut short nor mixed with the new bytes.
    EXPECT_EQ(readAll(path), "OLD");
    EXPECT_EQ(entries(dir), QStringList{"out.txt"});
    // Under the limit the same write succeeds.
    EXPECT_TRUE(underSizeLimit(1 << 20, writeBig, path));
    EXPECT_EQ(readAll(path).size(), 200000u);
}

TEST(AtomicOutput, ALinkAtThePathIsReplacedNotFollowed)
{
    QTemporaryDir dir;
    const std::string victim = dir.filePath("victim").toStdString();
    const std::string path = dir.filePath("out.txt").toStdString();
    put(victim, "KEEP");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_TRUE(fileout::writeWholeFile(path, "NEW", 3, nullptr));
    EXPECT_EQ(readAll(victim), "KEEP");
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readAll(path), "NEW");

    // A link to a FIFO is a link too: replaced, the FIFO never written.
    const std::string fifo = dir.filePath("fifo").toStdString();
    const std::string toFifo = dir.filePath("to-fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // so a write through would not block
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(fileout::writeWholeFile(toFifo, "NEW", 3, nullptr));
    char got[8] = {};
    // Zero means end of file and a negative value means nothing to read; either way no byte
    // reached the FIFO.
    EXPECT_LE(read(reader, got, sizeof got), 0);
    ::close(reader);
    ASSERT_EQ(lstat(toFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(AtomicOutput, StreamsAreWrittenAsTheyAreOrRefused)
{
    QTemporaryDir dir;
    // A FIFO with a reader: written directly, still a FIFO afterwards.
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return with no writer present, and having a reader keeps the
    // writer's open from waiting for one. That way a single thread can play both ends.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(fileout::writeWholeFile(fifo, "abc", 3, nullptr));
    char got[8] = {};
    // The three bytes wait in the pipe's buffer after the writer is done, so they can be read
    // afterwards.
    EXPECT_EQ(read(reader, got, sizeof got), 3);
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    ASSERT_TRUE(fileout::writeWholeFile("/dev/null", "abc", 3, nullptr));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A job that reads its output back refuses them before writing.
    std::string error;
    // The same path and bytes were accepted above, so only the RegularOnly argument makes the
    // difference.
    EXPECT_FALSE(fileout::writeWholeFile("/dev/null", "abc", 3, &error, fileout::AtomicOutput::RegularOnly));
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
}

TEST(AtomicOutput, RefusalsNameTheirCause)
{
    QTemporaryDir dir;
    struct Row {
        const char* name;
        std::string path;
        // A part of the message to look for, not the whole text.
        const char* cause;
    } rows[] = {
        {"folder", dir.path().toStdString(), "is a folder"},
        {"missing folder", dir.filePath("no/such/out.txt").toStdString(), "No such file or directory"},
        {"empty", "", "no output path"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(fileout::writeWholeFile(row.path, "x", 1, &error)) << row.name;
        EXPECT_NE(error.find(row.cause), std::string::npos) << row.name << ": " << error;
    }
    // The refused paths must not create anything either, including the folders "no" and "no/such".
    EXPECT_TRUE(entries(dir).isEmpty());
}

TEST(AtomicOutput, AnUncommittedOutputLeavesNothing)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.txt").toStdString();
    {
        fileout::AtomicOutput out;
        ASSERT_TRUE(out.open(path));
        ASSERT_TRUE(out.write("partial"));
        // While the output is open its temporary file is already in the target's folder; the
        // closing brace then destroys the object without a commit, which must remove it.
        EXPECT_EQ(entries(dir).size(), 1);
    }
    EXPECT_TRUE(entries(dir).isEmpty());
}

TEST(AtomicOutput, SameFileSeesThroughLinks)
{
    QTemporaryDir dir;
    const std::string a = dir.filePath("a").toStdString();
    const std::string b = dir.filePath("b").toStdString();
    put(a, "x");
    ASSERT_EQ(symlink(a.c_str(), b.c_str()), 0);
    EXPECT_TRUE(fileout::sameFile(a, b));
    // "c" was never created, so a path with no file behind it must not match an existing one.
    EXPECT_FALSE(fileout::sameFile(a, dir.filePath("c").toStdString()));
}

} // namespace

namespace {

// A replaced file keeps its owner and group where the process may give
// them (a run as root over a user's file leaves it the user's).
TEST(AtomicOutput, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only a privileged process may give a file to another user";
    QTemporaryDir dir;
    const std::string path = dir.filePath("users.txt").toStdString();
    put(path, "OLD");
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(fileout::writeWholeFile(path, "NEW", 3, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readAll(path), "NEW");
}

// A file with other names: the new file takes this name only, the others
// keep the old content, and the writer says so.
TEST(AtomicOutput, ReplacingAFileWithOtherNamesSaysSo)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("linked.txt").toStdString();
    const std::string other = dir.filePath("other.txt").toStdString();
    put(path, "OLD");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    fileout::AtomicOutput out;
    ASSERT_TRUE(out.open(path));
    EXPECT_NE(out.notice().find("1 other name(s)"), std::string::npos) << out.notice();
    EXPECT_NE(out.notice().find(path), std::string::npos) << out.notice();
    ASSERT_TRUE(out.write("NEW") && out.commit()) << out.error();
    EXPECT_EQ(readAll(path), "NEW");
    EXPECT_EQ(readAll(other), "OLD");
    // A file with one name says nothing.
    fileout::AtomicOutput again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(again.notice(), "");
}

// What writers killed outright left (unlocked temporary files and folders
// of the caller's pattern) goes; what a live writer holds locked, other
// names and other patterns stay.
TEST(AtomicOutput, StaleTemporariesGoLockedOnesStay)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.srt").toStdString();
    put(path, "OUT");
    put(path + ".abc123.part", "killed");
    put(path + ".zz.part", "not the pattern");
    put(dir.filePath("other.srt.abc123.part").toStdString(), "another output's");
    fileout::AtomicOutput live;
    ASSERT_TRUE(live.open(path));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("job-keep1/inner")));
    put(dir.filePath("job-keep1/inner/file").toStdString(), "x");
    std::string held = dir.filePath("job-XXXXXX").toStdString();
    const int lock = fileout::makeOwnFolder(held);
    ASSERT_GE(lock, 0);

    EXPECT_EQ(fileout::removeStaleTemporaries(path), 1);
    EXPECT_EQ(fileout::removeStaleEntries(dir.path().toStdString(), "job-"), 1);
    QStringList expected{"out.srt", "out.srt.zz.part", "other.srt.abc123.part",
                         QString::fromStdString(live.temporaryPath()).section('/', -1),
                         QString::fromStdString(held).section('/', -1)};
    expected.sort();
    QStringList now = entries(dir);
    now.sort();
    EXPECT_EQ(now, expected);
    ::close(lock);
    EXPECT_EQ(fileout::removeStaleEntries(dir.path().toStdString(), "job-"), 1);
    live.discard();
}

// Runs that start together clean up each other's temporary folder while it
// is being made: a folder or file a concurrent clean-up removed before its
// lock was taken is made again, and none that its maker holds is ever
// removed. Several makers and a cleaner race on one folder.
TEST(AtomicOutput, ConcurrentCleanUpsNeverTakeALiveTemporary)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::atomic<bool> done{false};
    std::thread cleaner([&] {
        while (!done.load()) {
            fileout::removeStaleEntries(folder, "job-");
            fileout::removeStaleTemporaries(folder + "/out.iso");
        }
    });
    std::atomic<int> failures{0};
    std::vector<std::string> why(4);
    std::vector<std::thread> makers;
    for (int m = 0; m < 4; ++m) {
        makers.emplace_back([&, m] {
            for (int i = 0; i < 300 && failures.load() == 0; ++i) {
                std::string made = folder + "/job-XXXXXX";
                const int lock = fileout::makeOwnFolder(made);
                if (lock < 0) {
                    why[m] = std::string("makeOwnFolder: ") + std::strerror(errno);
                    ++failures;
                    break;
                }
                fileout::AtomicOutput out;
                const bool opened = out.open(folder + "/out.iso");
                struct stat st {};
                if (!opened)
                    why[m] = out.error();
                else if (lstat(made.c_str(), &st) != 0 || lstat(out.temporaryPath().c_str(), &st) != 0)
                    why[m] = "a live temporary was removed";
                if (!why[m].empty())
                    ++failures;
                out.discard();
                ::rmdir(made.c_str());
                ::close(lock);
            }
        });
    }
    for (auto& t : makers)
        t.join();
    done = true;
    cleaner.join();
    EXPECT_EQ(failures.load(), 0) << why[0] << why[1] << why[2] << why[3];
    EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(QLatin1Char(' ')).toStdString();
}

} // namespace
