// Burn control: host requests to engine calls, engine events to reports.
#include "burn_controller.h"

#include "burner_state.h"
#include "drive_discovery.h"
#include "drive_query.h"
#include "engine_binding.h"
#include "log.h"
#include "write_speeds.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr uint64_t kBlockBytes = 2048;
constexpr uint32_t kProgressMax = HWE_PROGRESS_MAX;
const char kVideoTs[] = "/VIDEO_TS";

using pyrelle::burner;
using pyrelle::BurnerState;
using pyrelle::engineApi;
using pyrelle::ListsLock;

// A host text of DVDAUTHORPARAMS, read only within its room.
std::string hostText(const char (&text)[DVDAUTHOR_TEXT_SIZE])
{
    return std::string(text, strnlen(text, DVDAUTHOR_TEXT_SIZE));
}

void copyHostText(char (&to)[DVDAUTHOR_TEXT_SIZE + 1], const char (&from)[DVDAUTHOR_TEXT_SIZE])
{
    const size_t n = strnlen(from, DVDAUTHOR_TEXT_SIZE);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void setLastMessage(const std::string& text)
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.messageMutex);
    s.lastMessage = text;
}

int percentage(intptr_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    return static_cast<int>((v * 100u) / kProgressMax);
}

// Takes the lists' lock for an event. A host slot may release the burner
// from inside a report that holds this lock; the release waits for the
// engine's thread to end, so an event waiting here then gives up (false)
// instead of waiting for ever.
bool lockListsForEvent(std::unique_lock<ListsLock>& lock)
{
    ListsLock& lists = burner().lists;
    if (!lists.lockUnlessReleasing())
        return false;
    lock = std::unique_lock<ListsLock>(lists, std::adopt_lock);
    return true;
}

// Re-reads the drives and reports a change to cb; the rebuild and the report
// hold the lists' lock together.
void reportDeviceChange(CallBackInterface* cb)
{
    BurnerState& s = burner();
    std::unique_lock<ListsLock> lock;
    if (!lockListsForEvent(lock))
        return;
    pyrelle::enumerateDevices(s.engineHandle.load());
    const pyrelle::DeviceChange change = pyrelle::detectDeviceChange();
    if (change.changed && cb)
        cb->callback_deviceChanged(s.devices, change.reason, change.drive);
}

void discAccepted(CallBackInterface* cb)
{
    BurnerState& s = burner();
    const HweHandle h = s.engineHandle.load();
    if (!h)
        return;
    const int status = engineApi().Hwe_GetMediaStatus(h);
    switch (status) {
    case HWE_MEDIA_APPENDABLE:
    case HWE_MEDIA_BLANK: {
        {
            std::unique_lock<ListsLock> lock;
            if (!lockListsForEvent(lock))
                return;
            pyrelle::refreshSpeeds(h, cb);
        }
        const uint64_t bytes = static_cast<uint64_t>(engineApi().Hwe_EmptyMediaSize(h)) * kBlockBytes;
        if (cb)
            cb->callback_mediaSize(bytes);
        Log(LOG_INFO, "VSO:emit ready to write");
        if (cb) {
            cb->callback_readyToWrite(status == HWE_MEDIA_BLANK);
            cb->callback_acceptDisc();
        }
        break;
    }
    case HWE_MEDIA_NOT_READY:
    case HWE_MEDIA_UNUSABLE_2:
    case HWE_MEDIA_UNUSABLE_3:
    case HWE_MEDIA_UNUSABLE_4:
        if (cb) {
            cb->callback_mediaSize(0);
            cb->callback_acceptDisc();
        }
        break;
    default:
        if (cb)
            cb->callback_acceptDisc();
        break;
    }
}

} // namespace

