// One use of the burner as a host makes it: the optional simulated machine,
// the Pyrelle object with its signals connected, a Qt event loop that waits
// for the reports, and the log lines routed to standard error.
#ifndef PYRELLE_CLI_BURNER_SESSION_H
#define PYRELLE_CLI_BURNER_SESSION_H

#include "cli.h"
#include "pyrelle.h"

#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The options every command takes: the flags --simulate and --verbose, the
// value --sim-root DIR (keep the simulated machine in DIR).
QStringList sessionFlags();
QStringList sessionValues();

struct SpeedEntry {
    int speed;
    QString text;
};

class BurnerSession : public QObject {
public:
    explicit BurnerSession(cli::Context& ctx);
    ~BurnerSession() override;

    // Sets up the simulated machine when asked, then init. False (with the
    // message shown) when the simulation cannot be set up; an engine that
    // does not start is told on standard error and is not a failure here.
    bool open();
    Pyrelle& burner() { return *burner_; }
    bool engineStarted() const { return engineStarted_; }
    bool simulated() const { return simRoot_ != nullptr || !simRootPath_.isEmpty(); }

    // Runs the event loop until done() holds after a report, or timeoutMs
    // passed (0: no limit). False on timeout.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // Runs the event loop until no report came for quietMs, or maxMs passed:
    // the reports a request causes are shown before the command ends.
    void settle(int quietMs, int maxMs);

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
    // Checks --writer against the drives; a missing one is refused (false).
    bool requireWriter(int index);

private:
    void connectSignals();
    void deliver(const std::function<void()>& onHostThread);
    // One JSON line per signal with --json.
    void signalLine(const QString& name, QJsonObject fields);

    cli::Context& ctx_;
    std::unique_ptr<QTemporaryDir> simRoot_;
    QString simRootPath_;
    std::unique_ptr<Pyrelle> burner_;
    std::unique_ptr<cli::Progress> bar_;
    bool engineStarted_ = false;
    std::function<void()> afterReport_;
};

// The "Done: "/"Failed: " text the engine closes a job with.
bool engineSaysFailed(const QString& message);

#endif
