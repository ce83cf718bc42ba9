// The run-time binding of the burning engine: dlopen of libvso_hwe.so beside
// this library, dlsym of every entry point by name.
#include "engine_binding.h"

#include "log.h"

#include <dlfcn.h>

#include <mutex>

HweApi pyrelle::hweApi;

namespace {

const char kEngineFileName[] = "libvso_hwe.so";

std::mutex bindingMutex;
void* engineModule = nullptr;
std::string engineLibraryPath; // empty: beside libpyrelle.so

// The folder that holds this library, with a trailing slash; empty when the
// loader cannot say (dlopen then searches by name alone).
std::string libraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pyrelle::loadEngine), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

template <typename Fn>
bool resolve(void* module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(dlsym(module, name));
    return slot != nullptr;
}

// Fills api from module. False (and the name of the first missing entry)
// when a called entry point is absent. A missing resolved-only entry stays
// null: nothing calls it.
bool resolveAll(void* module, HweApi& api, const char*& missing)
{
    missing = nullptr;
#define HWE_CALLED(name)                                                                   \
    if (!resolve(module, #name, api.name) && !missing)                                     \
        missing = #name;
    HWE_CALLED(Hwe_Init)
    HWE_CALLED(Hwe_RegisterCallback)
    HWE_CALLED(Hwe_SetDontAutoEject)
    HWE_CALLED(Hwe_Free)
    HWE_CALLED(Hwe_GetDvdWritersCount)
    HWE_CALLED(Hwe_GetDvdWriterName)
    HWE_CALLED(Hwe_SetWriter)
    HWE_CALLED(Hwe_SetWriteSpeed)
    HWE_CALLED(Hwe_SetIsoPath)
    HWE_CALLED(Hwe_SetStrictMediaEnforcment)
    HWE_CALLED(Hwe_StartWriting)
    HWE_CALLED(Hwe_Blank)
    HWE_CALLED(Hwe_OpenTray)
    HWE_CALLED(Hwe_CloseTray)
    HWE_CALLED(Hwe_GetMediaStatus)
    HWE_CALLED(Hwe_EmptyMediaSize)
    HWE_CALLED(Hwe_GetWriteSpeeds)
    HWE_CALLED(Hwe_GetMediaWriteSpeeds)
#undef HWE_CALLED
#define HWE_NEUTRAL(name) resolve(module, #name, api.name);
    HWE_NEUTRAL_ENTRY_POINTS(HWE_NEUTRAL)
#undef HWE_NEUTRAL
    return missing == nullptr;
}

} // namespace

namespace pyrelle {

bool loadEngine()
{
    std::lock_guard<std::mutex> lock(bindingMutex);
    if (engineModule)
        return true;
    const std::string path =
        engineLibraryPath.empty() ? libraryFolder() + kEngineFileName : engineLibraryPath;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        Log(LOG_ERROR, "Cannot load the burning engine: %s", why ? why : path.c_str());
        return false;
    }
    HweApi api;
    const char* missing = nullptr;
    if (!resolveAll(module, api, missing)) {
        Log(LOG_ERROR, "The burning engine %s lacks the entry point %s", path.c_str(), missing);
        dlclose(module);
        return false;
    }
    hweApi = api;
    engineModule = module;
    return true;
}

void unloadEngine()
{
    std::lock_guard<std::mutex> lock(bindingMutex);
    hweApi = HweApi{};
    if (engineModule) {
        dlclose(engineModule);
        engineModule = nullptr;
    }
}

bool engineLoaded()
{
    std::lock_guard<std::mutex> lock(bindingMutex);
    return engineModule != nullptr;
}

void setEngineLibraryPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(bindingMutex);
    engineLibraryPath = path;
}

} // namespace pyrelle
