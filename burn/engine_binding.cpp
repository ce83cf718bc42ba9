// The run-time binding of the burning engine: libvso_hwe.so opened beside the
// real file of this library, the called entry points bound all or none, the
// others where the engine has them.
#include "engine_binding.h"

#include "burner_state.h"
#include "log.h"
#include "runtime_library.h"

#include <dlfcn.h>

#include <vector>

namespace {

// Loading fills a local HweApi through tables that pair each symbol name with the pointer it
// fills, and publishes it with the module handle only once the required table is bound. A non-null
// module is what marks the engine as loaded. The public calls share burner().binding under
// bindingMutex, which is not recursive, so a thread already holding it must not call them.
const char kEngineFileName[] = "libvso_hwe.so";
// Room for the simulation root the engine answers (a path).
constexpr int kRootBufferSize = 4096 + 1;

// Views the typed pointer as a void* slot, so one table can hold functions of different
// signatures. The entry keeps the address of slot, so the HweApi must outlive the table.
template <typename Fn>
runtime::Entry entry(const char* name, Fn& slot)
{
    return {name, reinterpret_cast<void**>(&slot)};
}

// The entry points the burner calls: all must be there.
std::vector<runtime::Entry> calledEntries(HweApi& api)
{
// Symbol name and member come from one token, so a symbol cannot be paired with another one's
// pointer.
#define HWE_CALLED(name) entry(#name, api.name)
    return {
        HWE_CALLED(Hwe_Init),
        HWE_CALLED(Hwe_RegisterCallback),
        HWE_CALLED(Hwe_SetDontAutoEject),
        HWE_CALLED(Hwe_Free),
        HWE_CALLED(Hwe_GetDvdWritersCount),
        HWE_CALLED(Hwe_GetDvdWriterName),
        HWE_CALLED(Hwe_SetWriter),
        HWE_CALLED(Hwe_SetWriteSpeed),
        HWE_CALLED(Hwe_SetIsoPath),
        HWE_CALLED(Hwe_SetStrictMediaEnforcment),
        HWE_CALLED(Hwe_StartWriting),
        HWE_CALLED(Hwe_Blank),
        HWE_CALLED(Hwe_OpenTray),
        HWE_CALLED(Hwe_CloseTray),
        HWE_CALLED(Hwe_GetMediaStatus),
        HWE_CALLED(Hwe_EmptyMediaSize),
        HWE_CALLED(Hwe_GetWriteSpeeds),
        HWE_CALLED(Hwe_GetMediaWriteSpeeds),
    };
#undef HWE_CALLED
}

// Resolved where present, never called (and the optional simulation query).
std::vector<runtime::Entry> optionalEntries(HweApi& api)
{
    std::vector<runtime::Entry> entries;
// HweApi declares its neutral members from the same list macro, so a name added there is looked up
// here too.
#define HWE_NEUTRAL(name) entries.push_back(entry(#name, api.name));
    HWE_NEUTRAL_ENTRY_POINTS(HWE_NEUTRAL)
#undef HWE_NEUTRAL
    entries.push_back(entry("HweSim_GetRoot", api.HweSim_GetRoot));
    return entries;
}

// folder (with its trailing slash) and file name of path.
void splitPath(const std::string& path, std::string& folder, std::string& file)
{
    // "/opt/x/e.so" gives "/opt/x/" and "e.so"; a bare "e.so" gives an empty folder.
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace pyrelle {

bool loadEngine()
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.bindingMutex);
    if (s.binding.module)
        return true;
    std::string folder, file = kEngineFileName;
    // The address of a function inside this library tells folderOf which loaded file to look for.
    if (s.binding.libraryPath.empty())
        folder = runtime::folderOf(reinterpret_cast<const void*>(&loadEngine));
    else
        splitPath(s.binding.libraryPath, folder, file);
    const std::string path = folder + file;

    std::string why;
    void* module = runtime::openBeside(folder, file.c_str(), &why);
    if (!module) {
        Log(LOG_ERROR, "Cannot load the burning engine: %s", why.c_str());
        return false;
    }
    // Bound into a local first, so a failed bind leaves the shared binding as it was.
    HweApi api;
    const std::vector<runtime::Entry> called = calledEntries(api);
    const char* missing = "";
    if (!runtime::bindAll(module, called.data(), called.size(), nullptr, &missing)) {
        Log(LOG_ERROR, "The burning engine %s lacks the entry point %s", path.c_str(), missing);
        dlclose(module);
        return false;
    }
    const std::vector<runtime::Entry> optional = optionalEntries(api);
    runtime::bindAvailable(module, optional.data(), optional.size());
    s.binding.api = api;
    s.binding.module = module;
    return true;
}

void unloadEngine()
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.bindingMutex);
    // The pointers are cleared before dlclose, under the same lock, so the binding never offers an
    // address in an unloaded module.
    s.binding.api = HweApi{};
    if (s.binding.module) {
        dlclose(s.binding.module);
        s.binding.module = nullptr;
    }
}

bool engineLoaded()
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.bindingMutex);
    return s.binding.module != nullptr;
}

std::string engineSimulationRoot()
{
    BurnerState& s = burner();
    decltype(&::HweSim_GetRoot) getRoot = nullptr;
    {
        // Only the pointer is read under the lock; the mutex is not held while engine code runs.
        std::lock_guard<std::mutex> lock(s.bindingMutex);
        getRoot = s.binding.api.HweSim_GetRoot;
    }
    if (!getRoot)
        return {};
    std::vector<char> buffer(kRootBufferSize, '\0');
    if (getRoot(buffer.data(), kRootBufferSize) != 0)
        return {};
    // Ends the string even if the engine filled the whole buffer.
    buffer.back() = '\0';
    return buffer.data();
}

void setEngineLibraryPath(const std::string& path)
{
    BurnerState& s = burner();
    std::lock_guard<std::mutex> lock(s.bindingMutex);
    // Read at the next load; an engine already loaded stays until unloadEngine.
    s.binding.libraryPath = path;
}

} // namespace pyrelle
