// Drive discovery: the join of the system's drives with the engine's writers
// and the classification of a change between two listings.
#include "drive_discovery.h"

#include "engine_binding.h"
#include "log.h"
#include "pyrelle/burn_params.h"

#include <algorithm>
#include <cstring>

std::list<dvd_device> pyrelle::devices;
std::list<dvd_device> pyrelle::previousDevices;

namespace {

constexpr int kWriterNameBuffer = 257; // the engine may fill 256 bytes
constexpr int kWriterNameRoom = 256;

bool hasDrive(const std::list<dvd_device>& list, const std::string& drive)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const dvd_device& d) { return d.drive == drive; });
}

} // namespace

namespace pyrelle {

void enumerateDevices(HweHandle handle)
{
    std::lock_guard<std::recursive_mutex> lock(devicesLock());
    devices.clear();
    queryCdromDrives();

    for (const dvd_device& d : wmiDrives) {
        dvd_device copy = d;
        copy.index = -1;
        devices.push_back(copy);
        Log(LOG_INFO, "size is %d MB", static_cast<int32_t>(d.size >> 20));
    }

    if (!handle || !hweApi.Hwe_GetDvdWritersCount || !hweApi.Hwe_GetDvdWriterName)
        return;
    const int count = hweApi.Hwe_GetDvdWritersCount(handle);
    for (int i = 0; i < count; ++i) {
        char name[kWriterNameBuffer];
        std::memset(name, 0, sizeof name);
        hweApi.Hwe_GetDvdWriterName(handle, i, name, kWriterNameRoom);
        name[kWriterNameBuffer - 1] = '\0';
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
        devices.erase(found);
        devices.push_back(joined);
    }
}

DeviceChange detectDeviceChange()
{
    std::lock_guard<std::recursive_mutex> lock(devicesLock());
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
        for (const dvd_device& d : devices) {
            auto before = std::find_if(previousDevices.begin(), previousDevices.end(),
                                       [&](const dvd_device& p) {
                                           return p.drive == d.drive && p.size != d.size;
                                       });
            if (before == previousDevices.end())
                continue;
            change.changed = true;
            change.reason = d.size > before->size ? REASON_MEDIA_GREW : REASON_MEDIA_SHRANK;
            change.drive = d.drive;
        }
    }
    previousDevices = devices;
    return change;
}

} // namespace pyrelle
