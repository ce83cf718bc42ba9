// The offered write speeds of the current writer and disc.
#ifndef PYRELLE_WRITE_SPEEDS_H
#define PYRELLE_WRITE_SPEEDS_H

#include "pyrelle/types.h"
#include "vso_hwe.h"

#include <list>
#include <mutex>

namespace pyrelle {

// Process-wide list in the engine's order, then the "Max" entry; owns the
// records. Guarded by speedsLock(), which the rebuild holds across the
// report that follows (recursive, so a host slot may call back in).
extern std::list<SpeedData*> speeds;
std::recursive_mutex& speedsLock();

// Rebuilds the list from the engine and reports it to cb (may be null).
void refreshSpeeds(HweHandle handle, CallBackInterface* cb);
// Deletes every record and empties the list.
void clearSpeeds();

} // namespace pyrelle

#endif
