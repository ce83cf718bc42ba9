// What korvel-cli's subtitle-stream commands leave at their output paths
// when a write fails (a file size limit, as on a full disk), when the path
// is a device, a pipe or a planted link, and when an export is stopped by a
// signal: the old files whole or no file, never a truncated one, and the
// cause named.
#include "internal_track_media.h"
#include "cli_run.h"
#include "test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlim_t kNoLimit = RLIM_INFINITY;

// Runs korvel-cli with writes past `limit` bytes failing (EFBIG, SIGXFSZ
// ignored), as a full disk makes them fail.
CliRun korvelCli(const QStringList& args, rlim_t limit = kNoLimit)
{
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lowered = old;
    lowered.rlim_cur = limit;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lowered);
    CliRun run = runCli(QStringLiteral("korvel-cli"), args);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return run;
}

// Every entry of a folder (hidden ones too): its size and digest, or the
// target a link names.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const QString& folder)
{
    Snapshot entries;
    const QDir dir(folder);
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        std::string& what = entries[f.fileName().toStdString()];
        if (f.isSymLink()) {
            what = "-> " + f.symLinkTarget().toStdString();
        } else {
            QFile file(f.filePath());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(folder)");
            what = std::to_string(bytes.size()) + " bytes, md5 "
                + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
        }
    }
    return entries;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

class StreamOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        submedia::MediaStreams ids;
        media = QString::fromStdString(
            tracktest::standardFile(submedia::Codec::Dvd, submedia::Container::Matroska, &ids));
        stream = QString::number(ids.bitmap);
        ASSERT_TRUE(work.isValid());
    }

    QStringList exportArgs(const QString& dir, const QStringList& more = {}) const
    {
        return QStringList{
                   QStringLiteral("subtitle"),      QStringLiteral("export"), media, QStringLiteral("--stream"), stream,
                   QStringLiteral("--output-size"), QStringLiteral("360x288")}
        + more + QStringList{dir};
    }
    QStringList previewArgs(const QString& out, const QStringList& more = {}) const
    {
        return QStringList{
                   QStringLiteral("subtitle"), QStringLiteral("preview"), media, QStringLiteral("--stream"), stream,
                   QStringLiteral("--at"),     QStringLiteral("1.5")}
        + more + QStringList{out};
    }
    QStringList showArgs(const QString& dir) const
    {
        return {QStringLiteral("subtitle"),
                QStringLiteral("show"),
                media,
                QStringLiteral("--stream"),
                stream,
                QStringLiteral("--png"),
                dir,
                QStringLiteral("1.5"),
                QStringLiteral("4.5")};
    }
    QString path(const QString& name) const { return work.filePath(name); }

    // A finished export in `dir`, as a later command finds it.
    Snapshot previousExport(const QString& dir)
    {
        const CliRun first = korvelCli(exportArgs(dir));
        EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
        EXPECT_EQ(first.last()[QStringLiteral("delivered")].toInt(), 3);
        return snapshot(dir);
    }

    QString media;
    QString stream;
    QTemporaryDir work;
};

