// The SubRip writer under write faults: a file size limit (as a full disk),
// a full file system, a device node, a pipe, a link planted at the path and
// the input file as the output. The file is either written whole and
// reported so, or the call answers false, logs the cause and leaves no
// file (a device or a pipe stays what it is, a link's target is untouched).
#include "subtitle_test_support.h"
#include "subtitle/external/srt_block_writer.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray cues(int count)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += "00:00:01,000 --> 00:00:02,000\nA line of text for the block\n\n";
    return content;
}

// The SubRip the writer makes of cues(count) for the window 0 to 10 s.
QByteArray expectedSrt(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += QByteArray::number(i) + "\n00:00:01,000 --> 00:00:02,000\nA line of text for the block\n\n";
    return out;
}

struct Outcome {
    bool written = false;
    bool loggedCause = false; // one level-2 line was logged
};

// Converts in a child process, so that a size limit stays away from the
// test runner; the child's log goes to a pipe.
Outcome convertInChild(const QString& input, const QString& output, unsigned long to, rlim_t sizeLimit)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit) {
            rlimit limit{sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        static int logFd = fds[1];
        UtilitySetLogSink(
            [](int level, const char*, void*) {
                if (level == LOG_ERROR)
                    (void)!::write(logFd, "E", 1);
            },
            nullptr);
        TrackInfo track = externalTrack(input);
        ExternalSubtitleTrackOpt s;
        if (!s.setTrackInfo(&track))
            _exit(3);
        QString path = output;
        _exit(s.ConvertToSrtFile(0, to, path) ? 1 : 0);
    }
    ::close(fds[1]);
    QByteArray logged;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        logged.append(buf, static_cast<int>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome o;
    o.written = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "status " << status;
    o.loggedCause = logged.count('E') >= 1;
    return o;
}

bool isRegular(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

struct FaultRow {
    const char* what;
    int cueCount;
    unsigned long to; // window end; 500 holds no cue
    rlim_t sizeLimit; // 0: none
    // Prepares the folder; returns the output path (input: the subtitle file).
    std::function<QString(const SubtitleFiles&, const QString& input)> setUp;
    bool written;
    // What must hold afterwards.
    std::function<void(const SubtitleFiles&, const QString& input, const QString& output)> check;
};

} // namespace

TEST(SrtWriteFaults, EveryOutputIsWholeOrRefusedWithItsCause)
{
    const auto oldFile = [](const SubtitleFiles& f, const QString&) { return f.write("o.srt", "OLD\n"); };
    const auto noFile = [](const SubtitleFiles&, const QString&, const QString& out) {
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(QDir(QFileInfo(out).path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    };
    const auto wholeFile = [](int count) {
        return [count](const SubtitleFiles&, const QString&, const QString& out) {
            EXPECT_TRUE(isRegular(out));
            EXPECT_EQ(readAll(out), expectedSrt(count));
        };
    };
    const auto plantLink = [](const SubtitleFiles& f, const QString&) {
        const QString victim = f.write("victim.txt", "VICTIM\n");
        const QString out = f.path("o.srt");
        EXPECT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(out).constData()), 0);
        return out;
    };
    const auto victimKept = [](const SubtitleFiles& f) { EXPECT_EQ(readAll(f.path("victim.txt")), "VICTIM\n"); };
    const auto inputKept = [](const SubtitleFiles&, const QString& in, const QString&) {
        EXPECT_TRUE(isRegular(in));
        EXPECT_EQ(readAll(in), cues(3));
    };

    const FaultRow rows[] = {
        // The output (2 KB) is smaller than any write buffer, so only the
        // final flush meets the limit.
        {"size limit below a small output", 30, 10000, 64, oldFile, false, noFile},
        {"size limit inside a large output", 2000, 10000, 40000, oldFile, false, noFile},
        {"an old file is replaced whole", 30, 10000, 0, oldFile, true, wholeFile(30)},
        {"no cue in the window", 3, 500, 0, oldFile, false, noFile},
        {"a planted link is replaced, its target kept", 3, 10000, 0, plantLink, true,
         [&](const SubtitleFiles& f, const QString& in, const QString& out) {
             wholeFile(3)(f, in, out);
             victimKept(f);
         }},
        {"a planted link with no cue goes, its target kept", 3, 500, 0, plantLink, false,
         [&](const SubtitleFiles& f, const QString& in, const QString& out) {
             noFile(f, in, out);
             victimKept(f);
         }},
        {"the input as the output", 3, 10000, 0, [](const SubtitleFiles&, const QString& in) { return in; }, false,
         inputKept},
        {"the input through a link as the output", 3, 10000, 0,
         [](const SubtitleFiles& f, const QString& in) {
             const QString out = f.path("o.srt");
             EXPECT_EQ(symlink(QFile::encodeName(in).constData(), QFile::encodeName(out).constData()), 0);
             return out;
         },
         false, inputKept},
        {"the input through a hard link as the output", 3, 500, 0,
         [](const SubtitleFiles& f, const QString& in) {
             const QString out = f.path("o.srt");
             EXPECT_EQ(link(QFile::encodeName(in).constData(), QFile::encodeName(out).constData()), 0);
             return out;
         },
         false, inputKept},
        {"a folder that does not exist", 3, 10000, 0,
         [](const SubtitleFiles& f, const QString&) { return f.path("no/such/o.srt"); }, false, noFile},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.what);
        SubtitleFiles files;
        const QString input = files.write("in.srt", cues(row.cueCount));
        const QString output = row.setUp(files, input);
        const Outcome o = convertInChild(input, output, row.to, row.sizeLimit);
        EXPECT_EQ(o.written, row.written);
        EXPECT_EQ(o.loggedCause, !row.written);
        row.check(files, input, output);
    }
}

