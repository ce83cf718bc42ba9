// The burner object the host drives.
//
// Life cycle: construct, connect the signals, init (which reports the drives
// once before it returns, also when it returns false because the engine is
// missing), requests, release, destroy. Destroying without release releases
// the engine first. One burner object per process; a second init keeps the
// engine it has and reports the drives again.
//
// Threads and connections. Call every method on the host's thread (the one
// that made the object). The signals are emitted synchronously, from inside
// the burner's report:
//   - on the engine's own thread: every report of an engine event, that is
//     acceptDisc, rejectDisc, mediaSize, readyToWrite, writeSpeed,
//     progressChanged, finished, and deviceChanged for a device or media
//     change the engine noticed;
//   - on the host's thread: the reports made inside init (deviceChanged,
//     REASON_INITIAL), setWriter (writeSpeed with the emptied list) and
//     deviceOrDiscArrival / deviceOrDiscRemove (deviceChanged).
// Connect with Qt::DirectConnection and, inside the slot, copy what the list
// pointers (deviceChanged, writeSpeed) show, then hand the copy to your own
// thread (a queued connection of your own, for one). The library registers
// no meta-types for the pointer arguments, and a queued connection would
// read the lists later, when a newer report may have replaced them. Name
// the connection type: with the default Qt::AutoConnection a receiver that
// lives on the host's thread gets the engine-thread signals queued, and Qt
// then drops those that carry a list pointer (with a warning about the
// unregistered type) and delivers the others late.
//
// Locking: the drive list and the speed list share one recursive lock, held
// across a rebuild and the signal that reports it, so the list behind a
// signal's pointer does not change while the slot runs, and a slot may call
// back into the object (setWriter, deviceOrDiscArrival, getMediaSize, ...).
// A slot on the host's thread may call release at any time. A slot on the
// engine's thread cannot stop that thread: release there detaches the
// engine (it reports to no one afterwards, so the object may then be
// destroyed; a level-2 log line says so), and a later release on the host's
// thread, or the next init, takes it over.
#ifndef PYRELLE_PYRELLE_H
#define PYRELLE_PYRELLE_H

#include "pyrelle/burn_params.h"
#include "pyrelle/types.h"

#include <QList>
#include <QObject>
#include <QString>

class BurnController;

// One burner object per process. Requests return at once; long work (burn,
// image, blank) runs on the engine's thread and ends with finished. Without
// an engine (init returned false) the requests do nothing, getMediaSize
// answers 0 and blankDisc only logs.
class PYRELLE_EXPORT Pyrelle : public QObject, public CallBackInterface {
    Q_OBJECT

public:
    // Makes the burn control; loads nothing (init does).
    explicit Pyrelle(QObject* parent = nullptr);
    // Releases the engine when release was not called, so that no engine
    // event reaches a destroyed object.
    ~Pyrelle() override;

