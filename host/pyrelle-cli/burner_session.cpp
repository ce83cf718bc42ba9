#include "burner_session.h"

#include "drive_query.h"
#include "hwe_sim.h"
#include "utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <atomic>
#include <cstdio>

QStringList sessionFlags()
{
    return {QStringLiteral("simulate"), QStringLiteral("verbose")};
}

QStringList sessionValues()
{
    return {QStringLiteral("sim-root")};
}

namespace {

std::atomic<bool> verboseLog{false};

// Failures always reach standard error; progress lines only with --verbose.
void logSink(int level, const char* line, void*)
{
    if (level >= 2 || verboseLog)
        std::fprintf(stderr, "%d %s\n", level, line);
}

QJsonObject driveJson(const dvd_device& d)
{
    return QJsonObject{{QStringLiteral("drive"), QString::fromStdString(d.drive)},
                       {QStringLiteral("name"), QString::fromStdString(d.name)},
                       {QStringLiteral("size"), static_cast<double>(d.size)},
                       {QStringLiteral("index"), d.index}};
}

QString stageName(int type)
{
    switch (type) {
    case PROGRESS_FORMAT: return QStringLiteral("format");
    case PROGRESS_BURN: return QStringLiteral("burn");
    case PROGRESS_FINAL: return QStringLiteral("finalise");
    default: return QStringLiteral("progress");
    }
}

// The simulated machine: two virtual writers, each with a blank disc.
bool buildSimulatedMachine(const QString& root, QString& why)
{
    const QByteArray r = QFile::encodeName(root);
    if (HweSim_SetRoot(r.constData()) != 0) {
        why = QStringLiteral("cannot set up the simulated machine in %1").arg(root);
        return false;
    }
    pyrelle_internal_set_drive_root(r.constData());
    if (HweSim_AddWriter(0, "PYRELLE", "VIRTUAL DVD-RW") != 0 ||
        HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS) != 0 ||
        HweSim_AddWriter(1, "PYRELLE", "VIRTUAL DVD-R") != 0 ||
        HweSim_InsertDisc(1, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS) != 0) {
        why = QStringLiteral("cannot add the virtual writers in %1").arg(root);
        return false;
    }
    return true;
}

} // namespace

bool engineSaysFailed(const QString& message)
{
    return message.startsWith(QStringLiteral(HWE_JOB_FAILED_PREFIX));
}

BurnerSession::BurnerSession(cli::Context& ctx) : ctx_(ctx) {}

BurnerSession::~BurnerSession()
{
    if (burner_)
        burner_->release();
    burner_.reset();
    bar_.reset();
    if (simulated()) {
        HweSim_Reset();
        pyrelle_internal_set_drive_root(nullptr);
    }
    UtilitySetLogSink(nullptr, nullptr);
}

bool BurnerSession::open()
{
    verboseLog = ctx_.args.flag(QStringLiteral("verbose"));
    UtilitySetLogSink(logSink, nullptr);

    if (ctx_.args.flag(QStringLiteral("simulate"))) {
        QString root = ctx_.args.value(QStringLiteral("sim-root"));
        if (root.isEmpty()) {
            simRoot_ = std::make_unique<QTemporaryDir>();
            if (!simRoot_->isValid()) {
                ctx_.out.error(QStringLiteral("pyrelle-cli: cannot make a temporary folder"));
                return false;
            }
            root = simRoot_->path();
        } else {
            QDir().mkpath(root);
            simRootPath_ = root = QFileInfo(root).absoluteFilePath();
        }
        QString why;
        if (!buildSimulatedMachine(root, why)) {
            ctx_.out.error(QStringLiteral("pyrelle-cli: ") + why);
            return false;
        }
    } else if (ctx_.args.has(QStringLiteral("sim-root"))) {
        throw cli::UsageError(QStringLiteral("--sim-root needs --simulate"));
    }

    burner_ = std::make_unique<Pyrelle>();
    connectSignals();
    engineStarted_ = burner_->init();
    if (!engineStarted_)
        ctx_.out.error(QStringLiteral("pyrelle-cli: the burning engine did not start; drives are "
                                      "listed without their writers"));
    QCoreApplication::processEvents();
    return true;
}

void BurnerSession::deliver(const std::function<void()>& onHostThread)
{
    // Reports come on the engine's thread or, inside init and setWriter, on
    // this one; either way they are handled here in order of arrival.
    QMetaObject::invokeMethod(this, [this, onHostThread] {
        onHostThread();
        if (afterReport_)
            afterReport_();
    }, Qt::QueuedConnection);
}

