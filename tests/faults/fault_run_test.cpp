// Every writing command of both hosts under injected faults: the N-th call
// of write, pwrite, fsync, fdatasync, rename, close, open, openat, mkdir,
// mkdtemp, fstat or read fails with ENOSPC, EIO, EACCES, ENOMEM or EINTR
// (fault_inject.c, preloaded), or the process is killed with SIGKILL at
// that call. After each run the output is the old one or the complete new
// one; a failure exits 1 naming the cause; an interrupted call (EINTR) is
// retried, so the run succeeds; nothing is left behind, and what a killed
// run left is removed by the next run.
#include "test_paths.h"

#include "subtitle_media.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../burn/support/video_ts.h"

namespace {

const char* const kCalls[] = {"write", "pwrite", "fsync", "fdatasync", "rename", "close",
                              "open",  "openat", "mkdir", "mkdtemp",   "fstat",  "read"};
// The calls a kill -9 is made at: where files are written and published.
const char* const kKillCalls[] = {"write", "pwrite", "fsync", "rename", "close", "mkdir", "mkdtemp"};
const int kFailures[] = {ENOSPC, EIO, EACCES, ENOMEM};
// How many of a call's occurrences are tried (spread over them, the first
// and the last included), and how many for a kill.
// Fewer under a sanitizer, whose runs are several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSamples = 4;
constexpr int kKillSamples = 2;
#else
constexpr int kSamples = 10;
constexpr int kKillSamples = 4;
#endif
constexpr int kParallel = 4;

// A folder tree as text: each entry's relative path with its size and
// digest (a folder as "/"), sorted; the empty string for a missing path.
// The slot's own path in a file counts as "SLOT" (a script names the
// temporary folder), and the volume descriptors of an image, which hold
// the time it was made, are not compared.
std::string stateOf(const QString& path, const QString& slot)
{
    const QFileInfo top(path);
    auto digest = [&slot](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::string("(unreadable)");
        QByteArray bytes = f.readAll();
        if (file.endsWith(QStringLiteral(".iso"))) {
            for (int sector : {16, 32, 48, 64, 256, 257, 258, 259})
                if (bytes.size() >= (sector + 1) * 2048)
                    bytes.replace(sector * 2048, 2048, QByteArray(2048, '\0'));
        } else {
            bytes.replace(QFile::encodeName(slot), "SLOT");
        }
        return std::to_string(bytes.size()) + ":"
            + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
    };
    if (!top.exists() && !top.isSymLink())
        return std::string();
    if (!top.isDir())
        return digest(path);
    std::map<std::string, std::string> entries;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString rel = QDir(path).relativeFilePath(f);
        // An export's own staging folder: its leftovers are looked for apart.
        if (rel.startsWith(QStringLiteral(".export-")))
            continue;
        entries[rel.toStdString()] = QFileInfo(f).isDir() ? "/" : digest(f);
    }
    std::string text = "dir";
    for (const auto& e : entries)
        text += "\n" + e.first + " " + e.second;
    return text;
}

// The entries of a folder, but for `except` (names).
QStringList strayEntries(const QString& folder, const QStringList& except)
{
    QStringList stray;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!except.contains(name))
            stray << name;
    return stray;
}

