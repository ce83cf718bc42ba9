// A scripted burning engine for the burn-control tests: the Hwe_ entry points
// of the engine's contract, answering what the test set, recording every
// call. FakeHwe_Fire delivers an event through the registered callback on
// the calling thread (tests call it from a thread of their own, the engine's).
#ifndef TESTS_BURN_FAKE_HWE_H
#define TESTS_BURN_FAKE_HWE_H

#include "vso_hwe.h"

#include <string>
#include <vector>

#if defined(__GNUC__)
#define FAKE_HWE_EXPORT __attribute__((visibility("default")))
#else
#define FAKE_HWE_EXPORT
#endif

struct FakeHweScript {
    int initResult = 0;
    std::vector<std::string> writerNames; // "[E:] VENDOR MODEL"
    int mediaStatus = 1;
    uint32_t freeBlocks = 0;
    int speedsResult = 1;
    std::vector<int> kbps; // 0-ended by the fake
};

FAKE_HWE_EXPORT void FakeHwe_Reset(const FakeHweScript& script);
FAKE_HWE_EXPORT void FakeHwe_SetMediaStatus(int status);
FAKE_HWE_EXPORT void FakeHwe_SetFreeBlocks(uint32_t blocks);
// Every call since the last reset, e.g. "Hwe_SetWriter(2)".
FAKE_HWE_EXPORT std::vector<std::string> FakeHwe_Calls();
FAKE_HWE_EXPORT void FakeHwe_ClearCalls();
// False when no callback is registered.
FAKE_HWE_EXPORT bool FakeHwe_Fire(int code, intptr_t value);
// Handles handed out by Hwe_Init and not yet freed.
FAKE_HWE_EXPORT int FakeHwe_OpenHandles();

#endif
