// The offered write speeds: rebuilt from the engine when a writable disc is
// accepted, emptied when the writer changes and at release.
#include "write_speeds.h"

#include "engine_binding.h"

#include <cstdio>

std::list<SpeedData*> pyrelle::speeds;

namespace {

constexpr int kMaxSpeeds = 50;        // entries the engine may fill
constexpr int kTextBufferSize = 256;  // a display text's room
constexpr int32_t kMaxSpeedValue = 65535;
const char kMaxSpeedText[] = "Max";
const char kRecommendedSuffix[] = " - Recommended";

SpeedData* makeSpeed(int32_t speed, const char* text)
{
    auto* record = new SpeedData;
    record->speed = speed;
    record->text = text;
    return record;
}

} // namespace

namespace pyrelle {

std::recursive_mutex& speedsLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void clearSpeeds()
{
    std::lock_guard<std::recursive_mutex> lock(speedsLock());
    for (SpeedData* record : speeds)
        delete record;
    speeds.clear();
}

void refreshSpeeds(HweHandle handle, CallBackInterface* cb)
{
    std::lock_guard<std::recursive_mutex> lock(speedsLock());
    clearSpeeds();

    int kbps[kMaxSpeeds] = {};
    const bool known = hweApi.Hwe_GetWriteSpeeds &&
                       hweApi.Hwe_GetWriteSpeeds(handle, kbps, kMaxSpeeds) != 0;
    if (!known) {
        if (cb)
            cb->callback_writeSpeed(speeds);
        return;
    }
    float multiples[kMaxSpeeds] = {};
    const bool showMultiples = hweApi.Hwe_GetMediaWriteSpeeds &&
                               hweApi.Hwe_GetMediaWriteSpeeds(handle, multiples, kMaxSpeeds) != 0;

    for (int i = 0; i < kMaxSpeeds && kbps[i] != 0; ++i) {
        char text[kTextBufferSize];
        int used = showMultiples
                       ? std::snprintf(text, sizeof text, "x %.1f", static_cast<double>(multiples[i]))
                       : std::snprintf(text, sizeof text, "%d Kbps", kbps[i]);
        if (used < 0)
            used = 0;
        if (i == 0 && static_cast<size_t>(used) < sizeof text)
            std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%s",
                          kRecommendedSuffix);
        speeds.push_back(makeSpeed(kbps[i], text));
    }
    speeds.push_back(makeSpeed(kMaxSpeedValue, kMaxSpeedText));

    if (cb)
        cb->callback_writeSpeed(speeds);
}

} // namespace pyrelle
