// One use of the burner as a host makes it: the optional simulated machine,
// the Pyrelle object with its signals connected, a Qt event loop that waits
// for the reports, the progress display of a job, and SIGINT/SIGTERM turned
// into a cancelled job.
#ifndef PYRELLE_CLI_BURNER_SESSION_H
#define PYRELLE_CLI_BURNER_SESSION_H

#include "cli.h"
#include "pyrelle.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class QEventLoop;
class QSocketNotifier;
struct EngineControl;

// The options every command takes: the flag --simulate, the value
// --sim-root DIR (keep the simulated machine in DIR).
QStringList sessionFlags();
QStringList sessionValues();
// Their help lines.
std::vector<cli::OptionHelp> sessionHelp();

struct SpeedEntry {
    int speed;
    QString text;
};

// What a job does, for its progress stages.
enum class JobKind { None, Image, Burn, Blank };

class BurnerSession : public QObject {
public:
    explicit BurnerSession(cli::Context& ctx);
    ~BurnerSession() override;

    // Sets up the simulated machine when asked, then init. False (with the
    // failure told) when the simulation cannot be set up; an engine that
    // does not start is a warning here (the command decides). writer is the
    // writer the command means, for the words of a machine in use.
    bool open(int writer = -1);
    // The simulated discs keep what their files hold unless --sim-disc says
    // otherwise (for a command that reads an existing disc).
    void keepDiscs() { keepDiscs_ = true; }
    Pyrelle& burner() { return *burner_; }
    bool engineStarted() const { return engineStarted_; }
    // Why the engine did not start (the burner's own words), when it did not.
    QString engineFailure() const { return engineFailure_; }
    bool simulated() const { return simRoot_ != nullptr || !simRootPath_.isEmpty(); }

    // Runs the event loop until done() holds after a report, an interruption
    // came, or timeoutMs passed (0: no limit). False on timeout.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // Runs the event loop until no report came for quietMs, or maxMs passed:
    // the reports a request causes are shown before the command ends.
    void settle(int quietMs, int maxMs);

    // The job about to start: names its progress stages; totalBytes is the
    // image size (0 unknown).
    void beginJob(JobKind kind, double totalBytes);
    bool verifySeen() const { return verifySeen_; }
    bool writeSeen() const { return writeSeen_; }
    double jobSeconds() const;

    // SIGINT or SIGTERM arrived (its number, 0 none): the job was cancelled
    // through the engine and the command should end with interrupted().
    int interruptedBy() const { return interrupted_; }
    // Tells the interruption (`what` says what was left) and gives 128 + N.
    int interrupted(const QString& what);

    // What the reports said, as last seen on the host's thread.
    QList<dvd_device> drives;
    QList<SpeedEntry> speeds;
    bool speedsSeen = false;
    int accepts = 0;
    int rejects = 0;
    int readyCount = 0;
    bool blankDisc = false;
    unsigned long long mediaBytes = 0;
    int finishedStatus = -1;
    int finishedCount = 0;

    // The writer's drive (its letter and name), or null when index is no
    // engine writer.
    const dvd_device* writer(int index) const;
    // The disc file of a virtual writer ("" outside a simulation).
    QString discPath(const dvd_device& d) const;
    bool trayOpen(const dvd_device& d) const;
    // Checks --writer against the drives; a missing one is refused (false).
    bool requireWriter(int index);

private:
    static void listenToLog(int level, const char* line, void* user);
    void connectSignals();
    void deliver(const std::function<void()>& onHostThread);
    // One JSON line per signal with --json.
    void signalLine(const QString& name, QJsonObject fields);
    void showProgress(int type, int percent);
    void onInterrupt();

    cli::Context& ctx_;
    const EngineControl* engine_ = nullptr;
    std::unique_ptr<cli::TemporaryFolder> simRoot_;
    QString simRootPath_;
    std::unique_ptr<Pyrelle> burner_;
    std::unique_ptr<cli::Progress> bar_;
    std::unique_ptr<QSocketNotifier> interruptNotifier_;
    bool engineStarted_ = false;
    bool keepDiscs_ = false;
    QString engineFailure_;
    std::function<void()> afterReport_;
    QEventLoop* loop_ = nullptr;
    JobKind job_ = JobKind::None;
    QString stage_;
    double totalBytes_ = 0;
    bool verifySeen_ = false;
    bool writeSeen_ = false;
    int interrupted_ = 0;
    QElapsedTimer jobClock_;
};

// The "Done: "/"Failed: " text the engine closes a job with.
bool engineSaysFailed(const QString& message);

// A drive as every command shows it in JSON.
QJsonObject driveJson(const dvd_device& d);

#endif
