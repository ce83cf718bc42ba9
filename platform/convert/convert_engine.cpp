// The five subtitle entries of the conversion engine, with C linkage.
#include "convert_engine.h"

#include "subtitle_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// The source descriptor's first member is its path: 512 bytes of UTF-8,
// read up to the terminator within that size.
constexpr size_t kPathSize = 512;
constexpr char kUfileMarker[] = "ufile:";

std::string sourcePath(const CIInput* input)
{
    const char* p = reinterpret_cast<const char*>(input);
    std::string path(p, strnlen(p, kPathSize));
    if (path.compare(0, sizeof kUfileMarker - 1, kUfileMarker) == 0)
        path.erase(0, sizeof kUfileMarker - 1);
    return path;
}

convert::SubtitleStream* stream(void* handle)
{
    return static_cast<convert::SubtitleStream*>(handle);
}

} // namespace

extern "C" {

void* openSubtitleStream(const CIInput* input, int32_t streamId)
{
    convert::clearError();
    if (!input)
        return nullptr;
    try {
        const std::string path = sourcePath(input);
        void* handle = convert::SubtitleStream::open(path, streamId).release();
        if (!handle && !convert::lastError())
            convert::noteError("stream " + std::to_string(streamId) + " of " + path + " cannot be opened");
        return handle;
    } catch (const std::bad_alloc&) {
        convert::noteError("out of memory");
        return nullptr;
    }
}

void closeSubtitleStream(void* handle)
{
    if (handle)
        stream(handle)->close();
}

void releaseSubtitleStream(void* handle)
{
    delete stream(handle);
}

int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback, void* user)
{
    convert::clearError();
    if (!handle)
        return 0;
    // No source is longer than 2^60 us; held there, the seek's arithmetic
    // stays within 64 bits.
    constexpr int64_t kLimit = int64_t(1) << 60;
    startUs = std::clamp(startUs, -kLimit, kLimit);
    endUs = std::clamp(endUs, -kLimit, kLimit);
    try {
        return stream(handle)->decodeRange(startUs, endUs, callback, user);
    } catch (const std::bad_alloc&) {
        convert::noteError("out of memory");
        return 0;
    }
}

const char* convertLastError(void)
{
    return convert::lastError();
}

FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index)
{
    if (!handle)
        return nullptr;
    try {
        return stream(handle)->decoded(index);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // extern "C"
