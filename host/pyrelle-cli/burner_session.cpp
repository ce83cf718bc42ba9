#include "file_name.h"
#include "burner_session.h"

#include "engine_control.h"
#include "hwe_sim.h"

#include "atomic_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

QStringList sessionFlags()
{
    return {QStringLiteral("simulate")};
}

QStringList sessionValues()
{
    return {QStringLiteral("sim-root"), QStringLiteral("sim-disc")};
}

std::vector<cli::OptionHelp> sessionHelp()
{
    return {{QStringLiteral("--simulate"),
             QStringLiteral("runs on two virtual writers whose discs are files "
                            "(D: a blank DVD-RW, E: a blank DVD-R)")},
            {QStringLiteral("--sim-root DIR"),
             QStringLiteral("keeps the simulated machine in DIR (disc files in "
                            "DIR/discs); needs --simulate")},
            {QStringLiteral("--sim-disc [KIND:]STATE"),
             QStringLiteral("the discs the simulated writers start with: STATE blank (the default; verify keeps "
                            "the discs: closed), appendable, closed, unusable or small (a blank disc of 2 MB); KIND "
                            "dvd-r, dvd-rw or dvd+rw for both writers (else D: DVD-RW, E: DVD-R); a disc that is "
                            "not blank keeps what its file in DIR/discs holds")}};
}

namespace {

// SIGINT/SIGTERM: the first is handed to the event loop through a pipe (the
// job is cancelled there); a second one exits at once.
int interruptPipe[2] = {-1, -1};
// volatile sig_atomic_t is the type the language lets a signal handler store to while ordinary
// code reads the value.
volatile sig_atomic_t signalsSeen = 0;
// Set by the first signal alone; the exit status is formed from it as 128 + N, so SIGINT (2) gives
// 130 and SIGTERM (15) gives 143.
volatile sig_atomic_t firstSignal = 0;

// How long an interrupted job may take to stop before the program leaves.
constexpr int kEngineStopSeconds = 5;

// Runs in signal context, so the first signal does no more than note its number and write one
// byte; the cancelling itself needs Qt and happens in onInterrupt(). The post-increment compares
// the old count, so the first signal sees 0 and the second sees 1.
void onSignal(int sig)
{
    if (signalsSeen++ > 0) {
        removeAllPendingFiles();
        _exit(128 + sig);
    }
    firstSignal = sig;
    // write() may change errno, and the interrupted code could be just about to read its own
    // value.
    const int saved = errno;
    const char byte = 1;
    if (::write(interruptPipe[1], &byte, 1) < 0) {
        // Nothing to do: the pipe is never full with one byte.
    }
    errno = saved;
}

// A temporary machine's files and folders, for a second signal's clean-up
// (a signal handler cannot walk a folder tree): the files first, then the
// folders from the deepest up, the machine's folder last. What the engine
// makes in it during a job is on the engine's own list.
void rememberMachineFolder(const QString& root)
{
    QStringList files, folders;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        (info.isDir() && !info.isSymLink() ? folders : files) << path;
    }
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    folders << root;
    for (const QString& f : files)
        fileout::rememberPending(filename::encode(f).toStdString(), false);
    for (const QString& f : folders)
        fileout::rememberPending(filename::encode(f).toStdString(), true);
}

