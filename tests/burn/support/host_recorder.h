// How a host listens to the burner: every signal connected directly (the
// slot runs where the signal is emitted and copies what the pointers show),
// the copy handed to the host's thread through its event loop.
#ifndef TESTS_BURN_HOST_RECORDER_H
#define TESTS_BURN_HOST_RECORDER_H

#include "pyrelle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// The application object a host has; made once per test program.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "burner_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

inline std::string driveText(const QList<dvd_device>& list)
{
    std::string out;
    for (const dvd_device& d : list)
        out += (out.empty() ? "" : ",") + d.drive + ":" + d.name + "#" + std::to_string(d.index) + "@"
            + std::to_string(d.size);
    return out;
}

class HostRecorder : public QObject {
public:
    explicit HostRecorder(Pyrelle& p)
    {
        const auto direct = Qt::DirectConnection;
        connect(
            &p, &Pyrelle::deviceChanged, this,
            [this](const QList<dvd_device>* l, int reason, QString c) {
                add("deviceChanged(" + std::to_string(reason) + "," + c.toStdString() + ",[" + driveText(*l) + "])");
            },
            direct);
        connect(
            &p, &Pyrelle::acceptDisc, this, [this] { add("acceptDisc"); }, direct);
        connect(
            &p, &Pyrelle::rejectDisc, this,
            [this](bool b) { add(std::string("rejectDisc(") + (b ? "true" : "false") + ")"); }, direct);
        connect(
            &p, &Pyrelle::mediaSize, this,
            [this](unsigned long long n) { add("mediaSize(" + std::to_string(n) + ")"); }, direct);
        connect(
            &p, &Pyrelle::readyToWrite, this,
            [this](bool b) { add(std::string("readyToWrite(") + (b ? "true" : "false") + ")"); }, direct);
        connect(
            &p, &Pyrelle::progressChanged, this,
            [this](int t, int v) { add("progressChanged(" + std::to_string(t) + "," + std::to_string(v) + ")"); },
            direct);
        connect(
            &p, &Pyrelle::finished, this, [this](int s) { add("finished(" + std::to_string(s) + ")"); }, direct);
        connect(
            &p, &Pyrelle::writeSpeed, this,
            [this](const QList<SpeedData*>* l) {
                std::string text;
                for (const SpeedData* s : *l)
                    text += (text.empty() ? "" : ",") + std::to_string(s->speed) + " " + s->text;
                add("writeSpeed([" + text + "])");
            },
            direct);
    }

    // Reports seen on the host's thread so far (the event loop must have run
    // for those from the engine's thread).
    std::vector<std::string> reports;
    // Reports made while the signal was emitted, on whichever thread.
    std::atomic<int> emitted{0};

    // Runs the event loop until pred holds or ms passed.
    bool waitFor(const std::function<bool()>& pred, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > ms)
                return false;
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
    bool waitForReport(const std::string& r, int ms = 20000)
    {
        return waitFor([&] { return std::find(reports.begin(), reports.end(), r) != reports.end(); }, ms);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(reports);
        return out;
    }

private:
    void add(const std::string& r)
    {
        ++emitted;
        QMetaObject::invokeMethod(
            this, [this, r] { reports.push_back(r); }, Qt::QueuedConnection);
    }
};

#endif