void copyTree(const QString& from, const QString& to)
{
    const QFileInfo fi(from);
    if (!fi.exists())
        return;
    if (!fi.isDir()) {
        QFile::copy(from, to);
        return;
    }
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        copyTree(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

void removePath(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// One writing command: how to run it in a slot (a folder of its own), where
// its output and its leftovers are looked for.
struct Command {
    Command(const char* n, const QString& p, std::function<QStringList(const QString&)> a, const QString& o)
        : name(n), program(p), args(std::move(a)), outputName(o)
    {
    }
    const char* name;
    QString program;
    // The arguments for a slot; outputs are under `slot`, TMPDIR is slot/tmp.
    std::function<QStringList(const QString& slot)> args;
    QString outputName;    // the output, relative to the slot ("tmp/x" for TMPDIR)
    bool oldOutput = true; // an old output is in place before each run
    // Whether what a failed run leaves at the output is checked against the
    // old output (a burn's disc is the drive's, not a file replaced whole).
    bool checkOutput = true;
    // A failure after the new output was put in place, said with these
    // words (a script written whole that cannot be read back for --print).
    QString failedAfterWriting;
    // Whether each failure must name the injected cause, and whether each
    // interrupted call must be retried (see BurnSimulated).
    bool strictCauses = true;
    bool strictRetry = true;
    // Faults at this call may leave a mixed output (see Export).
    QString mixedAt;
    // A call whose faults are not made (see Iso).
    QString notAt;
    // A run killed part-way may leave its output for the next run to
    // finish or undo (see Export): only that next run's output is checked.
    bool nextRunRecovers = false;
};

struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QString errors;
    QString report;
};

class FaultRun {
public:
    FaultRun(const Command& c, const QString& root, const QString& library) : c_(c), root_(root), library_(library) {}

    // The old output of a slot, as the command finds it before each run.
    std::function<void(const QString& output)> makeOld;

    RunResult run(const QString& slot, const QMap<QString, QString>& fault) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), slot + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("LD_PRELOAD"), library_);
        env.insert(QStringLiteral("FAULT_REPORT"), slot + QStringLiteral("/report"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
        for (auto it = fault.begin(); it != fault.end(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(slot);
        QFile::remove(slot + QStringLiteral("/report"));
        p.start(testpaths::binaryDir() + QStringLiteral("/bin/") + c_.program, c_.args(slot));
        RunResult r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.crashed = true;
            r.errors = QStringLiteral("(did not finish)");
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = r.crashed ? -1 : p.exitCode();
        r.errors = QString::fromLocal8Bit(p.readAllStandardError());
        QFile report(slot + QStringLiteral("/report"));
        if (report.open(QIODevice::ReadOnly))
            r.report = QString::fromLocal8Bit(report.readAll());
        return r;
    }

    // Puts a slot in the state before a run: the old output, an empty TMPDIR.
    void reset(const QString& slot) const
    {
        QDir(slot).removeRecursively();
        QDir().mkpath(slot + QStringLiteral("/tmp"));
        if (c_.oldOutput)
            copyTree(root_ + QStringLiteral("/old"), slot + QLatin1Char('/') + c_.outputName);
    }

    // What is left beside the output and in TMPDIR that should not be.
    QStringList leftovers(const QString& slot) const
    {
        const QString output = slot + QLatin1Char('/') + c_.outputName;
        const QString folder = QFileInfo(output).path();
        QStringList stray;
        for (const QString& s :
             strayEntries(folder, {QFileInfo(output).fileName(), QStringLiteral("tmp"), QStringLiteral("report")}))
            stray << QFileInfo(folder).fileName() + QLatin1Char('/') + s;
        if (QFileInfo(output).isDir())
            for (const QString& s :
                 strayEntries(output,
                              QDir(root_ + QStringLiteral("/new"))
                                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                  + QDir(root_ + QStringLiteral("/old"))
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)))
                stray << QFileInfo(output).fileName() + QLatin1Char('/') + s;
        if (QFileInfo(folder).canonicalFilePath() != QFileInfo(slot + QStringLiteral("/tmp")).canonicalFilePath())
            for (const QString& s : strayEntries(slot + QStringLiteral("/tmp"), {}))
                stray << QStringLiteral("tmp/") + s;
        return stray;
    }

    std::string state(const QString& slot) const { return stateOf(slot + QLatin1Char('/') + c_.outputName, slot); }

    const Command& c_;
    QString root_;
    QString library_;
};

struct Trial {
    QString call;
    long at = 0;
    int err = 0; // 0: a kill
};

QString errnoName(int e)
{
    switch (e) {
    case ENOSPC:
        return QStringLiteral("ENOSPC");
    case EIO:
        return QStringLiteral("EIO");
    case EACCES:
        return QStringLiteral("EACCES");
    case ENOMEM:
        return QStringLiteral("ENOMEM");
    case EINTR:
        return QStringLiteral("EINTR");
    default:
        return QString::number(e);
    }
}

// Runs every trial of a command; returns the failures found, and counts.
struct Tally {
    int tried = 0, oldKept = 0, newWritten = 0, retried = 0, killed = 0, notFired = 0;
};

std::vector<std::string> runCommand(const Command& c, const QString& root, const QString& library,
                                    const std::function<void(const QString&)>& prepareOld, Tally* tally)
{
    std::vector<std::string> problems;
    FaultRun fr(c, root, library);

    // The reference: the old output (when there is one) and what a clean run
    // writes over it, with the calls it makes.
    const QString base = root + QStringLiteral("/slot-ref");
    QDir().mkpath(base + QStringLiteral("/tmp"));
    if (c.oldOutput) {
        prepareOld(root + QStringLiteral("/old"));
    }
    fr.reset(base);
    const std::string oldState = fr.state(base);
    const RunResult clean = fr.run(base, {});
    if (clean.exitCode != 0) {
        problems.push_back(std::string(c.name) + ": the clean run failed: " + clean.errors.toStdString());
        return problems;
    }
    const std::string newState = fr.state(base);
    copyTree(base + QLatin1Char('/') + c.outputName, root + QStringLiteral("/new"));
    std::map<QString, long> counts;
    for (const QString& line : clean.report.split(QLatin1Char('\n'))) {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w.size() == 2)
            counts[w[0]] = w[1].toLong();
    }

    std::vector<Trial> trials;
    for (const char* call : kCalls) {
        const long n = c.notAt == QLatin1String(call) ? 0 : counts[QString::fromLatin1(call)];
        std::vector<long> at;
        for (int i = 0; i < kSamples && n > 0; ++i) {
            const long k = kSamples == 1 ? 1 : 1 + (n - 1) * i / (kSamples - 1);
            if (at.empty() || at.back() != k)
                at.push_back(k);
        }
        for (size_t i = 0; i < at.size(); ++i) {
            trials.push_back({QString::fromLatin1(call), at[i], kFailures[(i + std::strlen(call)) % 4]});
            trials.push_back({QString::fromLatin1(call), at[i], EINTR});
        }
    }
    for (const char* call : kKillCalls) {
        const long n = counts[QString::fromLatin1(call)];
        for (int i = 0; i < kKillSamples && n > 0; ++i) {
            const long k = 1 + (n - 1) * (i + 1) / (kKillSamples + 1);
            trials.push_back({QString::fromLatin1(call), k, 0});
        }
    }

    std::mutex lock;
    std::atomic<size_t> next{0};
    auto worker = [&](int index) {
        const QString slot = root + QStringLiteral("/slot-%1").arg(index);
        QDir().mkpath(slot + QStringLiteral("/tmp"));
        for (;;) {
            const size_t i = next++;
            if (i >= trials.size())
                return;
            const Trial& t = trials[i];
            fr.reset(slot);
            QMap<QString, QString> fault{{QStringLiteral("FAULT_CALL"), t.call},
                                         {QStringLiteral("FAULT_AT"), QString::number(t.at)}};
            if (t.err)
                fault.insert(QStringLiteral("FAULT_ERRNO"), QString::number(t.err));
            else
                fault.insert(QStringLiteral("FAULT_KILL"), QStringLiteral("1"));
            const RunResult r = fr.run(slot, fault);
            const std::string what = std::string(c.name) + ", " + t.call.toStdString() + " #" + std::to_string(t.at)
                + " " + (t.err ? errnoName(t.err).toStdString() : std::string("SIGKILL"));
            std::vector<std::string> found;
            const bool fired = r.report.contains(QStringLiteral("fired "));
            const std::string now = fr.state(slot);
            const bool isOld = now == oldState, isNew = now == newState;
            if (!t.err) {
                // Killed: the output is whole (old or new); the next run
                // clears what the killed one left and writes the new one.
                if (c.checkOutput && !isOld && !isNew && t.call != c.mixedAt && !c.nextRunRecovers)
                    found.push_back("killed: the output is neither the old nor the new one");
                if (c.oldOutput && c.checkOutput && !isNew && !c.nextRunRecovers) {
                    // put the old one back first, as a user's file
                    removePath(slot + QLatin1Char('/') + c.outputName);
                    copyTree(root + QStringLiteral("/old"), slot + QLatin1Char('/') + c.outputName);
                }
                const RunResult again = fr.run(slot, {});
                if (again.exitCode != 0)
                    found.push_back("the run after the kill failed: " + again.errors.toStdString());
                else if (c.checkOutput && fr.state(slot) != newState)
                    found.push_back("the run after the kill did not write the new output");
                const QStringList stray = fr.leftovers(slot);
                if (!stray.isEmpty())
                    found.push_back("left after the kill and a new run: "
                                    + stray.join(QStringLiteral(", ")).toStdString());
            } else {
                if (r.crashed)
                    found.push_back("crashed or hung: " + r.errors.right(300).toStdString());
                else if (r.exitCode == 0) {
                    if (c.checkOutput && !isNew)
                        found.push_back("exit 0 but the output is not the new one: " + now.substr(0, 200) + " / "
                                        + newState.substr(0, 200));
                } else if (t.err == EINTR && fired && c.strictRetry) {
                    found.push_back("an interrupted call was not retried: exit " + std::to_string(r.exitCode) + ": "
                                    + r.errors.right(300).toStdString());
                } else if (r.exitCode != 1) {
                    found.push_back("exit " + std::to_string(r.exitCode) + ": " + r.errors.right(300).toStdString());
                } else {
                    const bool afterWriting = isNew && !c.failedAfterWriting.isEmpty()
                        && r.errors.contains(c.failedAfterWriting);
                    if (c.checkOutput && !isOld && !afterWriting && t.call != c.mixedAt)
                        found.push_back(std::string("failed but the output is ")
                                        + (isNew ? "the new one" : "neither old nor new"));
                    const QString cause = QString::fromLocal8Bit(std::strerror(t.err));
                    if (c.strictCauses && !r.errors.contains(cause, Qt::CaseInsensitive))
                        found.push_back("failed without naming the cause (" + cause.toStdString()
                                        + "): " + r.errors.right(300).toStdString());
                }
                const QStringList stray = fr.leftovers(slot);
                if (!stray.isEmpty())
                    found.push_back("left behind: " + stray.join(QStringLiteral(", ")).toStdString());
            }
            std::lock_guard<std::mutex> guard(lock);
            ++tally->tried;
            if (!fired)
                ++tally->notFired;
            else if (!t.err)
                ++tally->killed;
            else if (r.exitCode == 0 && t.err == EINTR)
                ++tally->retried;
            else if (r.exitCode == 0)
                ++tally->newWritten;
            else
                ++tally->oldKept;
            for (const std::string& f : found)
                problems.push_back(what + ": " + f);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kParallel; ++i)
        threads.emplace_back(worker, i);
    for (auto& t : threads)
        t.join();
    return problems;
}

class FaultInjection : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work_ = new QTemporaryDir();
        const QString in = work_->filePath(QStringLiteral("in"));
        QDir().mkpath(in);
        // A bitmap subtitle stream: three DVD subtitles over four seconds.
        submedia::MediaPlan plan;
        plan.cues = {{500, 1400, {{100, 400, 300, 60}}, false},
                     {1600, 2400, {{120, 420, 200, 40}}, false},
                     {2600, 3600, {{80, 380, 320, 80}}, false}};
        submedia::MediaStreams ids;
        std::string why;
        media_ = in + QStringLiteral("/film.mkv");
        mediaOk_ = submedia::writeMedia(media_.toStdString(), plan, &ids, &why);
        stream_ = ids.bitmap;
        dvdOk_ = makeVideoTs(in + QStringLiteral("/dvd"));
    }
    static void TearDownTestSuite()
    {
        delete work_;
        work_ = nullptr;
    }

    void runAll(const Command& c, const std::function<void(const QString&)>& prepareOld)
    {
        const QString library = QStringLiteral(FAULT_INJECT_LIBRARY);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        Tally tally;
        const std::vector<std::string> problems = runCommand(c, root.path(), library, prepareOld, &tally);
        std::printf("%s: %d faults tried: %d failed (exit 1%s), %d wrote the new output all the same, "
                    "%d interrupted calls retried, %d killed (%scleaned by the next run), %d not reached\n",
                    c.name, tally.tried, tally.oldKept,
                    !c.checkOutput ? ", the cause named, nothing left behind"
                                   : ", the old output kept, the cause named",
                    tally.newWritten, tally.retried, tally.killed,
                    !c.checkOutput          ? ""
                        : c.nextRunRecovers ? "finished or undone, "
                                            : "old or new output, ",
                    tally.notFired);
        for (size_t i = 0; i < problems.size() && i < 25; ++i)
            ADD_FAILURE() << problems[i];
        EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
    }

    static QTemporaryDir* work_;
    static QString media_;
    static int stream_;
    static bool mediaOk_;
    static bool dvdOk_;
};

