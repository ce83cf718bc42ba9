// Drive discovery: the join of the system's drives with the engine's writers
// and the classification of a change between two listings.
#include "drive_discovery.h"

#include "burner_state.h"
#include "log.h"
#include "pyrelle/burn_params.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kWriterNameBuffer = 257; // the engine may fill 256 bytes
constexpr int kWriterNameRoom = 256;

// Matches on the drive key alone, so a drive whose size, name or index has changed still counts as
// present.
bool hasDrive(const std::list<dvd_device>& list, const std::string& drive)
{
    return std::any_of(list.begin(), list.end(), [&](const dvd_device& d) { return d.drive == drive; });
}

} // namespace

namespace pyrelle {

// Rebuilds the host's list from a fresh system query, then joins the engine's writers to it.
// Drives without a writer keep index -1 and stay in front, while joined ones move to the back in
// engine order. With a null handle the list ends up unjoined.
void enumerateDevices(HweHandle handle)
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    std::list<dvd_device>& devices = s.devices;
    devices.clear();
    readSystemDrives();

    for (const dvd_device& d : s.systemDrives) {
        dvd_device copy = d;
        copy.index = -1;
        devices.push_back(copy);
        Log(LOG_INFO, "size is %d MB", static_cast<int32_t>(d.size >> 20));
    }

    const HweApi& api = engineApi();
    if (!handle || !api.Hwe_GetDvdWritersCount || !api.Hwe_GetDvdWriterName)
        return;
    const int count = api.Hwe_GetDvdWritersCount(handle);
    for (int i = 0; i < count; ++i) {
        char name[kWriterNameBuffer];
        std::memset(name, 0, sizeof name);
        api.Hwe_GetDvdWriterName(handle, i, name, kWriterNameRoom);
        name[kWriterNameBuffer - 1] = '\0';
        // The second character of the writer's name is the join key: a name starting "xE" matches
        // drive "E".
        const std::string letter(1, name[1]);
        auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const dvd_device& d) { return d.drive == letter; });
        if (found == devices.end())
            continue; // a writer on no listed drive is left out
        dvd_device joined;
        joined.drive = found->drive;
        joined.size = found->size;
        joined.name = name;
        joined.index = i;
        // Erasing invalidates found, so its drive and size are copied out first. If two writers
        // give the same letter, the later one replaces the earlier entry.
        devices.erase(found);
        devices.push_back(joined);
    }
}

// Compares the list with the one last compared. The counts decide first, and sizes are looked at
// only when they are equal; an added or removed report names just the first differing drive.
DeviceChange detectDeviceChange()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    const std::list<dvd_device>& devices = s.devices;
    std::list<dvd_device>& previousDevices = s.previousDevices;
    DeviceChange change;
    if (devices.size() > previousDevices.size()) {
        change.changed = true;
        change.reason = REASON_DEVICE_ADDED;
        for (const dvd_device& d : devices)
            if (!hasDrive(previousDevices, d.drive)) {
                change.drive = d.drive;
                break;
            }
    } else if (devices.size() < previousDevices.size()) {
        change.changed = true;
        change.reason = REASON_DEVICE_REMOVED;
        for (const dvd_device& d : previousDevices)
            if (!hasDrive(devices, d.drive)) {
                change.drive = d.drive;
                break;
            }
    } else {
        // There is no break here, so when several drives changed size the last one in the list is
        // reported.
        for (const dvd_device& d : devices) {
            auto before = std::find_if(previousDevices.begin(), previousDevices.end(),
                                       [&](const dvd_device& p) { return p.drive == d.drive && p.size != d.size; });
            if (before == previousDevices.end())
                continue;
            change.changed = true;
            // The search admits only unequal sizes, so not larger means smaller: 0 to 4700000000
            // bytes is REASON_MEDIA_GREW, the reverse REASON_MEDIA_SHRANK.
            change.reason = d.size > before->size ? REASON_MEDIA_GREW : REASON_MEDIA_SHRANK;
            change.drive = d.drive;
        }
    }
    // Becomes the new baseline, so the same change is not reported again by the next call.
    previousDevices = devices;
    return change;
}

} // namespace pyrelle