    // Loads and starts the engine (libvso_hwe.so, from the folder of this
    // library's real file); false when it is missing or does not start.
    // The drives are reported (deviceChanged, REASON_INITIAL) before it
    // returns, in both cases: the block devices /sys/class/block/srN
    // (letter D for sr0, E for sr1, ...). When the engine runs a simulation
    // (HweSim_SetRoot and the virtual writers added before init, through
    // pyrelle/simulation.h), the drives are read below that root instead,
    // until release.
    bool init();
    // Stops the engine (a running job ends), frees it and empties the speed
    // list; the drive list stays until the next enumeration. Called on the
    // engine's thread (from a slot of an engine-thread signal) it detaches
    // the engine instead, as the comment at the top of this file says.
    void release();
    // Selects engine writer index (a dvd_device::index); the speed list is
    // emptied (writeSpeed) and the writer's speeds arrive with its disc
    // report. Nothing happens without an engine.
    void setWriter(int index);
    // Starts the job setParam stored: the image (TARGET_ISO) or the burn
    // (TARGET_DISC) of sourceDir + "/VIDEO_TS". Progress comes as
    // progressChanged, the end as finished(0); lastEngineMessage says how it
    // ended. Nothing starts without an engine or stored parameters, or for
    // a refused record (a sourceDir over 250 bytes, TARGET_ISO without
    // isoPath: logged).
    void start();
    // Blanks the rewritable disc in the selected writer; ends with
    // finished(1). Logs "VSO:start blank disc" also without an engine.
    void blankDisc();
    // Stores the host's record (not copied: keep it alive and unchanged
    // until finished) and hands its target to the engine: isoPath for
    // TARGET_ISO; writer and burnSpeed (kbps, 65535 the fastest) for
    // TARGET_DISC. Null clears the stored record.
    void setParam(DVDAUTHORPARAMS* params);
    // Open or close the selected writer's tray; the disc change is reported
    // through the signals. Nothing happens without an engine.
    void openTray();
    void closeTray();
    // Re-read the drives after the system signalled a device or media
    // change; one operation under two names.
    void deviceOrDiscArrival();
    void deviceOrDiscRemove();
    // Free bytes on the selected writer's disc; 0 without an engine.
    unsigned long long getMediaSize();

    // The engine's last log text of the last job (burn, image, blank): after
    // a finished signal of a failed job it says why. This platform's engine
    // ends every job with a text that starts with "Done: " or "Failed: ".
    // Empty until the engine logs during a job; start and blankDisc clear
    // it.
    QString lastEngineMessage() const;

    // The burn control's reports, re-emitted as the signals below.
    void callback_deviceChanged(const std::list<dvd_device>& devices, int reason, std::string drive) override;
    void callback_acceptDisc() override;
    void callback_rejectDisc(bool rejected) override;
    void callback_mediaSize(unsigned long long bytes) override;
    void callback_readyToWrite(bool blank) override;
    void callback_progressChanged(int type, int percentage) override;
    void callback_finished(int status) override;
    void callback_writeSpeed(const std::list<SpeedData*>& speeds) override;

Q_SIGNALS:
    // Every signal is emitted synchronously from the thread named at the top
    // of this file: connect with Qt::DirectConnection.
    //
    // The drives, sorted by letter (REASON_* codes; c names the drive that
    // changed, empty for REASON_INITIAL). The list belongs to the object and
    // stays valid until the next deviceChanged or the object's end: copy it
    // inside the slot. Host's thread inside init, deviceOrDiscArrival and
    // deviceOrDiscRemove; engine's thread for a change the engine noticed.
    void deviceChanged(const QList<dvd_device>* pDevice, int reason, QString c);
    // The engine looked at the selected writer's disc (after mediaSize and,
    // for a writable disc, readyToWrite), whatever it found. Engine's thread.
    void acceptDisc();
    // The engine refused the disc (the argument is false); mediaSize(0)
    // follows. Engine's thread.
    void rejectDisc(bool);
    // Free bytes on the selected writer's disc; 0 for none or an unusable
    // one. Engine's thread.
    void mediaSize(unsigned long long);
    // The write speeds of the selected writer's disc, the recommended one
    // first. The records live until the speeds are next rebuilt or emptied,
    // and must not be read after release: copy them inside the slot. Engine's
    // thread with a disc report; host's thread inside setWriter (the
    // emptied list).
    void writeSpeed(const QList<SpeedData*>* pLstSpeed);
    // A writable disc is in the selected writer; isBlank when it is blank.
    // Engine's thread.
    void readyToWrite(bool isBlank);
    // PROGRESS_* stage (burn_params.h says what each covers) and percent
    // within it (0 to 100). Engine's thread.
    void progressChanged(int type, int progress);
    // The job ended: 1 after a blank, 0 after a burn or image, whether it
    // succeeded or not (lastEngineMessage says which). Engine's thread; the
    // last report of the job.
    void finished(int status);

private:
    BurnController* burnController;
    QList<dvd_device> deviceList;
    QList<SpeedData*> speedList;
};

#endif