QTemporaryDir* FaultInjection::work_ = nullptr;
QString FaultInjection::media_;
int FaultInjection::stream_ = -1;
bool FaultInjection::mediaOk_ = false;
bool FaultInjection::dvdOk_ = false;

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

TEST_F(FaultInjection, ToSrt)
{
    const QString srt = testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
    Command c{
        "to-srt", QStringLiteral("korvel-cli"),
        [srt](const QString&) {
            return QStringList{QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, QStringLiteral("out.srt")};
        },
        QStringLiteral("out.srt")};
    runAll(c, [](const QString& old) { writeText(old, "1\n00:00:00,000 --> 00:00:01,000\nthe old one\n\n"); });
}

TEST_F(FaultInjection, Export)
{
    ASSERT_TRUE(mediaOk_);
    const QString media = media_;
    const QString stream = QString::number(stream_);
    Command c{"export", QStringLiteral("korvel-cli"),
              [media, stream](const QString&) {
                  return QStringList{QStringLiteral("subtitle"),
                                     QStringLiteral("export"),
                                     media,
                                     QStringLiteral("--stream"),
                                     stream,
                                     QStringLiteral("--output-size"),
                                     QStringLiteral("360x288"),
                                     QStringLiteral("--jobs"),
                                     QStringLiteral("1"),
                                     QStringLiteral("out")};
              },
              QStringLiteral("out")};
    // An export killed in its move-in leaves a journal; the next export
    // finishes or undoes that move-in before it starts.
    c.nextRunRecovers = true;
    // The old export: the first subtitle only, at another size.
    runAll(c, [media, stream](const QString& old) {
        QProcess p;
        p.start(testpaths::binaryDir() + QStringLiteral("/bin/korvel-cli"),
                {QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"), stream,
                 QStringLiteral("--output-size"), QStringLiteral("720x576"), QStringLiteral("--duration"),
                 QStringLiteral("1.5"), old});
        p.waitForFinished(60000);
    });
}

