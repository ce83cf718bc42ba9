/*
 * Fills one process-wide table of function pointers from the engine library. The first call of
 * engineControl runs load under a once flag, and later calls from whichever thread reuse its
 * outcome, good or bad. The engine's clean-up pointer is also kept in an atomic, so
 * removeAllPendingFiles can run in a signal handler without going through the once flag or the
 * table.
 */
#include "engine_control.h"

#include "atomic_output.h"
#include "pyrelle.h"
#include "runtime_library.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::once_flag loaded;
EngineControl control;
// Set as the last step of load: both early returns leave it false with the reason in failure, and
// engineControl then never hands out the table.
bool usable = false;
QString failure;
// Read from signal handlers: set once, when the engine is bound.
std::atomic<void (*)()> engineRemovePending{nullptr};

void load()
{
    // libpyrelle.so loads the engine from its own (resolved) folder; the
    // same file here is the same loaded library, so both see one machine.
    const std::string folder = runtime::folderOf(reinterpret_cast<const void*>(&Pyrelle::staticMetaObject));
    std::string error;
    void* module = runtime::openBeside(folder, "libvso_hwe.so", &error);
    if (!module) {
        failure = QString::fromStdString(error);
        return;
    }
    const runtime::Entry simulation[] = {
        {"HweSim_SetRoot", reinterpret_cast<void**>(&control.setRoot)},
        {"HweSim_AddWriter", reinterpret_cast<void**>(&control.addWriter)},
        {"HweSim_InsertDisc", reinterpret_cast<void**>(&control.insertDisc)},
        {"HweSim_GetDiscPath", reinterpret_cast<void**>(&control.getDiscPath)},
        {"HweSim_GetTrayOpen", reinterpret_cast<void**>(&control.getTrayOpen)},
        {"HweSim_Reset", reinterpret_cast<void**>(&control.reset)},
    };
    if (!runtime::bindAll(module, simulation, sizeof simulation / sizeof simulation[0], &error)) {
        failure = QString::fromStdString(error);
        return;
    }
    // The outcome of this binding is not checked, so callers test each of these pointers for null
    // before the call, as engineDiscState does.
    const runtime::Entry optional[] = {
        {"Hwe_ComputeImageSize", reinterpret_cast<void**>(&control.computeImageSize)},
        {"Hwe_RemovePendingFiles", reinterpret_cast<void**>(&control.removePendingFiles)},
        {"HweSim_GetRootUser", reinterpret_cast<void**>(&control.getRootUser)},
        {"Hwe_GetLastDiscState", reinterpret_cast<void**>(&control.lastDiscState)},
        {"Hwe_GetLastWriteSpeed", reinterpret_cast<void**>(&control.lastWriteSpeed)},
        {"Hwe_SetJobOptions", reinterpret_cast<void**>(&control.setJobOptions)},
        {"Hwe_VerifyFolder", reinterpret_cast<void**>(&control.verifyFolder)},
    };
    runtime::bindAvailable(module, optional, sizeof optional / sizeof optional[0]);
    // Stays null when loading failed or the engine lacks the call; removeAllPendingFiles then
    // skips the engine's part.
    engineRemovePending.store(control.removePendingFiles);
    usable = true;
}

} // namespace

void removeAllPendingFiles()
{
    // The engine's files first: its work folder may lie in one of ours.
    if (auto remove = engineRemovePending.load())
        remove();
    fileout::removePendingForSignal();
}

const EngineControl* engineControl(QString* error)
{
    // A failed load returns normally and so uses up the flag: it is not tried again, and later
    // callers get the same failure text.
    std::call_once(loaded, load);
    if (!usable) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return &control;
}