// Without the pipe (no descriptors left) the signals keep their default.
void installInterruptHandlers()
{
    // The pipe and the handlers belong to the process, so a further session finds them in place
    // and keeps them.
    if (interruptPipe[0] >= 0)
        return;
    // Non-blocking on both ends: the handler must not hang in write(), and the draining loop in
    // onInterrupt() ends when read() finds the pipe empty. Close-on-exec keeps the descriptors out
    // of programs started from here.
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The braces zero sa_flags, so SA_RESTART is not set and a blocking system call may return
    // with EINTR after a signal.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QString signalName(int sig)
{
    return sig == SIGINT ? QStringLiteral("SIGINT")
        : sig == SIGTERM ? QStringLiteral("SIGTERM")
                         : QStringLiteral("signal %1").arg(sig);
}

// The simulated machine: two virtual writers, each with a blank disc. A
// root that another process holds is refused before anything in it is
// touched (busy is then set): its discs may be in the middle of a burn.
// The discs the simulated writers start with (--sim-disc [KIND:]STATE).
struct SimDisc {
    int kind = -1; // -1: D: rewritable, E: write-once
    QString kindName;
    QByteArray modelName;
    int state = HWESIM_STATE_BLANK;
    uint32_t blocks = HWESIM_DVD5_BLOCKS;
};

SimDisc simDiscOption(const cli::Context& ctx, bool keepByDefault)
{
    SimDisc disc;
    if (!ctx.args.has(QStringLiteral("sim-disc"))) {
        if (keepByDefault)
            disc.state = HWESIM_STATE_CLOSED;
        return disc;
    }
    const QString text = ctx.args.value(QStringLiteral("sim-disc")).trimmed().toLower();
    const QString usage = QStringLiteral("--sim-disc wants [KIND:]STATE: KIND dvd-r, dvd-rw or dvd+rw, STATE blank, "
                                         "appendable, closed, unusable or small; not \"%1\"")
                              .arg(text);
    QString state = text;
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString kind = text.left(colon);
        state = text.mid(colon + 1);
        if (kind == QLatin1String("dvd-r"))
            disc.kind = HWESIM_DISC_WRITE_ONCE;
        else if (kind == QLatin1String("dvd-rw") || kind == QLatin1String("dvd+rw"))
            disc.kind = HWESIM_DISC_REWRITABLE;
        else
            throw cli::UsageError(usage);
        disc.kindName = kind;
        disc.modelName = QStringLiteral("VIRTUAL %1").arg(kind.toUpper()).toLatin1();
    }
    if (state == QLatin1String("blank"))
        disc.state = HWESIM_STATE_BLANK;
    else if (state == QLatin1String("appendable"))
        disc.state = HWESIM_STATE_APPENDABLE;
    else if (state == QLatin1String("closed"))
        disc.state = HWESIM_STATE_CLOSED;
    else if (state == QLatin1String("unusable"))
        disc.state = HWESIM_STATE_UNUSABLE;
    else if (state == QLatin1String("small"))
        disc.blocks = 1024; // 2 MB
    else
        throw cli::UsageError(usage);
    return disc;
}

bool buildSimulatedMachine(const EngineControl& engine, const QString& root, const SimDisc& disc, QString& why,
                           bool& busy)
{
    busy = false;
    const QByteArray r = filename::encode(root);
    errno = 0;
    if (engine.setRoot(r.constData()) != 0) {
        const int error = errno;
        const int user = engine.getRootUser ? engine.getRootUser(r.constData()) : -1;
        if (error == EBUSY || user > 0) {
            busy = true;
            why = user > 0 ? QStringLiteral("the simulated machine in %1 is held by process %2").arg(root).arg(user)
                           : QStringLiteral("the simulated machine in %1 is held by another process").arg(root);
        } else {
            why = QStringLiteral("cannot set up the simulated machine in %1: %2")
                      .arg(root,
                           error ? QString::fromLocal8Bit(std::strerror(error))
                                 : QStringLiteral("the engine refused the folder"));
        }
        return false;
    }
    errno = 0;
    const int kindD = disc.kind >= 0 ? disc.kind : HWESIM_DISC_REWRITABLE;
    const int kindE = disc.kind >= 0 ? disc.kind : HWESIM_DISC_WRITE_ONCE;
    // The writers are named after their discs' kind.
    const QByteArray modelD = disc.kindName.isEmpty() ? QByteArray("VIRTUAL DVD-RW") : disc.modelName;
    const QByteArray modelE = disc.kindName.isEmpty() ? QByteArray("VIRTUAL DVD-R") : disc.modelName;
    if (engine.addWriter(0, "PYRELLE", modelD.constData()) != 0
        || engine.insertDisc(0, kindD, disc.state, disc.blocks) != 0
        || engine.addWriter(1, "PYRELLE", modelE.constData()) != 0
        || engine.insertDisc(1, kindE, disc.state, disc.blocks) != 0) {
        const int error = errno;
        why = QStringLiteral("cannot add the virtual writers in %1: %2")
                  .arg(root,
                       error ? QString::fromLocal8Bit(std::strerror(error))
                             : QStringLiteral("the engine refused them"));
        return false;
    }
    return true;
}

} // namespace