void engineEvent(HweHandle, int code, intptr_t value, void* context)
{
    auto* cb = static_cast<CallBackInterface*>(context);
    switch (code) {
    case EVENT_DISC_ACCEPT:
        discAccepted(cb);
        break;
    case EVENT_DISC_REJECT:
        if (cb) {
            cb->callback_rejectDisc(false);
            cb->callback_mediaSize(0);
        }
        break;
    case EVENT_ERASE_START:
        Log(LOG_INFO, "VSO:start Erase");
        break;
    case EVENT_FORMAT_PROGRESS:
        if (cb)
            cb->callback_progressChanged(PROGRESS_FORMAT, percentage(value));
        Log(LOG_INFO, "VSO: Format disc,progress is %d", static_cast<int>(value));
        break;
    case EVENT_BURN_PROGRESS:
        if (cb)
            cb->callback_progressChanged(PROGRESS_BURN, percentage(value));
        Log(LOG_INFO, "VSO: Burn disc,progress is %d", static_cast<int>(value));
        break;
    case EVENT_FINAL_PROGRESS:
        if (cb)
            cb->callback_progressChanged(PROGRESS_FINAL, percentage(value));
        Log(LOG_INFO, "VSO: Final disc,progress is %d", static_cast<int>(value));
        break;
    case EVENT_FINISHED: {
        // Read and cleared before the report, so that a blankDisc from a
        // slot of this report counts for the next job.
        const bool wasBlanking = burner().blanking.exchange(false);
        if (cb)
            cb->callback_finished(wasBlanking ? 1 : 0);
        break;
    }
    case EVENT_LOG: {
        const char* text = value ? reinterpret_cast<const char*>(value) : "";
        Log(LOG_INFO, "VSO log. %s", text);
        setLastMessage(text);
        break;
    }
    case EVENT_DEVICE_CHANGE:
        reportDeviceChange(cb);
        break;
    default:
        break;
    }
}

HweHandle BurnController::engineForThis() const
{
    // The engine reports to the object that holds it: another object's
    // requests would start jobs whose end it never hears of.
    const BurnerState& s = burner();
    return s.owner.load() == this ? s.engineHandle.load() : nullptr;
}

bool BurnController::init()
{
    BurnerState& s = burner();
    bool result = false;
    const HweHandle held = s.engineHandle.load();
    refusal_.clear();
    const BurnController* holder = s.owner.load();
    if (held && holder && holder != this) {
        // One burner object holds the engine at a time: a second one would
        // take over its reports, and the first object's job would end
        // without its finish.
        refusal_ = "Failed: the burning engine is held by another burner object of this process; release "
                   "that one first";
        Log(LOG_ERROR, "VSO: %s", refusal_.c_str() + std::strlen("Failed: "));
        std::lock_guard<ListsLock> lock(s.lists);
        pyrelle::enumerateDevices(held);
        s.previousDevices = s.devices;
        if (callback)
            callback->callback_deviceChanged(s.devices, REASON_INITIAL, std::string());
        return false;
    }
    const bool loaded = held || pyrelle::loadEngine();
    if (loaded) {
        // An engine that simulates a machine names its root: the drives are
        // then read below it, so the host sees the simulated writers only.
        // Asked before the engine's thread starts, so that its first device
        // event already reads the simulated machine.
        pyrelle::setSimulationRoot(pyrelle::engineSimulationRoot());
    }
    if (const HweHandle h = held) {
        // A second init keeps the engine handle it has; the engine reports
        // to the newest callback.
        if (s.registeredContext != callback) {
            engineApi().Hwe_RegisterCallback(h, engineEvent, callback);
            s.registeredContext = callback;
        }
        result = true;
    } else if (!loaded) {
        Log(LOG_ERROR, "Failed to init VSO!");
    } else {
        HweHandle h = nullptr;
        errno = 0;
        const int r = engineApi().Hwe_Init(0, 0, &h);
        const int error = errno;
        if (r != 0) {
            Log(LOG_ERROR, "Failed to call Hwe_Init. ret: %d", r);
            // What failed and why, in words.
            const char* what = r == 1 ? "the engine was given no handle address"
                : r == 2              ? "the engine cannot start its thread"
                : r == 3              ? "the engine cannot start libburn"
                                      : "the engine did not start";
            if (error != 0)
                Log(LOG_ERROR, "VSO: %s: %s", what, std::strerror(error));
            else
                Log(LOG_ERROR, "VSO: %s", what);
        } else {
            s.engineHandle.store(h);
            engineApi().Hwe_RegisterCallback(h, engineEvent, callback);
            s.registeredContext = callback;
            engineApi().Hwe_SetDontAutoEject(h, 1);
            result = true;
        }
    }
    if (pyrelle::engineLoaded())
        s.owner.store(this);

    std::lock_guard<ListsLock> lock(s.lists);
    pyrelle::enumerateDevices(s.engineHandle.load());
    s.previousDevices = s.devices;
    if (callback)
        callback->callback_deviceChanged(s.devices, REASON_INITIAL, std::string());
    return result;
}