// A device node and a pipe at the path are written to as they are.
TEST(SrtWriteFaults, ADeviceOrAPipeAtThePathIsWrittenAndStays)
{
    SubtitleFiles files;
    const QString input = files.write("in.srt", cues(3));

    const QString fifo = files.path("o.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader is there first, so the writer's open does not wait; the
    // output fits the pipe's buffer.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(convertInChild(input, fifo, 10000, 0).written);
    char buf[4096];
    const ssize_t got = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(QByteArray(buf, got > 0 ? static_cast<int>(got) : 0), expectedSrt(3));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A null device of the test's own (needs the right to make nodes).
    const QString node = files.path("null");
    if (mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no right to make a device node";
    for (const unsigned long to : {10000ul, 500ul}) {
        EXPECT_EQ(convertInChild(input, node, to, 0).written, to == 10000);
        ASSERT_EQ(stat(QFile::encodeName(node).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// A file system that fills up while the file is written.
TEST(SrtWriteFaults, AFullFileSystemLeavesNoFile)
{
    SubtitleFiles files;
    const QString input = files.write("in.srt", cues(200)); // about 12 KB of SubRip
    const QString mountPoint = files.path("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Leave about 4 KB free.
    const QString filler = mountPoint + "/filler";
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {}
    }
    QFile::resize(filler, QFileInfo(filler).size() - 4096);
    const QString output = mountPoint + "/o.srt";
    const Outcome o = convertInChild(input, output, 10000, 0);
    EXPECT_FALSE(o.written);
    EXPECT_TRUE(o.loggedCause);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    umount(QFile::encodeName(mountPoint).constData());
}

// Two conversions to one path: one that writes no block must not remove
// what the other has finished there since it began, only what was there
// before it (the old file, which a conversion replaces either way).
TEST(SrtWriteFaults, AnEmptyConversionLeavesAnotherRunsFinishedFile)
{
    SubtitleFiles files;
    const QString out = files.write("o.srt", "old\n");
    const std::string path = QFile::encodeName(out).toStdString();

    SrtBlockWriter empty(out);
    ASSERT_TRUE(empty.open());
    // The other run's whole file lands by rename while this one is open.
    const QString theirs = files.write("theirs.srt", expectedSrt(3));
    ASSERT_EQ(std::rename(QFile::encodeName(theirs).constData(), path.c_str()), 0);
    EXPECT_FALSE(empty.finish());
    QFile kept(out);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), expectedSrt(3));

    // Alone, the same empty conversion removes the old file.
    SrtBlockWriter alone(out);
    ASSERT_TRUE(alone.open());
    EXPECT_FALSE(alone.finish());
    EXPECT_FALSE(QFileInfo::exists(out));
}