// Writes that fail part-way: every command exits 1 naming the cause, and
// what was at the path before is there whole.
TEST_F(StreamOutputs, AFailedWriteKeepsWhatWasThereAndNamesTheCause)
{
    struct Case {
        const char* name;
        std::function<QStringList()> prepare; // the arguments
        std::function<rlim_t()> limit;
        std::function<void()> check;
    };
    const QString dir = path(QStringLiteral("export"));
    Snapshot before;
    const Case cases[] = {
        {"preview over an existing PNG",
         [&] {
             writeFile(path(QStringLiteral("p.png")), "OLD");
             return previewArgs(path(QStringLiteral("p.png")));
         },
         [] { return rlim_t(4096); },
         [&] {
             EXPECT_EQ(readFile(path(QStringLiteral("p.png"))), QByteArray("OLD"));
             EXPECT_EQ(snapshot(work.path()).size(), 1u); // no temporary file beside it
         }},
        {"show --png into a new folder", [&] { return showArgs(path(QStringLiteral("shown"))); },
         [] { return rlim_t(64); }, [&] { EXPECT_TRUE(snapshot(path(QStringLiteral("shown"))).empty()); }},
        {"export over a previous export, a PNG fails",
         [&] {
             before = previousExport(dir);
             return exportArgs(dir, {QStringLiteral("--duration"), QStringLiteral("5")});
         },
         [] { return rlim_t(64); }, [&] { EXPECT_EQ(snapshot(dir), before); }},
        {"export over a previous export, the index fails",
         [&] {
             before = previousExport(dir);
             return exportArgs(dir, {QStringLiteral("--duration"), QStringLiteral("5")});
         },
         [&] {
             // Room for every PNG, not for the index.
             qint64 largestPng = 0;
             for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.png")}))
                 largestPng = std::max(largestPng, f.size());
             const qint64 index = QFileInfo(QDir(dir).filePath(QStringLiteral("index.json"))).size();
             EXPECT_LT(largestPng + 64, index);
             return rlim_t(largestPng + 32);
         },
         [&] { EXPECT_EQ(snapshot(dir), before); }},
        {"export into a folder it creates", [&] { return exportArgs(path(QStringLiteral("new/folder"))); },
         [] { return rlim_t(64); }, [&] { EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new")))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(work.path()).removeRecursively();
        QDir().mkpath(work.path());
        const QStringList args = c.prepare();
        const CliRun run = korvelCli(args, c.limit());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("File too large"))) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral(".export-"))) << run.errors.toStdString();
        EXPECT_TRUE(run.results.isEmpty() || !run.last().contains(QStringLiteral("delivered")));
        c.check();
    }
}

// A device or a pipe at a preview path is written to as it is; a link
// planted in an export folder is replaced, never written through.
TEST_F(StreamOutputs, DevicesPipesAndLinksAtTheOutputPaths)
{
    struct stat st {};
    const CliRun toNull = korvelCli(previewArgs(QStringLiteral("/dev/null")));
    EXPECT_EQ(toNull.exitCode, 0) << toNull.errors.toStdString();
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A small frame: the whole PNG fits the pipe's buffer, read after.
    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("fifo.png")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const int reader = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CliRun toFifo = korvelCli(
        previewArgs(path(QStringLiteral("fifo.png")), {QStringLiteral("--size"), QStringLiteral("160x128")}));
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.errors.toStdString();
    QByteArray got(65536, '\0');
    const ssize_t n = read(reader, got.data(), static_cast<size_t>(got.size()));
    close(reader);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(got.startsWith(kPngSignature));
    ASSERT_EQ(lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const QString dir = path(QStringLiteral("export"));
    QDir().mkpath(dir);
    writeFile(path(QStringLiteral("victim")), "KEEP");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("victim")), QDir(dir).filePath(QStringLiteral("subtitle-00002.png"))));
    // An index that is a link to an endless device is neither read nor kept.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(dir).filePath(QStringLiteral("index.json"))));
    const CliRun exported = korvelCli(exportArgs(dir));
    EXPECT_EQ(exported.exitCode, 0) << exported.errors.toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("victim"))), QByteArray("KEEP"));
    EXPECT_FALSE(QFileInfo(QDir(dir).filePath(QStringLiteral("index.json"))).isSymLink());
    const QFileInfo planted(QDir(dir).filePath(QStringLiteral("subtitle-00002.png")));
    EXPECT_FALSE(planted.isSymLink());
    EXPECT_TRUE(readFile(planted.filePath()).startsWith(kPngSignature));
}