// JSON numbers are doubles here, which hold sizes exactly up to 2^53 bytes. A drive with a
// negative index is no engine writer and gets null as its writer.
QJsonObject driveJson(const dvd_device& d)
{
    return QJsonObject{{QStringLiteral("drive"), QString::fromStdString(d.drive)},
                       {QStringLiteral("name"), QString::fromStdString(d.name)},
                       {QStringLiteral("mediaSize"), static_cast<double>(d.size)},
                       {QStringLiteral("writer"), d.index >= 0 ? QJsonValue(d.index) : QJsonValue()}};
}

bool engineSaysFailed(const QString& message)
{
    return message.startsWith(QStringLiteral(HWE_JOB_FAILED_PREFIX));
}

// What the engine leaves out of an image is said at the default verbosity
// (the burner logs the engine's words at level 1, shown only with -v): the
// line is handed to the host's thread, where it is shown as a warning.
void BurnerSession::listenToLog(int level, const char* line, void* user)
{
    static const char kLeftOut[] = "VSO log. Left out of the image";
    if (level != 1 || !line || std::strncmp(line, kLeftOut, sizeof kLeftOut - 1) != 0)
        return;
    auto* self = static_cast<BurnerSession*>(user);
    const QString text = QString::fromUtf8(line + std::strlen("VSO log. "));
    QMetaObject::invokeMethod(
        self,
        [self, text] {
            if (self->ctx_.out.verbosity != cli::Verbosity::Verbose)
                self->ctx_.out.warning(QStringLiteral("%1: %2").arg(cli::programName(), text));
        },
        Qt::QueuedConnection);
}

BurnerSession::BurnerSession(cli::Context& ctx) : ctx_(ctx)
{
    cli::setLogListener(&BurnerSession::listenToLog, this);
}

BurnerSession::~BurnerSession()
{
    cli::setLogListener(nullptr, nullptr);
    if (burner_)
        burner_->release();
    burner_.reset();
    bar_.reset();
    if (simulated() && engine_)
        engine_->reset();
}

bool BurnerSession::open(int writer)
{
    installInterruptHandlers();
    if (interruptPipe[0] >= 0 && !interruptNotifier_) {
        interruptNotifier_ = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
        connect(interruptNotifier_.get(), &QSocketNotifier::activated, this, [this] { onInterrupt(); });
    }

    if (ctx_.args.flag(QStringLiteral("simulate"))) {
        QString error;
        engine_ = engineControl(&error);
        if (!engine_) {
            ctx_.out.fail(QStringLiteral("the simulated machine needs the burning engine"), error);
            return false;
        }
        QString root = ctx_.args.value(QStringLiteral("sim-root"));
        if (root.isEmpty()) {
            QString why;
            simRoot_ = cli::makeTemporaryFolder(&why);
            if (!simRoot_) {
                ctx_.out.fail(QStringLiteral("cannot make a temporary folder"), why);
                return false;
            }
            root = simRoot_->path();
        } else {
            // By the name's bytes: a name need not be UTF-8.
            filename::makeFolders(root);
            simRootPath_ = root = filename::absolute(root);
        }
        QString why;
        bool busy = false;
        const SimDisc disc = simDiscOption(ctx_, keepDiscs_);
        if (!buildSimulatedMachine(*engine_, root, disc, why, busy)) {
            if (busy)
                ctx_.out.fail(cli::ErrorKind::Busy,
                              writer >= 0 ? QStringLiteral("writer %1 is in use by another job").arg(writer)
                                          : QStringLiteral("the simulated machine is in use by another job"),
                              why);
            else
                ctx_.out.fail(why);
            // Nothing of this run is in a machine it could not set up.
            engine_->reset();
            engine_ = nullptr;
            return false;
        }
        if (simRoot_)
            rememberMachineFolder(simRoot_->path());
    } else if (ctx_.args.has(QStringLiteral("sim-root"))) {
        throw cli::UsageError(QStringLiteral("--sim-root needs --simulate"));
    } else if (ctx_.args.has(QStringLiteral("sim-disc"))) {
        throw cli::UsageError(QStringLiteral("--sim-disc needs --simulate"));
    }

    burner_ = std::make_unique<Pyrelle>();
    connectSignals();
    cli::clearCause();
    engineStarted_ = burner_->init();
    if (!engineStarted_) {
        engineFailure_ = cli::takeCause();
        if (engineFailure_.isEmpty())
            engineFailure_ = QStringLiteral("the burner did not say why");
    }
    QCoreApplication::processEvents();
    return true;
}

