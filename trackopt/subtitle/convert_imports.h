// The conversion engine's entries as korvel calls them. libconvert.so is not
// linked: it is loaded from the folder of libkorvel.so at the first call of
// any of these, once per process, and stays loaded. Without the library (or
// with one that lacks an entry) every call answers as the engine does for a
// stream it cannot open: a null handle, 0, null; closing and releasing a
// null handle do nothing.
#ifndef KORVEL_CONVERT_IMPORTS_H
#define KORVEL_CONVERT_IMPORTS_H

#include "convert_engine.h"

#include <stdint.h>

namespace engine {

void* openSubtitleStream(const CIInput* input, int32_t streamId);
void closeSubtitleStream(void* handle);
void releaseSubtitleStream(void* handle);
int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback,
                            void* user);
FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index);

} // namespace engine

// The command-line host's video entries of the engine (convertProbeMedia,
// convertDecodeVideoFrame in convert_engine.h), bound the same way, so that
// korvel-cli needs neither the engine nor its decoders at start-up. Not part
// of korvel's interface. Without the engine both answer CONVERT_MEDIA_CANNOT_OPEN.
extern "C" {
__attribute__((visibility("default"))) int32_t korvel_internal_convertProbeMedia(const char* path,
                                                                                int32_t* width,
                                                                                int32_t* height,
                                                                                int64_t* durationUs);
__attribute__((visibility("default"))) int32_t korvel_internal_convertDecodeVideoFrame(const char* path,
                                                                                      int64_t timeUs,
                                                                                      uint32_t** pixels,
                                                                                      int32_t* width,
                                                                                      int32_t* height);
}

#endif