// An old PNG with another name (a hard link) is replaced at its own name
// only: the other name keeps the old picture, and the command says so.
TEST_F(StreamOutputs, AReplacedPngWithOtherNamesIsSaidSo)
{
    const QString dir = path(QStringLiteral("export"));
    const QString shown = path(QStringLiteral("shown.png"));
    struct Case {
        const char* what;
        QString replaced; // the old file with another name
        std::function<QStringList()> args;
    } cases[] = {
        {"export over a previous export", QDir(dir).filePath(QStringLiteral("subtitle-00001.png")),
         [&] {
             previousExport(dir);
             return exportArgs(dir);
         }},
        {"preview over an old picture", shown,
         [&] {
             writeFile(shown, "an old picture");
             return previewArgs(shown);
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList args = c.args();
        const QString other = path(QStringLiteral("other-name"));
        QFile::remove(other);
        ASSERT_EQ(link(QFile::encodeName(c.replaced).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray old = readFile(other);
        const CliRun run = korvelCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.replaced + QStringLiteral(" has 1 other name(s) (hard links)")))
            << run.errors.toStdString();
        EXPECT_EQ(readFile(other), old);
        EXPECT_TRUE(readFile(c.replaced).startsWith(kPngSignature));
        struct stat at {
        }, kept{};
        ASSERT_EQ(stat(QFile::encodeName(c.replaced).constData(), &at), 0);
        ASSERT_EQ(stat(QFile::encodeName(other).constData(), &kept), 0);
        EXPECT_NE(at.st_ino, kept.st_ino); // a new file at the name, not the old one written over
        // Once replaced, the name is the file's only one: nothing to say.
        QFile::remove(other);
        const CliRun again = korvelCli(args);
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_FALSE(again.errors.contains(QStringLiteral("other name(s)"))) << again.errors.toStdString();
    }
}

// A new export replaces the previous one: the PNGs the old index listed and
// the new one does not are gone, other files stay.
TEST_F(StreamOutputs, AnExportReplacesThePreviousOne)
{
    const QString dir = path(QStringLiteral("export"));
    previousExport(dir);
    writeFile(QDir(dir).filePath(QStringLiteral("notes.txt")), "mine");
    writeFile(QDir(dir).filePath(QStringLiteral("subtitle-00009.png")), "not listed");
    const CliRun run = korvelCli(exportArgs(dir, {QStringLiteral("--duration"), QStringLiteral("3")}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.last()[QStringLiteral("delivered")].toInt(), 1);
    std::vector<std::string> names;
    for (const auto& entry : snapshot(dir))
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"index.json", "notes.txt", "subtitle-00001.png", "subtitle-00009.png"}));
}

// SIGINT or SIGTERM during an export: the pass stops, the folder is as it
// was, the exit code tells the signal. The signal is made to wait for the
// program (blocked and pending across exec), which takes it as soon as the
// export listens: no race with the pass.
TEST_F(StreamOutputs, ASignalStopsTheExportAndLeavesTheFolderAsItWas)
{
    const QString dir = path(QStringLiteral("export"));
    const auto before = previousExport(dir);
    const QByteArray program = QFile::encodeName(testpaths::binaryDir() + QStringLiteral("/bin/korvel-cli"));
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo);
        std::vector<QByteArray> words{program};
        for (const QString& a : exportArgs(dir))
            words.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signo);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            signal(signo, SIG_DFL);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            kill(getpid(), signo);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// An export written by several writers at once is the export one writer
// makes, file for file and byte for byte, with every PNG under the name
// the index gives it; and a write that fails stops it the same way: the
// failure told is that of the lowest-numbered PNG that cannot be written,
// and the folder is as it was.
TEST_F(StreamOutputs, SeveralWritersGiveTheExportOfOne)
{
    submedia::MediaStreams ids;
    const QString many = QString::fromStdString(tracktest::manyFile(&ids));
    const auto args = [&](const QString& dir, const QStringList& jobs) {
        return QStringList{QStringLiteral("subtitle"), QStringLiteral("export"),    many,
                           QStringLiteral("--stream"), QString::number(ids.bitmap), QStringLiteral("--output-size"),
                           QStringLiteral("720x576")}
        + jobs + QStringList{dir};
    };
    const QString one = path(QStringLiteral("one"));
    const CliRun single = korvelCli(args(one, {QStringLiteral("--jobs"), QStringLiteral("1")}));
    ASSERT_EQ(single.exitCode, 0) << single.errors.toStdString();
    ASSERT_EQ(single.last()[QStringLiteral("delivered")].toInt(), 48);
    const Snapshot expected = snapshot(one);
    ASSERT_EQ(expected.size(), 49u);

    // Each PNG has the size its index entry gives (the boxes all differ).
    const QJsonArray entries = QJsonDocument::fromJson(readFile(QDir(one).filePath(QStringLiteral("index.json"))))
                                   .object()[QStringLiteral("subtitles")]
                                   .toArray();
    ASSERT_EQ(entries.size(), 48);
    std::vector<qint64> pngSizes;
    for (const QJsonValue& v : entries) {
        const QJsonObject entry = v.toObject();
        const QImage png(QDir(one).filePath(entry[QStringLiteral("file")].toString()));
        EXPECT_EQ(png.width(), entry[QStringLiteral("width")].toInt());
        EXPECT_EQ(png.height(), entry[QStringLiteral("height")].toInt());
        pngSizes.push_back(QFileInfo(QDir(one).filePath(entry[QStringLiteral("file")].toString())).size());
    }

    for (const QStringList& jobs : {QStringList{QStringLiteral("--jobs"), QStringLiteral("4")},
                                    QStringList{QStringLiteral("--jobs"), QStringLiteral("13")}, QStringList{}}) {
        SCOPED_TRACE(jobs.join(QLatin1Char(' ')).toStdString());
        const QString dir = path(QStringLiteral("several"));
        QDir(dir).removeRecursively();
        const CliRun run = korvelCli(args(dir, jobs));
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.last()[QStringLiteral("delivered")].toInt(), 48);
        EXPECT_EQ(snapshot(dir), expected);
    }

    // A size limit between the PNGs' sizes: the first PNG above it fails,
    // whichever writer reaches a later one first.
    const qint64 limit = pngSizes[30] - 1;
    int firstFailing = 0;
    while (pngSizes[static_cast<size_t>(firstFailing)] <= limit)
        ++firstFailing;
    const QString failing = QStringLiteral("subtitle-%1.png").arg(firstFailing + 1, 5, 10, QLatin1Char('0'));
    for (const char* jobs : {"1", "4", "13"}) {
        SCOPED_TRACE(jobs);
        const CliRun run = korvelCli(args(one, {QStringLiteral("--jobs"), QString::fromLatin1(jobs)}), rlim_t(limit));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(QDir(one).filePath(failing)))
            << failing.toStdString() << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("File too large"))) << run.errors.toStdString();
        EXPECT_EQ(snapshot(one), expected);
    }

    for (const char* bad : {"0", "-2", "33", "many"}) {
        const CliRun run = korvelCli(
            args(path(QStringLiteral("refused")), {QStringLiteral("--jobs"), QString::fromLatin1(bad)}));
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("refused")))) << bad;
    }
}

} // namespace