TEST_F(FaultInjection, Preview)
{
    ASSERT_TRUE(mediaOk_);
    const QString media = media_;
    const QString stream = QString::number(stream_);
    Command c{"preview", QStringLiteral("korvel-cli"),
              [media, stream](const QString&) {
                  return QStringList{QStringLiteral("subtitle"),
                                     QStringLiteral("preview"),
                                     media,
                                     QStringLiteral("--stream"),
                                     stream,
                                     QStringLiteral("--at"),
                                     QStringLiteral("1.0"),
                                     QStringLiteral("out.png")};
              },
              QStringLiteral("out.png")};
    runAll(c, [](const QString& old) { writeText(old, "the old picture"); });
}

TEST_F(FaultInjection, Avs)
{
    ASSERT_TRUE(mediaOk_);
    const QString media = media_;
    // The script is always at one name in TMPDIR; --print reads it back.
    Command c{"avs", QStringLiteral("korvel-cli"),
              [media](const QString&) {
                  return QStringList{QStringLiteral("avs"), media, QStringLiteral("--print")};
              },
              QStringLiteral("tmp/qetemp.avs")};
    c.oldOutput = false; // a failed script is removed, never kept: no old one to compare
    c.failedAfterWriting = QStringLiteral("was written but cannot be read back");
    runAll(c, [](const QString&) {});
}