void BurnerSession::onInterrupt()
{
    char buffer[16];
    while (::read(interruptPipe[0], buffer, sizeof buffer) > 0) {}
    if (interrupted_)
        return;
    interrupted_ = firstSignal ? static_cast<int>(firstSignal) : SIGINT;
    ctx_.out.error(QStringLiteral("%1: %2: cancelling the job (again to quit at once)")
                       .arg(cli::programName(), signalName(interrupted_)));
    // An engine that does not stop does not hold the program: it exits
    // anyway after a while, with what it can clean up.
    const int sig = interrupted_;
    const QString folder = simRoot_ ? simRoot_->path() : QString();
    const QString left = (job_ == JobKind::Burn && writeSeen_) || job_ == JobKind::Blank
        ? QStringLiteral("the disc in the writer is left not blank")
        : QString();
    // The words are made here: the watchdog touches nothing the program's
    // own thread may still be using.
    const QString message = QStringLiteral("interrupted by %1").arg(signalName(sig));
    const QString cause = QStringLiteral("the engine did not stop within %1 s%2")
                              .arg(kEngineStopSeconds)
                              .arg(left.isEmpty() ? QString() : QStringLiteral("; ") + left);
    const QByteArray text = QStringLiteral("%1: %2: %3\n").arg(cli::programName(), message, cause).toLocal8Bit();
    const QByteArray json = ctx_.out.json
        ? (cli::toJsonLine(QJsonObject{{QStringLiteral("error"),
                                        QJsonObject{{QStringLiteral("message"), message},
                                                    {QStringLiteral("cause"), cause},
                                                    {QStringLiteral("kind"), QStringLiteral("interrupted")}}}})
           + QLatin1Char('\n'))
              .toUtf8()
        : QByteArray();
    // Without a thread for it (no memory, no threads left) the program
    // still cancels the job; it then waits for the engine as long as it
    // takes.
    try {
        std::thread([sig, folder, text, json] {
            std::this_thread::sleep_for(std::chrono::seconds(kEngineStopSeconds));
            removeAllPendingFiles();
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
            if (::write(STDERR_FILENO, text.constData(), static_cast<size_t>(text.size())) < 0
                || (!json.isEmpty()
                    && ::write(STDOUT_FILENO, json.constData(), static_cast<size_t>(json.size())) < 0)) {
                // Leaving anyway.
            }
            _exit(128 + sig);
        }).detach();
    } catch (...) {
    }
    if (bar_)
        bar_->finish();
    // Releasing the burner frees the engine, which stops its job (and
    // removes the job's own temporary files) before it returns.
    if (burner_)
        burner_->release();
    if (loop_)
        loop_->quit();
}

int BurnerSession::interrupted(const QString& what)
{
    return ctx_.out.fail(QStringLiteral("interrupted by %1").arg(signalName(interrupted_)), what, 128 + interrupted_);
}

void BurnerSession::deliver(const std::function<void()>& onHostThread)
{
    // Reports come on the engine's thread or, inside init and setWriter, on
    // this one; either way they are handled here in order of arrival.
    QMetaObject::invokeMethod(
        this,
        [this, onHostThread] {
            if (interrupted_)
                return;
            onHostThread();
            if (afterReport_)
                afterReport_();
        },
        Qt::QueuedConnection);
}

void BurnerSession::signalLine(const QString& name, QJsonObject fields)
{
    if (!ctx_.out.json)
        return;
    // {"event": {"signal": NAME, ...}}: marked apart from the result, which
    // comes last, and holding none of its keys at the top.
    fields.insert(QStringLiteral("signal"), name);
    ctx_.out.result(QJsonObject{{QStringLiteral("event"), fields}}, QString());
}