namespace {

// A media path that is no regular file: refused at once, named for what it
// is, never waited on (a FIFO without a writer) or read without end (a
// device), and nothing is written.
TEST_F(StreamOutputs, OddMediaInputsAreRefusedNamingWhatTheyAre)
{
    const QString fifo = path(QStringLiteral("pipe.mkv"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = path(QStringLiteral("zero.mkv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = path(QStringLiteral("folder.mkv"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString media;
        const char* named;
    } inputs[] = {{fifo, "is a FIFO (named pipe)"}, {zero, "is a character device"}, {folder, "is a folder"}};
    for (const auto& in : inputs) {
        const QString out = path(QStringLiteral("out"));
        const QStringList commands[] = {
            {QStringLiteral("subtitle"), QStringLiteral("export"), in.media, QStringLiteral("--stream"), stream,
             QStringLiteral("--output-size"), QStringLiteral("360x288"), out},
            {QStringLiteral("subtitle"), QStringLiteral("preview"), in.media, QStringLiteral("--stream"), stream,
             QStringLiteral("--at"), QStringLiteral("1.5"), out + QStringLiteral(".png")},
            {QStringLiteral("subtitle"), QStringLiteral("show"), in.media, QStringLiteral("--stream"), stream,
             QStringLiteral("1.5")}};
        for (const QStringList& args : commands) {
            SCOPED_TRACE((args[1] + QLatin1Char(' ') + in.media).toStdString());
            const CliRun run = korvelCli(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.errors.contains(in.named)) << run.errors.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out));
            EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".png")));
        }
    }
}

// Copies the files of a folder (no sub-folders) into a new one.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(f.filePath(), QDir(to).filePath(f.fileName())));
}

// Runs korvel-cli with its export's move-in interrupted at the `at`-th move
// from or into `dir` (see move_in_fault.c).
CliRun interruptedRun(const QStringList& args, const QString& dir, const char* mode, int at)
{
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("LD_PRELOAD", MOVE_IN_FAULT_LIBRARY);
    // The preloaded library comes before the sanitizer's run time in a
    // sanitized build.
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    qputenv("MOVE_FAULT_DIR", QFile::encodeName(dir));
    qputenv("MOVE_FAULT_AT", QByteArray::number(at));
    qputenv("MOVE_FAULT_MODE", mode);
    const CliRun run = korvelCli(args);
    for (const char* name : {"LD_PRELOAD", "MOVE_FAULT_DIR", "MOVE_FAULT_AT", "MOVE_FAULT_MODE"})
        qunsetenv(name);
    if (asan.isEmpty())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", asan);
    return run;
}

