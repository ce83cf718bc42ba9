// The run-time binding of the conversion engine: dlopen of libconvert.so
// beside this library at the first call, dlsym of every entry by name.
// Loading the engine pulls in its decoders and their many libraries; a
// process that never reads an internal stream does not pay for them.
#include "convert_imports.h"

#include <dlfcn.h>

#include <string>

namespace {

const char kEngineFileName[] = "libconvert.so";

struct EngineEntries {
    decltype(&::openSubtitleStream) openSubtitleStream = nullptr;
    decltype(&::closeSubtitleStream) closeSubtitleStream = nullptr;
    decltype(&::releaseSubtitleStream) releaseSubtitleStream = nullptr;
    decltype(&::decodeSubtitleRange) decodeSubtitleRange = nullptr;
    decltype(&::getDecodedSubtitle) getDecodedSubtitle = nullptr;
    decltype(&::convertProbeMedia) convertProbeMedia = nullptr;
    decltype(&::convertDecodeVideoFrame) convertDecodeVideoFrame = nullptr;
};

// The folder that holds this library, with a trailing slash; empty when the
// loader cannot say (dlopen then searches by name alone).
std::string libraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&engine::openSubtitleStream), &info) == 0 || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

template <typename Fn>
void resolve(void* module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(dlsym(module, name));
}

EngineEntries load()
{
    EngineEntries entries;
    const std::string path = libraryFolder() + kEngineFileName;
    // Never closed: handles and subtitle records the engine handed out
    // point into it for as long as the process may use them.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return entries;
    resolve(module, "openSubtitleStream", entries.openSubtitleStream);
    resolve(module, "closeSubtitleStream", entries.closeSubtitleStream);
    resolve(module, "releaseSubtitleStream", entries.releaseSubtitleStream);
    resolve(module, "decodeSubtitleRange", entries.decodeSubtitleRange);
    resolve(module, "getDecodedSubtitle", entries.getDecodedSubtitle);
    resolve(module, "convertProbeMedia", entries.convertProbeMedia);
    resolve(module, "convertDecodeVideoFrame", entries.convertDecodeVideoFrame);
    // A stream opened through an engine that cannot close or read it would
    // leak or answer half: the subtitle entries are bound together or not
    // at all.
    if (!entries.openSubtitleStream || !entries.closeSubtitleStream || !entries.releaseSubtitleStream
        || !entries.decodeSubtitleRange || !entries.getDecodedSubtitle) {
        entries.openSubtitleStream = nullptr;
        entries.closeSubtitleStream = nullptr;
        entries.releaseSubtitleStream = nullptr;
        entries.decodeSubtitleRange = nullptr;
        entries.getDecodedSubtitle = nullptr;
    }
    return entries;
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

int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback,
                            void* user)
{
    const auto fn = entries().decodeSubtitleRange;
    return fn ? fn(handle, startUs, endUs, callback, user) : 0;
}

FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index)
{
    const auto fn = entries().getDecodedSubtitle;
    return fn ? fn(handle, index) : nullptr;
}

} // namespace engine

int32_t korvel_internal_convertProbeMedia(const char* path, int32_t* width, int32_t* height, int64_t* durationUs)
{
    const auto fn = entries().convertProbeMedia;
    return fn ? fn(path, width, height, durationUs) : CONVERT_MEDIA_CANNOT_OPEN;
}

int32_t korvel_internal_convertDecodeVideoFrame(const char* path, int64_t timeUs, uint32_t** pixels,
                                                int32_t* width, int32_t* height)
{
    if (pixels)
        *pixels = nullptr;
    const auto fn = entries().convertDecodeVideoFrame;
    return fn ? fn(path, timeUs, pixels, width, height) : CONVERT_MEDIA_CANNOT_OPEN;
}
