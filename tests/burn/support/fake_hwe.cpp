// The scripted engine (see fake_hwe.h).
#include "fake_hwe.h"

#include <cstring>
#include <mutex>

namespace {

// Plays the engine from a script: the Hwe_ entry points answer with scripted values, and those
// that act on the engine also append a line of text to a call log. The Hwe_ and FakeHwe_ functions
// share the state below under one mutex, so a test may alter the script or read the log while
// another thread is inside the engine. Hwe_RegisterCallback stores the callback that FakeHwe_Fire
// later invokes, and Hwe_Free drops it, so events get through only between those two calls.
std::mutex mutex;
FakeHweScript script;
std::vector<std::string> calls;
HweEventCallback callback = nullptr;
void* context = nullptr;
int handles = 0;
// Only its address matters: it is the handle that Hwe_Init gives out and FakeHwe_Fire passes to
// the callback.
int handleObject;

// Takes the mutex itself, and std::mutex is not recursive, so an entry point must call this before
// taking its own lock or it would deadlock.
void record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
}

// Keeps a null pointer apart from an empty string in the log: null without quotes against "" with
// them.
std::string quoted(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "null";
}

} // namespace

// Replaces the script and empties the log, but the registered callback and the handle count carry
// over.
void FakeHwe_Reset(const FakeHweScript& s)
{
    std::lock_guard<std::mutex> lock(mutex);
    script = s;
    calls.clear();
}

void FakeHwe_SetMediaStatus(int status)
{
    std::lock_guard<std::mutex> lock(mutex);
    script.mediaStatus = status;
}

void FakeHwe_SetFreeBlocks(uint32_t blocks)
{
    std::lock_guard<std::mutex> lock(mutex);
    script.freeBlocks = blocks;
}

std::vector<std::string> FakeHwe_Calls()
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

void FakeHwe_ClearCalls()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

bool FakeHwe_Fire(int code, intptr_t value)
{
    HweEventCallback cb;
    void* ctx;
    {
        // The lock covers only the copying. The callback runs unlocked, since it may call Hwe_
        // entry points that take the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        cb = callback;
        ctx = context;
    }
    if (!cb)
        return false;
    cb(&handleObject, code, value, ctx);
    return true;
}

int FakeHwe_OpenHandles()
{
    std::lock_guard<std::mutex> lock(mutex);
    return handles;
}

extern "C" {

HWE_EXPORT int Hwe_Init(int r1, int r2, HweHandle* handle)
{
    record("Hwe_Init(" + std::to_string(r1) + "," + std::to_string(r2) + ")");
    std::lock_guard<std::mutex> lock(mutex);
    // A scripted failure is still logged, but leaves the caller's handle and the open count
    // untouched.
    if (script.initResult != 0)
        return script.initResult;
    *handle = &handleObject;
    ++handles;
    return 0;
}

HWE_EXPORT int Hwe_RegisterCallback(HweHandle, HweEventCallback cb, void* ctx)
{
    record("Hwe_RegisterCallback");
    std::lock_guard<std::mutex> lock(mutex);
    callback = cb;
    context = ctx;
    return 0;
}

HWE_EXPORT int Hwe_SetDontAutoEject(HweHandle, int v)
{
    record("Hwe_SetDontAutoEject(" + std::to_string(v) + ")");
    return 0;
}

HWE_EXPORT int Hwe_Free(HweHandle)
{
    record("Hwe_Free");
    std::lock_guard<std::mutex> lock(mutex);
    callback = nullptr;
    context = nullptr;
    --handles;
    return 0;
}

HWE_EXPORT int Hwe_GetDvdWritersCount(HweHandle)
{
    // Queries like this one add nothing to the log, so polling the engine does not disturb an
    // expected list of calls.
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(script.writerNames.size());
}

HWE_EXPORT int Hwe_GetDvdWriterName(HweHandle, int index, char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (index < 0 || index >= static_cast<int>(script.writerNames.size()) || size <= 0)
        return 0;
    const std::string& name = script.writerNames[static_cast<size_t>(index)];
    // Cuts the name to leave room for the terminator: with size 4, "[E:] X" becomes "[E:" and the
    // result is still 1.
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 1;
}

HWE_EXPORT int Hwe_SetWriter(HweHandle, int index)
{
    record("Hwe_SetWriter(" + std::to_string(index) + ")");
    return 0;
}

HWE_EXPORT int Hwe_SetWriteSpeed(HweHandle, int kbps)
{
    record("Hwe_SetWriteSpeed(" + std::to_string(kbps) + ")");
    return 0;
}

HWE_EXPORT int Hwe_SetIsoPath(HweHandle, const char* path)
{
    record("Hwe_SetIsoPath(" + quoted(path) + ")");
    return 0;
}

HWE_EXPORT int Hwe_SetStrictMediaEnforcment(HweHandle, int strict)
{
    record("Hwe_SetStrictMediaEnforcment(" + std::to_string(strict) + ")");
    return 0;
}

HWE_EXPORT int Hwe_StartWriting(HweHandle, const char* path, const char* label)
{
    record("Hwe_StartWriting(" + quoted(path) + "," + quoted(label) + ")");
    return 0;
}

HWE_EXPORT int Hwe_Blank(HweHandle, int quick, int eject)
{
    record("Hwe_Blank(" + std::to_string(quick) + "," + std::to_string(eject) + ")");
    return 0;
}

HWE_EXPORT int Hwe_OpenTray(HweHandle)
{
    record("Hwe_OpenTray");
    return 0;
}

HWE_EXPORT int Hwe_CloseTray(HweHandle)
{
    record("Hwe_CloseTray");
    return 0;
}

HWE_EXPORT int Hwe_GetMediaStatus(HweHandle)
{
    std::lock_guard<std::mutex> lock(mutex);
    return script.mediaStatus;
}

HWE_EXPORT uint32_t Hwe_EmptyMediaSize(HweHandle)
{
    std::lock_guard<std::mutex> lock(mutex);
    return script.freeBlocks;
}

HWE_EXPORT int Hwe_GetWriteSpeeds(HweHandle, int* speeds, int count)
{
    std::lock_guard<std::mutex> lock(mutex);
    int i = 0;
    // Stops one short of count to keep a slot for the closing 0: with count 3, speeds 10, 20, 30
    // come out as 10, 20, 0.
    for (; i < count - 1 && i < static_cast<int>(script.kbps.size()); ++i)
        speeds[i] = script.kbps[static_cast<size_t>(i)];
    speeds[i] = 0;
    return script.speedsResult;
}

HWE_EXPORT int Hwe_GetMediaWriteSpeeds(HweHandle, float*, int)
{
    return 0;
}

// Stamps out an entry point that does nothing and returns 0 for each name in the engine header's
// list.
#define FAKE_NEUTRAL(name) \
    HWE_EXPORT int name(HweHandle) \
    { \
        return 0; \
    }
HWE_NEUTRAL_ENTRY_POINTS(FAKE_NEUTRAL)
#undef FAKE_NEUTRAL

} // extern "C"
