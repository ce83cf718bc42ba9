// libkorvel.so is korvel_core linked whole; this unit compiles the umbrella
// header once with the library's own flags, so that the public interface
// builds on its own, and holds the library's C entries.
#include "korvel.h"

#include "atomic_output.h"

void Korvel_RemovePendingFiles(void)
{
    // The library's own list of files being written and, through the
    // logging library's list of clean-ups, every other list of the process.
    fileout::removePendingForSignal();
}
