// The drive list the host is given: the system's optical drives joined with
// the engine's writers, and what changed since the list was last compared.
#ifndef PYRELLE_DRIVE_DISCOVERY_H
#define PYRELLE_DRIVE_DISCOVERY_H

#include "drive_query.h"
#include "vso_hwe.h"

#include <string>

namespace pyrelle {

// The lists are burner().devices and burner().previousDevices (guarded by
// burner().lists, which both calls take themselves). devices holds one
// entry per system drive in the query's order, except that drives with an
// engine writer stand at the end in writer-index order.

// Rebuilds burner().systemDrives and devices; handle is the engine handle,
// null when there is none (then no engine writer is joined).
void enumerateDevices(HweHandle handle);

struct DeviceChange {
    bool changed = false;
    int reason = 0;    // REASON_*
    std::string drive; // the drive the reason names; empty when none
};

// The step from previousDevices to devices; previousDevices becomes a copy
// of devices in every case.
DeviceChange detectDeviceChange();

} // namespace pyrelle

#endif
