// The offered write speeds of the current writer and disc.
#ifndef PYRELLE_WRITE_SPEEDS_H
#define PYRELLE_WRITE_SPEEDS_H

#include "pyrelle/types.h"
#include "vso_hwe.h"

namespace pyrelle {

// The list is burner().speeds: the engine's order, then the "Max" entry;
// it owns the records. Both calls take burner().lists, held across a
// rebuild and the report that follows (recursive, so a host slot may call
// back in).

// Rebuilds the list from the engine and reports it to cb (may be null).
void refreshSpeeds(HweHandle handle, CallBackInterface* cb);
// Deletes every record and empties the list.
void clearSpeeds();

} // namespace pyrelle

#endif
