// The offered write speeds: rebuilt from the engine when a writable disc is
// accepted, emptied when the writer changes and at release.
#include "write_speeds.h"

#include "burner_state.h"

#include <cstdio>

namespace {

constexpr int kMaxSpeeds = 50;       // entries the engine may fill
constexpr int kTextBufferSize = 256; // a display text's room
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

void clearSpeeds()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    std::list<SpeedData*>& speeds = s.speeds;
    // The list holds raw pointers, so each record is deleted before the nodes go; pointers handed
    // out in an earlier report dangle from here on.
    for (SpeedData* record : speeds)
        delete record;
    speeds.clear();
}

void refreshSpeeds(HweHandle handle, CallBackInterface* cb)
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    std::list<SpeedData*>& speeds = s.speeds;
    const HweApi& api = engineApi();
    // Takes the same lock a second time on this thread, which works only because the lock is
    // recursive.
    clearSpeeds();

    // Zero-filled because the loop below stops at the first 0: slots the engine leaves untouched
    // end the list.
    int kbps[kMaxSpeeds] = {};
    const bool known = api.Hwe_GetWriteSpeeds && api.Hwe_GetWriteSpeeds(handle, kbps, kMaxSpeeds) != 0;
    if (!known) {
        // The host still gets a report, with an empty list that lacks even the "Max" entry.
        if (cb)
            cb->callback_writeSpeed(speeds);
        return;
    }
    float multiples[kMaxSpeeds] = {};
    const bool showMultiples = api.Hwe_GetMediaWriteSpeeds
        && api.Hwe_GetMediaWriteSpeeds(handle, multiples, kMaxSpeeds) != 0;

    for (int i = 0; i < kMaxSpeeds && kbps[i] != 0; ++i) {
        char text[kTextBufferSize];
        // Multiples pair with kbps by index: 11080 with 8.0 shows "x 8.0", or "11080 Kbps" without
        // multiples; the record's speed is 11080 either way.
        int used = showMultiples ? std::snprintf(text, sizeof text, "x %.1f", static_cast<double>(multiples[i]))
                                 : std::snprintf(text, sizeof text, "%d Kbps", kbps[i]);
        if (used < 0)
            used = 0;
        // snprintf returns the length it wanted, so this check keeps the remaining size from
        // wrapping below zero.
        if (i == 0 && static_cast<size_t>(used) < sizeof text)
            std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%s", kRecommendedSuffix);
        speeds.push_back(makeSpeed(kbps[i], text));
    }
    speeds.push_back(makeSpeed(kMaxSpeedValue, kMaxSpeedText));

    if (cb)
        cb->callback_writeSpeed(speeds);
}

} // namespace pyrelle
