// A stand-in for a shared library that writes through temporary files: its
// own copy of the output helpers (and so its own list of pending files),
// built once linked to the logging library and once without it, as an
// engine is.
#include "atomic_output.h"

#include <string>

#define PENDING_WRITER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
fileout::AtomicOutput* g_output = nullptr;
std::string g_temporary;
} // namespace

// Starts writing path and leaves the output open; the temporary file's path,
// or null when it cannot be made.
PENDING_WRITER_EXPORT const char* PendingWriter_Begin(const char* path)
{
    delete g_output;
    g_output = new fileout::AtomicOutput;
    if (!g_output->open(path, fileout::AtomicOutput::RegularOnly) || !g_output->write("partial"))
        return nullptr;
    g_temporary = g_output->temporaryPath();
    return g_temporary.c_str();
}

// Adds a folder of this library's to its pending list.
PENDING_WRITER_EXPORT int PendingWriter_RememberFolder(const char* path)
{
    return fileout::rememberPending(path, true);
}

// The library's own signal-time clean-up entry.
PENDING_WRITER_EXPORT void PendingWriter_RemovePendingFiles(void)
{
    fileout::removePendingForSignal();
}
