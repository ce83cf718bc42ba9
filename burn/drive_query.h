// The machine's optical drives as the system lists them: the block devices
// srN under ROOT/sys/class/block, named by their vendor and model, sized by
// the block device, lettered D for sr0, E for sr1, ...
#ifndef PYRELLE_DRIVE_QUERY_H
#define PYRELLE_DRIVE_QUERY_H

#include "pyrelle/types.h"

#include <list>
#include <mutex>
#include <string>

namespace pyrelle {

// The one lock of the drive lists (wmiDrives, devices, previousDevices) and
// of the query's connection, held across a rebuild and the report that
// follows. Recursive, so a host slot may call back into the burner. Where
// both are held it is taken before speedsLock().
std::recursive_mutex& devicesLock();

// The drives of the last query, in srN order. Guarded by devicesLock().
extern std::list<dvd_device> wmiDrives;

// Opens the drive folder of the query root and keeps it open for later
// queries. False (logged) when it cannot be opened.
bool connectWmi();
// Rebuilds wmiDrives; connects first when there is no connection. A failed
// listing leaves wmiDrives empty and drops the connection.
void queryCdromDrives();
// Drops the connection.
void releaseWmi();

// The root the query reads ("/" unless set). Set through
// pyrelle_internal_set_drive_root.
std::string driveQueryRoot();

} // namespace pyrelle

// For tests and tools only (the host does not call it): the folder that
// stands for "/" in the drive query; null or empty restores "/". Drops the
// connection, so the next query reads the new root.
extern "C" PYRELLE_EXPORT void pyrelle_internal_set_drive_root(const char* root);

#endif
