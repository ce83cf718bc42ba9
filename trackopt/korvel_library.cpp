// libkorvel.so is korvel_core linked whole; this unit compiles the umbrella
// header once with the library's own flags, so that the public interface
// builds on its own, and holds the library's C entries.
#include "korvel.h"

#include "atomic_output.h"

void Korvel_RemovePendingFiles(void)
{
    // The library's own list of files being written (the host's, if it
    // uses the same helpers, is a list of its own).
    fileout::removePendingForSignal();
}
