// The machine's optical drives as the system lists them: the block devices
// srN under ROOT/sys/class/block, named by their vendor and model, sized by
// the block device, lettered D for sr0, E for sr1, ...
#ifndef PYRELLE_DRIVE_QUERY_H
#define PYRELLE_DRIVE_QUERY_H

#include "pyrelle/types.h"

#include <string>

namespace pyrelle {

// All below take burner().lists (burner_state.h) themselves; the drives of
// the last listing are burner().systemDrives, in srN order.

// Opens the block folder of the query root and keeps it open for later
// listings. False (logged) when it cannot be opened.
bool openBlockFolder();
// Rebuilds burner().systemDrives; opens the folder first when it is closed.
// A failed listing leaves the list empty and closes the folder.
void readSystemDrives();
// Closes the folder; the next listing opens it again.
void closeBlockFolder();

// The root the query reads: the root set through
// pyrelle_internal_set_drive_root, else the simulated machine's root that
// the engine answered at init, else "/".
std::string driveQueryRoot();
// The simulated machine's root (empty: none). Closes the folder when the
// root the query reads changes.
void setSimulationRoot(const std::string& root);

} // namespace pyrelle

// For tests and tools only (the host does not call it): the folder that
// stands for "/" in the drive query, ahead of a simulation root; null or
// empty removes it. Closes the folder, so the next listing reads the root.
extern "C" void pyrelle_internal_set_drive_root(const char* root);

#endif
