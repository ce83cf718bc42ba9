// The conversion engine's entries as korvel calls them. libconvert.so is not
// linked: it is loaded from the folder of the real libkorvel.so at the first
// call of any of these, once per process, and stays loaded. Without the
// library (or with one that lacks an entry) one level-2 line says why, and
// every call answers as the engine does for a stream it cannot open: a null
// handle, 0, null; closing and releasing a null handle do nothing.
#ifndef KORVEL_CONVERT_IMPORTS_H
#define KORVEL_CONVERT_IMPORTS_H

#include "convert_engine.h"

#include <stdint.h>

namespace engine {

void* openSubtitleStream(const CIInput* input, int32_t streamId);
void closeSubtitleStream(void* handle);
void releaseSubtitleStream(void* handle);
int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback, void* user);
FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index);
// Why this thread's last call above failed (the engine's convertLastError),
// or null: also null for an engine that does not say.
const char* lastError();

} // namespace engine

#endif