void BurnController::setParam(DVDAUTHORPARAMS* p)
{
    BurnerState& s = burner();
    s.blanking.store(false);
    params = nullptr;
    if (!p)
        return;
    params = p;
    const HweHandle h = engineForThis();
    if (!h)
        return;
    if (p->type == TARGET_ISO) {
        copyHostText(s.isoPath, p->isoPath);
        engineApi().Hwe_SetIsoPath(h, s.isoPath);
    } else if (p->type == TARGET_DISC) {
        engineApi().Hwe_SetWriter(h, p->writer);
        engineApi().Hwe_SetWriteSpeed(h, p->burnSpeed);
    }
}

void BurnController::start()
{
    BurnerState& s = burner();
    const HweHandle h = engineForThis();
    if (!h || !params)
        return;
    const std::string source = hostText(params->sourceDir);
    if (source.size() + (sizeof kVideoTs - 1) > kBurnPathMax) {
        // Cutting the folder would burn some other folder: refuse.
        Log(LOG_ERROR, "vso will not burn from %s: the path would be longer than %zu characters", source.c_str(),
            kBurnPathMax);
        return;
    }
    if (params->type == TARGET_ISO && s.isoPath[0] == '\0') {
        // The engine takes an empty image path as "write the disc": an
        // image asked for without a path must not burn the selected disc.
        Log(LOG_ERROR, "vso will not write an image: no image path");
        setLastMessage("Failed: no image path");
        return;
    }
    s.blanking.store(false);
    setLastMessage({});
    engineApi().Hwe_SetStrictMediaEnforcment(h, params->strictMedia ? 1 : 0);
    Log(LOG_INFO, "vso will burn from %s", source.c_str());
    const std::string path = source + kVideoTs;
    copyHostText(s.label, params->label);
    engineApi().Hwe_StartWriting(h, path.c_str(), s.label);
}

void BurnController::blankDisc()
{
    Log(LOG_INFO, "VSO:start blank disc");
    BurnerState& s = burner();
    const HweHandle h = engineForThis();
    if (!h)
        return;
    s.blanking.store(true);
    setLastMessage({});
    engineApi().Hwe_Blank(h, 0, 1);
}

void BurnController::openTray()
{
    if (const HweHandle h = engineForThis())
        engineApi().Hwe_OpenTray(h);
}

void BurnController::closeTray()
{
    if (const HweHandle h = engineForThis())
        engineApi().Hwe_CloseTray(h);
}

uint64_t BurnController::getMediaSize()
{
    const HweHandle h = engineForThis();
    if (!h)
        return 0;
    return static_cast<uint64_t>(engineApi().Hwe_EmptyMediaSize(h)) * kBlockBytes;
}

void BurnController::setWriter(int index)
{
    const HweHandle h = engineForThis();
    if (!h)
        return;
    Log(LOG_INFO, "VSO:set writer %d", index);
    // The selection, the emptied list and its report stay together, so that
    // a disc event of the new writer cannot be overtaken by the empty report.
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    engineApi().Hwe_SetWriter(h, index);
    pyrelle::clearSpeeds();
    if (callback)
        callback->callback_writeSpeed(s.speeds);
}

void BurnController::deviceOrDiscArrival()
{
    reportDeviceChange(callback);
}

void BurnController::release()
{
    BurnerState& s = burner();
    // Hwe_Free stops the engine's thread. An event in flight may be waiting
    // for the lists' lock that this thread holds (a slot of a report
    // releasing the burner): the release bracket makes it give up.
    if (const HweHandle h = s.engineHandle.load()) {
        s.lists.beginRelease();
        const int freed = engineApi().Hwe_Free(h);
        s.lists.endRelease();
        if (freed != 0) {
            // Called from a slot on the engine's own thread, which cannot
            // wait for itself to end. The engine stays and reports to no
            // one, so nothing reaches an object that is going away; a later
            // release from another thread frees it, or the next init takes
            // it over.
            Log(LOG_ERROR, "VSO: the engine cannot be freed from its own event; it is detached");
            engineApi().Hwe_RegisterCallback(h, nullptr, nullptr);
            s.registeredContext.store(nullptr);
            s.owner.store(nullptr);
            return;
        }
    }
    s.engineHandle.store(nullptr);
    s.registeredContext = nullptr;
    pyrelle::clearSpeeds();
    pyrelle::unloadEngine();
    pyrelle::setSimulationRoot({});
    s.blanking.store(false);
    s.owner.store(nullptr);
}

bool BurnController::holdsEngine() const
{
    return burner().owner.load() == this;
}

std::string BurnController::messageForThis() const
{
    if (!refusal_.empty() && burner().owner.load() != this)
        return refusal_;
    return lastEngineMessage();
}

std::string BurnController::lastEngineMessage()
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.messageMutex);
    return s.lastMessage;
}
