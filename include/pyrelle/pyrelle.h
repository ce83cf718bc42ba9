// The burner object the host drives.
//
// Life cycle: construct, connect the signals, init (which reports the drives
// once before it returns), requests, release, destroy. Every method runs on
// the host's thread. Signals for engine events (disc, progress, finish,
// device change) are emitted synchronously on the engine's own thread; the
// reports made inside init, setWriter and deviceOrDiscArrival on the host's.
#ifndef PYRELLE_PYRELLE_H
#define PYRELLE_PYRELLE_H

#include "pyrelle/burn_params.h"
#include "pyrelle/types.h"

#include <QList>
#include <QObject>
#include <QString>

class BurnController;

class PYRELLE_EXPORT Pyrelle : public QObject, public CallBackInterface {
    Q_OBJECT

public:
    explicit Pyrelle(QObject* parent = nullptr);
    // Releases the engine when release was not called, so that no engine
    // event reaches a destroyed object.
    ~Pyrelle() override;

    // Loads and starts the engine; false when it is missing or does not
    // start. The drives are reported (deviceChanged, REASON_INITIAL) before
    // it returns, in both cases.
    bool init();
    void release();
    void setWriter(int index);
    void start();
    void blankDisc();
    void setParam(DVDAUTHORPARAMS* params);
    void openTray();
    void closeTray();
    // Re-read the drives after the system signalled a device or media
    // change; one operation under two names.
    void deviceOrDiscArrival();
    void deviceOrDiscRemove();
    // Free bytes on the selected writer's disc; 0 without an engine.
    unsigned long long getMediaSize();

    // The engine's last log text of the last job (burn, image, blank): after
    // a finished signal of a failed job it says why. Empty until the engine
    // logs during a job; a new job clears it.
    QString lastEngineMessage() const;

    // The burn control's reports, re-emitted as the signals below.
    void callback_deviceChanged(const std::list<dvd_device>& devices, int reason,
                                std::string drive) override;
    void callback_acceptDisc() override;
    void callback_rejectDisc(bool rejected) override;
    void callback_mediaSize(unsigned long long bytes) override;
    void callback_readyToWrite(bool blank) override;
    void callback_progressChanged(int type, int percentage) override;
    void callback_finished(int status) override;
    void callback_writeSpeed(const std::list<SpeedData*>& speeds) override;

Q_SIGNALS:
    // The list stays valid until the next deviceChanged or the object's end.
    void deviceChanged(const QList<dvd_device>* pDevice, int reason, QString c);
    void acceptDisc();
    void rejectDisc(bool);
    void mediaSize(unsigned long long);
    // The records live until the speeds are next rebuilt or emptied, and
    // must not be read after release.
    void writeSpeed(const QList<SpeedData*>* pLstSpeed);
    void readyToWrite(bool isBlank);
    void progressChanged(int type, int progress);
    void finished(int status);

private:
    BurnController* burnController;
    QList<dvd_device> deviceList;
    QList<SpeedData*> speedList;
};

#endif
