// The engine-side half of the burner object: opens and closes the engine
// handle, turns host requests into engine calls and engine events into
// CallBackInterface reports.
#ifndef PYRELLE_BURN_CONTROLLER_H
#define PYRELLE_BURN_CONTROLLER_H

#include "pyrelle/burn_params.h"
#include "pyrelle/types.h"
#include "vso_hwe.h"

#include <cstdint>
#include <string>

// Engine event codes as engineEvent reads them.
enum {
    EVENT_DISC_ACCEPT = HWE_EVENT_DISC_ACCEPT,
    EVENT_DISC_REJECT = HWE_EVENT_DISC_REJECT,
    EVENT_ERASE_START = HWE_EVENT_ERASE_START,
    EVENT_FORMAT_PROGRESS = HWE_EVENT_FORMAT_PROGRESS,
    EVENT_BURN_PROGRESS = HWE_EVENT_BURN_PROGRESS,
    EVENT_FINAL_PROGRESS = HWE_EVENT_FINAL_PROGRESS,
    EVENT_FINISHED = HWE_EVENT_FINISHED,
    EVENT_LOG = HWE_EVENT_LOG,
    EVENT_DEVICE_CHANGE = HWE_EVENT_DEVICE_CHANGE
};

// The longest VIDEO_TS path handed to the engine (a 260-byte buffer).
constexpr size_t kBurnPathMax = 259;

// One per burner object. The engine handle, the blanking flag, the drive and
// speed lists are process-wide (burner_state.h): one burner object per
// process.
class BurnController {
public:
    BurnController() = default;
    BurnController(const BurnController&) = delete;
    BurnController& operator=(const BurnController&) = delete;

    void setCallback(CallBackInterface* cb) { callback = cb; }
    bool init();
    void setParam(DVDAUTHORPARAMS* p);
    void start();
    void blankDisc();
    void openTray();
    void closeTray();
    uint64_t getMediaSize();
    void setWriter(int index);
    void deviceOrDiscArrival();
    void release();

    // True while this controller's init holds the engine (no release yet).
    bool holdsEngine() const;
    // The engine's last log text since the last start or blankDisc.
    static std::string lastEngineMessage();
    // What this object's host is told: why its init was refused, while it
    // was, else the engine's last text.
    std::string messageForThis() const;

private:
    HweHandle engineForThis() const;
    std::string refusal_;
    DVDAUTHORPARAMS* params = nullptr;
    CallBackInterface* callback = nullptr;
};

// The engine's event callback; context is the CallBackInterface that was the
// callback at init.
void engineEvent(HweHandle handle, int code, intptr_t value, void* context);

#endif