// Call it before the job starts, so its first report finds the right kind and a fresh bar.
// finishedCount and finishedStatus are not reset and carry over from the previous job.
void BurnerSession::beginJob(JobKind kind, double totalBytes)
{
    job_ = kind;
    totalBytes_ = totalBytes;
    verifySeen_ = writeSeen_ = false;
    stage_.clear();
    bar_.reset();
    jobClock_.start();
}

// Gives 0 until beginJob() has started the clock.
double BurnerSession::jobSeconds() const
{
    return jobClock_.isValid() ? static_cast<double>(jobClock_.elapsed()) / 1000.0 : 0.0;
}

// The engine's burn progress runs 0-45 % while the image is built and 45-100 %
// while it is written (an image job builds only); its final progress is the
// closing of the disc (0-50 %) and the read-back (50-100 %) in a burn, the
// image's check in an image job. Each stage is shown 0-100 % on its own.
void BurnerSession::showProgress(int type, int percent)
{
    QString stage;
    double p = percent;
    if (type == PROGRESS_BURN && job_ == JobKind::Burn) {
        if (percent < 45) {
            stage = QStringLiteral("image");
            p = percent * 100.0 / 45.0;
        } else {
            stage = QStringLiteral("write");
            p = (percent - 45) * 100.0 / 55.0;
            writeSeen_ = true;
        }
    } else if (type == PROGRESS_BURN) {
        stage = QStringLiteral("image");
    } else if (type == PROGRESS_FINAL && job_ == JobKind::Burn && percent < 50) {
        // Closing the disc is a stage of its own, with no bytes: the
        // read-back then counts from 0.
        stage = QStringLiteral("close");
        p = percent * 2.0;
    } else if (type == PROGRESS_FINAL) {
        stage = QStringLiteral("verify");
        if (job_ == JobKind::Burn)
            p = (percent - 50) * 2.0;
        verifySeen_ = true;
    } else {
        stage = QStringLiteral("blank");
    }
    if (!bar_)
        bar_ = std::make_unique<cli::Progress>(ctx_.out, stage);
    // A stage the engine leaves is complete: shown at 100 % before the next.
    if (!stage_.isEmpty() && stage != stage_)
        bar_->update(100);
    stage_ = stage;
    bar_->setStage(stage);
    if (stage == QLatin1String("blank") || stage == QLatin1String("close"))
        bar_->setTotal(0, QString());
    else
        bar_->setTotal(totalBytes_, QStringLiteral("bytes"), stage == QLatin1String("write"));
    bar_->update(p);
}

void BurnerSession::connectSignals()
{
    Pyrelle* p = burner_.get();
    const auto direct = Qt::DirectConnection;
    // The slots run where the signal is emitted and copy what the pointers
    // show while the burner still holds the list.
    connect(
        p, &Pyrelle::deviceChanged, this,
        [this](const QList<dvd_device>* list, int reason, QString c) {
            const QList<dvd_device> copy = *list;
            deliver([this, copy, reason, c] {
                drives = copy;
                // The drives themselves are the result's (drives), not repeated.
                signalLine(QStringLiteral("deviceChanged"),
                           {{QStringLiteral("reason"), reason}, {QStringLiteral("drive"), c}});
            });
        },
        direct);
    connect(
        p, &Pyrelle::writeSpeed, this,
        [this](const QList<SpeedData*>* list) {
            QList<SpeedEntry> copy;
            for (const SpeedData* s : *list)
                copy.append({s->speed, QString::fromStdString(s->text)});
            deliver([this, copy] {
                speeds = copy;
                speedsSeen = true;
                QJsonArray array;
                for (const SpeedEntry& s : copy)
                    array.append(
                        QJsonObject{{QStringLiteral("speed"), s.speed}, {QStringLiteral("speedName"), s.text}});
                signalLine(QStringLiteral("writeSpeed"), {{QStringLiteral("speeds"), array}});
            });
        },
        direct);
    connect(
        p, &Pyrelle::acceptDisc, this,
        [this] {
            deliver([this] {
                ++accepts;
                signalLine(QStringLiteral("acceptDisc"), {});
            });
        },
        direct);
    // The engine's argument is false for a rejected disc: the event alone
    // says it.
    connect(
        p, &Pyrelle::rejectDisc, this,
        [this](bool) {
            deliver([this] {
                ++rejects;
                signalLine(QStringLiteral("rejectDisc"), {});
            });
        },
        direct);
    connect(
        p, &Pyrelle::mediaSize, this,
        [this](unsigned long long bytes) {
            deliver([this, bytes] {
                mediaBytes = bytes;
                signalLine(QStringLiteral("mediaSize"), {{QStringLiteral("mediaSize"), static_cast<double>(bytes)}});
            });
        },
        direct);
    connect(
        p, &Pyrelle::readyToWrite, this,
        [this](bool isBlank) {
            deliver([this, isBlank] {
                ++readyCount;
                blankDisc = isBlank;
                signalLine(QStringLiteral("readyToWrite"), {{QStringLiteral("blank"), isBlank}});
            });
        },
        direct);
    connect(
        p, &Pyrelle::progressChanged, this,
        [this](int type, int percent) { deliver([this, type, percent] { showProgress(type, percent); }); }, direct);
    connect(
        p, &Pyrelle::finished, this,
        [this](int status) {
            deliver([this, status] {
                if (bar_)
                    bar_->finish();
                finishedStatus = status;
                ++finishedCount;
                signalLine(QStringLiteral("finished"), {{QStringLiteral("status"), status}});
            });
        },
        direct);
}

