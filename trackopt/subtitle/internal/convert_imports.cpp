// The run-time binding of the conversion engine: libconvert.so is opened
// from the folder of the real libkorvel.so (links resolved) at the first
// call, and its subtitle entries are bound all together or not at all.
// Loading the engine pulls in its decoders and their many libraries; a
// process that never reads an internal stream does not pay for them.
#include "convert_imports.h"

#include "log.h"
#include "runtime_library.h"

#include <string>

#include <dlfcn.h>

namespace {

const char kEngineFileName[] = "libconvert.so";

struct EngineEntries {
    decltype(&::openSubtitleStream) openSubtitleStream = nullptr;
    decltype(&::closeSubtitleStream) closeSubtitleStream = nullptr;
    decltype(&::releaseSubtitleStream) releaseSubtitleStream = nullptr;
    decltype(&::decodeSubtitleRange) decodeSubtitleRange = nullptr;
    decltype(&::getDecodedSubtitle) getDecodedSubtitle = nullptr;
    decltype(&::convertLastError) lastError = nullptr; // optional: an engine without it gives no causes
};

EngineEntries load()
{
    EngineEntries e;
    const std::string folder = runtime::folderOf(reinterpret_cast<const void*>(&engine::openSubtitleStream));
    std::string error;
    // Never closed: handles and subtitle records the engine handed out
    // point into it for as long as the process may use them.
    // Lazily bound: the engine's own calls are resolved as they are made
    // (about a tenth of a pass's start-up in the loader otherwise).
    void* module = runtime::openBeside(folder, kEngineFileName, &error, runtime::Binding::Lazy);
    if (!module) {
        Log(LOG_ERROR, "the conversion engine is missing: %s", error.c_str());
        return e;
    }
    // A stream opened through an engine that cannot close or read it would
    // leak or answer half.
    const runtime::Entry entries[] = {
        {"openSubtitleStream", reinterpret_cast<void**>(&e.openSubtitleStream)},
        {"closeSubtitleStream", reinterpret_cast<void**>(&e.closeSubtitleStream)},
        {"releaseSubtitleStream", reinterpret_cast<void**>(&e.releaseSubtitleStream)},
        {"decodeSubtitleRange", reinterpret_cast<void**>(&e.decodeSubtitleRange)},
        {"getDecodedSubtitle", reinterpret_cast<void**>(&e.getDecodedSubtitle)},
    };
    if (!runtime::bindAll(module, entries, sizeof entries / sizeof entries[0], &error)) {
        Log(LOG_ERROR, "the conversion engine %s%s cannot be used: %s", folder.c_str(), kEngineFileName, error.c_str());
        return e;
    }
    e.lastError = reinterpret_cast<decltype(e.lastError)>(dlsym(module, "convertLastError"));
    return e;
}

// Bound at the first call; the initialisation of a function-local static is
// thread-safe.
const EngineEntries& entries()
{
    static const EngineEntries bound = load();
    return bound;
}

} // namespace

namespace engine {

void* openSubtitleStream(const CIInput* input, int32_t streamId)
{
    const auto fn = entries().openSubtitleStream;
    return fn ? fn(input, streamId) : nullptr;
}

void closeSubtitleStream(void* handle)
{
    const auto fn = entries().closeSubtitleStream;
    if (fn)
        fn(handle);
}

void releaseSubtitleStream(void* handle)
{
    const auto fn = entries().releaseSubtitleStream;
    if (fn)
        fn(handle);
}

int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback, void* user)
{
    const auto fn = entries().decodeSubtitleRange;
    return fn ? fn(handle, startUs, endUs, callback, user) : 0;
}

FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index)
{
    const auto fn = entries().getDecodedSubtitle;
    return fn ? fn(handle, index) : nullptr;
}

const char* lastError()
{
    const auto fn = entries().lastError;
    return fn ? fn() : nullptr;
}

} // namespace engine
