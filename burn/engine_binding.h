// The burning engine bound at run time: libvso_hwe.so, found beside the real
// file of libpyrelle.so, every called entry point resolved by name or none.
#ifndef PYRELLE_ENGINE_BINDING_H
#define PYRELLE_ENGINE_BINDING_H

#include "pyrelle/types.h"
#include "hwe_sim.h"
#include "vso_hwe.h"

#include <string>

// One pointer per entry point, named as the entry point.
struct HweApi {
    decltype(&::Hwe_Init) Hwe_Init = nullptr;
    decltype(&::Hwe_RegisterCallback) Hwe_RegisterCallback = nullptr;
    decltype(&::Hwe_SetDontAutoEject) Hwe_SetDontAutoEject = nullptr;
    decltype(&::Hwe_Free) Hwe_Free = nullptr;
    decltype(&::Hwe_GetDvdWritersCount) Hwe_GetDvdWritersCount = nullptr;
    decltype(&::Hwe_GetDvdWriterName) Hwe_GetDvdWriterName = nullptr;
    decltype(&::Hwe_SetWriter) Hwe_SetWriter = nullptr;
    decltype(&::Hwe_SetWriteSpeed) Hwe_SetWriteSpeed = nullptr;
    decltype(&::Hwe_SetIsoPath) Hwe_SetIsoPath = nullptr;
    decltype(&::Hwe_SetStrictMediaEnforcment) Hwe_SetStrictMediaEnforcment = nullptr;
    decltype(&::Hwe_StartWriting) Hwe_StartWriting = nullptr;
    decltype(&::Hwe_Blank) Hwe_Blank = nullptr;
    decltype(&::Hwe_OpenTray) Hwe_OpenTray = nullptr;
    decltype(&::Hwe_CloseTray) Hwe_CloseTray = nullptr;
    decltype(&::Hwe_GetMediaStatus) Hwe_GetMediaStatus = nullptr;
    decltype(&::Hwe_EmptyMediaSize) Hwe_EmptyMediaSize = nullptr;
    decltype(&::Hwe_GetWriteSpeeds) Hwe_GetWriteSpeeds = nullptr;
    decltype(&::Hwe_GetMediaWriteSpeeds) Hwe_GetMediaWriteSpeeds = nullptr;
#define HWE_NEUTRAL_MEMBER(name) HweNeutralEntry name = nullptr;
    HWE_NEUTRAL_ENTRY_POINTS(HWE_NEUTRAL_MEMBER)
#undef HWE_NEUTRAL_MEMBER
    // Optional: the simulated machine's root, offered by an engine with
    // virtual writers; null when the engine has none.
    decltype(&::HweSim_GetRoot) HweSim_GetRoot = nullptr;
};

namespace pyrelle {

// The binding itself lives in burner().binding (burner_state.h).

// Loads the engine unless it is loaded. False when the library cannot be
// loaded or lacks an entry point; nothing is then bound.
bool loadEngine();
// Frees the engine and clears the binding.
void unloadEngine();
bool engineLoaded();

// The root of the simulated machine the loaded engine answers through
// HweSim_GetRoot; empty when it has none (or no engine is loaded).
std::string engineSimulationRoot();

// Which file loadEngine opens: by default libvso_hwe.so beside
// libpyrelle.so. For tests and tools; an empty path restores the default.
void setEngineLibraryPath(const std::string& path);

} // namespace pyrelle

#endif