// An interruption also gives true, so the caller has to look at interruptedBy() before it takes
// the condition as met.
bool BurnerSession::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Handles what is already queued; when that meets the condition no loop is started. Without
    // this check a report that came earlier could leave the loop waiting for one that does not
    // follow.
    QCoreApplication::processEvents();
    if (done() || interrupted_)
        return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // With 0 the timer is not started, and the loop ends through a report or an interruption.
    if (timeoutMs > 0)
        timer.start(timeoutMs);
    // Holds references to this call's locals, which is why it is cleared before the function
    // returns.
    afterReport_ = [&] {
        if (done())
            loop.quit();
    };
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    afterReport_ = nullptr;
    return !timedOut;
}

// Each report starts the quiet timer afresh, while the limit runs on. With 200 and 1000, reports
// every 150 ms keep the loop going until the limit ends it at 1000 ms.
void BurnerSession::settle(int quietMs, int maxMs)
{
    if (interrupted_)
        return;
    QEventLoop loop;
    QTimer quiet;
    QTimer limit;
    quiet.setSingleShot(true);
    limit.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    afterReport_ = [&] { quiet.start(quietMs); };
    quiet.start(quietMs);
    limit.start(maxMs);
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    afterReport_ = nullptr;
}

// The pointer leads into `drives`, which the next deviceChanged report replaces, so do not keep it
// across a wait. A negative index finds nothing, even though drives that are no writers carry one.
const dvd_device* BurnerSession::writer(int index) const
{
    for (const dvd_device& d : drives)
        if (d.index == index && index >= 0)
            return &d;
    return nullptr;
}

bool BurnerSession::requireWriter(int index)
{
    if (writer(index))
        return true;
    if (!engineStarted_)
        ctx_.out.fail(QStringLiteral("there is no writer %1: the burning engine did not start").arg(index),
                      engineFailure_);
    else {
        // The drives that could not be read say why (the burner's level-2
        // lines); else the writer is just not there.
        const QString cause = cli::takeCause();
        ctx_.out.fail(QStringLiteral("there is no writer %1").arg(index),
                      cause.isEmpty() ? QStringLiteral("pyrelle-cli drives lists the writers")
                                      : QStringLiteral("the drives could not be read: %1").arg(cause));
    }
    return false;
}

QString BurnerSession::discPath(const dvd_device& d) const
{
    if (!simulated() || !engine_ || d.drive.size() != 1)
        return {};
    char path[4096];
    if (engine_->getDiscPath(d.drive[0] - 'D', path, sizeof path) != 0)
        return {};
    return filename::decode(path);
}

bool BurnerSession::trayOpen(const dvd_device& d) const
{
    // Exactly 1 counts as open; another answer, like a drive outside a simulation, gives false.
    return simulated() && engine_ && d.drive.size() == 1 && engine_->getTrayOpen(d.drive[0] - 'D') == 1;
}