TEST_F(FaultInjection, Iso)
{
    if (!dvdOk_)
        GTEST_SKIP() << "ffmpeg and dvdauthor could not make a DVD-Video folder";
    const QString dvd = work_->filePath(QStringLiteral("in/dvd"));
    Command c{"iso", QStringLiteral("pyrelle-cli"),
              [dvd](const QString&) {
                  return QStringList{QStringLiteral("iso"), dvd, QStringLiteral("out.iso")};
              },
              QStringLiteral("out.iso")};
    runAll(c, [](const QString& old) { writeText(old, QByteArray(4096, 'o')); });
}

TEST_F(FaultInjection, BurnSimulated)
{
    if (!dvdOk_)
        GTEST_SKIP() << "ffmpeg and dvdauthor could not make a DVD-Video folder";
    const QString dvd = work_->filePath(QStringLiteral("in/dvd"));
    // The machine is a temporary one in TMPDIR: nothing of it may stay.
    Command c{"burn --simulate", QStringLiteral("pyrelle-cli"),
              [dvd](const QString&) {
                  return QStringList{QStringLiteral("burn"), dvd, QStringLiteral("--writer"), QStringLiteral("1"),
                                     QStringLiteral("--simulate")};
              },
              QStringLiteral("tmp/none")};
    c.oldOutput = false;
    c.checkOutput = false;
    // The burning library's own writes and opens of the disc are not
    // retried when a signal interrupts them (the burn then fails, naming
    // the interruption): an interrupted call may end the burn here.
    c.strictRetry = qEnvironmentVariableIsSet("FAULT_STRICT_BURN");
    runAll(c, [](const QString&) {});
}

} // namespace