void BurnerSession::signalLine(const QString& name, QJsonObject fields)
{
    if (!ctx_.out.json)
        return;
    fields.insert(QStringLiteral("signal"), name);
    ctx_.out.result(fields, QString());
}

void BurnerSession::connectSignals()
{
    Pyrelle* p = burner_.get();
    const auto direct = Qt::DirectConnection;
    // The slots run where the signal is emitted and copy what the pointers
    // show while the burner still holds the list.
    connect(p, &Pyrelle::deviceChanged, this, [this](const QList<dvd_device>* list, int reason, QString c) {
        const QList<dvd_device> copy = *list;
        deliver([this, copy, reason, c] {
            drives = copy;
            QJsonArray array;
            for (const dvd_device& d : copy)
                array.append(driveJson(d));
            signalLine(QStringLiteral("deviceChanged"),
                       {{QStringLiteral("reason"), reason}, {QStringLiteral("drive"), c},
                        {QStringLiteral("devices"), array}});
        });
    }, direct);
    connect(p, &Pyrelle::writeSpeed, this, [this](const QList<SpeedData*>* list) {
        QList<SpeedEntry> copy;
        for (const SpeedData* s : *list)
            copy.append({s->speed, QString::fromStdString(s->text)});
        deliver([this, copy] {
            speeds = copy;
            speedsSeen = true;
            QJsonArray array;
            for (const SpeedEntry& s : copy)
                array.append(QJsonObject{{QStringLiteral("speed"), s.speed}, {QStringLiteral("text"), s.text}});
            signalLine(QStringLiteral("writeSpeed"), {{QStringLiteral("speeds"), array}});
        });
    }, direct);
    connect(p, &Pyrelle::acceptDisc, this, [this] {
        deliver([this] {
            ++accepts;
            signalLine(QStringLiteral("acceptDisc"), {});
        });
    }, direct);
    connect(p, &Pyrelle::rejectDisc, this, [this](bool rejected) {
        deliver([this, rejected] {
            ++rejects;
            signalLine(QStringLiteral("rejectDisc"), {{QStringLiteral("rejected"), rejected}});
        });
    }, direct);
    connect(p, &Pyrelle::mediaSize, this, [this](unsigned long long bytes) {
        deliver([this, bytes] {
            mediaBytes = bytes;
            signalLine(QStringLiteral("mediaSize"), {{QStringLiteral("bytes"), static_cast<double>(bytes)}});
        });
    }, direct);
    connect(p, &Pyrelle::readyToWrite, this, [this](bool isBlank) {
        deliver([this, isBlank] {
            ++readyCount;
            blankDisc = isBlank;
            signalLine(QStringLiteral("readyToWrite"), {{QStringLiteral("isBlank"), isBlank}});
        });
    }, direct);
    connect(p, &Pyrelle::progressChanged, this, [this](int type, int percent) {
        deliver([this, type, percent] {
            signalLine(QStringLiteral("progressChanged"),
                       {{QStringLiteral("type"), type}, {QStringLiteral("stage"), stageName(type)},
                        {QStringLiteral("progress"), percent}});
            if (!ctx_.out.json) {
                if (!bar_)
                    bar_ = std::make_unique<cli::Progress>(ctx_.out, stageName(type));
                bar_->setStage(stageName(type));
                bar_->update(percent);
            }
        });
    }, direct);
    connect(p, &Pyrelle::finished, this, [this](int status) {
        deliver([this, status] {
            if (bar_)
                bar_->finish();
            finishedStatus = status;
            ++finishedCount;
            signalLine(QStringLiteral("finished"), {{QStringLiteral("status"), status}});
        });
    }, direct);
}

bool BurnerSession::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QCoreApplication::processEvents();
    if (done())
        return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (timeoutMs > 0)
        timer.start(timeoutMs);
    afterReport_ = [&] {
        if (done())
            loop.quit();
    };
    loop.exec();
    afterReport_ = nullptr;
    return !timedOut;
}

void BurnerSession::settle(int quietMs, int maxMs)
{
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
    loop.exec();
    afterReport_ = nullptr;
}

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
    ctx_.out.error(QStringLiteral("pyrelle-cli: there is no writer %1 (pyrelle-cli drives lists them)").arg(index));
    return false;
}

QString BurnerSession::discPath(const dvd_device& d) const
{
    if (!simulated() || d.drive.size() != 1)
        return {};
    char path[4096];
    if (HweSim_GetDiscPath(d.drive[0] - 'D', path, sizeof path) != 0)
        return {};
    return QFile::decodeName(path);
}
