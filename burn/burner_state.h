// The burner's runtime state, once per process: the drive lists, the speed
// list, the drive query's open folder, the engine binding and the engine
// session, with the locks that guard them.
//
// Lock order (a thread holding one may take only those after it):
//   1. lists        (ListsLock, recursive) the drive lists, the speed list
//                   and the drive query; held across a rebuild and the host
//                   report that follows, so a host slot may call back in
//   2. bindingMutex the engine binding (load, unload, the library path)
//   3. messageMutex the engine's last log text
// Engine entry points may be called with `lists` held (the engine's own
// locks come after all of these); never with bindingMutex or messageMutex
// held.
#ifndef PYRELLE_BURNER_STATE_H
#define PYRELLE_BURNER_STATE_H

#include "engine_binding.h"
#include "pyrelle/burn_params.h"
#include "pyrelle/types.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class BurnController;

namespace pyrelle {

// A recursive lock whose waiting can be called off: release stops the
// engine's thread and waits for it to end, possibly from a host slot that
// holds this lock; an engine event waiting for the lock then gives up
// instead of waiting for ever. Usable with std::lock_guard/unique_lock.
class ListsLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Waits like lock(); false without the lock once a release has begun
    // while another thread holds it.
    bool lockUnlessReleasing();
    // Brackets a release: waiters of lockUnlessReleasing give up meanwhile.
    void beginRelease();
    void endRelease();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_;
    unsigned depth_ = 0;
    bool releasing_ = false;
};

// The drive query's connection: the folder ROOT/sys/class/block kept open.
struct DriveQueryState {
    std::string testRoot;       // set by pyrelle_internal_set_drive_root; wins
    std::string simulationRoot; // the engine's simulated machine, asked at init
    int blockFolder = -1;       // open folder descriptor; -1 while closed
};

// The run-time binding of the engine library.
struct EngineBindingState {
    HweApi api;              // all null while no engine is loaded
    void* module = nullptr;  // dlopen handle
    std::string libraryPath; // empty: libvso_hwe.so beside libpyrelle.so
};

struct BurnerState {
    ListsLock lists;
    // Guarded by `lists`.
    std::list<dvd_device> systemDrives;    // the last query, in srN order
    std::list<dvd_device> devices;         // what the host is given
    std::list<dvd_device> previousDevices; // as last compared
    std::list<SpeedData*> speeds;          // owns its records
    DriveQueryState query;

    // Guarded by bindingMutex. The api pointers are written only while no
    // engine thread runs (init, release), so calls read them without it.
    std::mutex bindingMutex;
    EngineBindingState binding;

    // The engine session, written by the host's thread (init, setParam,
    // release), read by the engine's thread.
    std::atomic<HweHandle> engineHandle{nullptr};
    std::atomic<bool> blanking{false};
    // The controller whose init holds the engine, and the context the
    // engine reports to.
    std::atomic<const BurnController*> owner{nullptr};
    std::atomic<void*> registeredContext{nullptr};
    // Terminated copies of the host's texts that the engine is given: the
    // host's may fill all 257 bytes without a NUL. Host's thread only.
    char label[DVDAUTHOR_TEXT_SIZE + 1] = {};
    char isoPath[DVDAUTHOR_TEXT_SIZE + 1] = {};

    // Guarded by messageMutex: the engine's last log text since a job began.
    std::mutex messageMutex;
    std::string lastMessage;
};

// The process-wide state.
BurnerState& burner();

// The binding's entry points (all null while no engine is loaded).
inline const HweApi& engineApi()
{
    return burner().binding.api;
}

} // namespace pyrelle

#endif