// A folder the user put under a name the old index lists is not the
// export's: a new export that no longer lists the name leaves it whole.
TEST_F(StreamOutputs, AFolderUnderAnOldNameStays)
{
    const QString dir = path(QStringLiteral("export"));
    previousExport(dir);
    const QString folder = QDir(dir).filePath(QStringLiteral("subtitle-00003.png"));
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(QDir(folder).filePath(QStringLiteral("mine.txt")), "mine");
    const CliRun run = korvelCli(exportArgs(dir, {QStringLiteral("--duration"), QStringLiteral("3")}));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("mine.txt"))), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("subtitle-00002.png"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("subtitle-00001.png"))));
}

// An export over a previous one whose move-in fails at any of its moves
// (a rename error) or is killed there (kill -9, before or after the move):
// the folder holds the old export or the new one, file for file: at once
// after a failure, which names its cause; after a kill, once the next
// export into it has started (here one that then fails), which finishes or
// undoes the move-in. Nothing of either export is left behind.
TEST_F(StreamOutputs, AnInterruptedMoveInLeavesTheOldExportOrTheNew)
{
    submedia::MediaStreams ids;
    const QString many = QString::fromStdString(tracktest::manyFile(&ids));
    const QString dir = path(QStringLiteral("export"));
    const QString saved = path(QStringLiteral("saved"));
    const auto args = [&](const char* size, const char* duration) {
        return QStringList{QStringLiteral("subtitle"), QStringLiteral("export"),     many,
                           QStringLiteral("--stream"), QString::number(ids.bitmap),  QStringLiteral("--output-size"),
                           QString::fromLatin1(size),  QStringLiteral("--duration"), QString::fromLatin1(duration),
                           QStringLiteral("--jobs"),   QStringLiteral("3"),          dir};
    };
    // The old export: 12 PNGs; the new one: 8 of other sizes (4 old PNGs go).
    const QStringList oldArgs = args("360x288", "6"), newArgs = args("720x576", "4");
    ASSERT_EQ(korvelCli(oldArgs).exitCode, 0);
    const Snapshot before = snapshot(dir);
    ASSERT_EQ(before.size(), 13u);
    copyFolder(dir, saved);
    ASSERT_EQ(korvelCli(newArgs).exitCode, 0);
    const Snapshot after = snapshot(dir);
    ASSERT_EQ(after.size(), 9u);
    ASSERT_NE(before, after);
    const auto restore = [&] {
        QDir(dir).removeRecursively();
        copyFolder(saved, dir);
        ASSERT_EQ(snapshot(dir), before);
    };

    int moves = 0;
    std::map<std::string, int> outcomes;
    for (int at = 1; at < 100; ++at) {
        SCOPED_TRACE(at);
        restore();
        const CliRun failed = interruptedRun(newArgs, dir, "fail", at);
        if (failed.exitCode == 0) { // past the last move: nothing was interrupted
            EXPECT_EQ(snapshot(dir), after);
            moves = at - 1;
            break;
        }
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(failed.errors.contains(QStringLiteral("Input/output error"))) << failed.errors.toStdString();
        EXPECT_EQ(snapshot(dir), before);

        for (const char* mode : {"kill", "kill-after"}) {
            SCOPED_TRACE(mode);
            restore();
            EXPECT_EQ(interruptedRun(newArgs, dir, mode, at).exitCode, -1); // killed
            // The next export finishes or undoes the move-in before its own
            // pass, and then fails writing its first PNG.
            const CliRun next = korvelCli(args("360x288", "2"), rlim_t(64));
            EXPECT_EQ(next.exitCode, 1) << next.errors.toStdString();
            const Snapshot found = snapshot(dir);
            EXPECT_TRUE(found == before || found == after) << "neither the old export nor the new one";
            ++outcomes[found == before ? "before" : found == after ? "after" : "neither"];
        }
    }
    // 12 old PNGs and the old index aside, 8 new PNGs and the index in.
    EXPECT_EQ(moves, 13 + 9);
    // Killed before the first move: the old export; after the last: the new.
    EXPECT_GT(outcomes["before"], 0);
    EXPECT_GT(outcomes["after"], 0);
    EXPECT_EQ(outcomes["neither"], 0);
}

} // namespace
