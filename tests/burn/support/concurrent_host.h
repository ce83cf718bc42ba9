// A host that hammers the burner from its thread while engine events arrive
// on the engine's thread, with slots that call back into the burner from
// inside the signals. Used against the scripted engine and the engine
// stand-in; run under ThreadSanitizer.
#ifndef TESTS_BURN_CONCURRENT_HOST_H
#define TESTS_BURN_CONCURRENT_HOST_H

#include "pyrelle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

struct ConcurrentHostCounts {
    std::atomic<int> deviceChanged{0};
    std::atomic<int> writeSpeed{0};
    std::atomic<int> finished{0};
};

// post(i) makes the engine deliver a few events (on its own thread); change(i)
// changes the drives the system lists. Runs rounds of both against host
// calls of setWriter and deviceOrDiscArrival.
inline void runConcurrentHost(Pyrelle& p, int rounds, const std::function<void(int)>& post,
                              const std::function<void(int)>& change, ConcurrentHostCounts& counts)
{
    thread_local int depth = 0;
    // Slots read what the pointers show and call back in: the speed slot
    // re-reads the drives (speed lock, then the drive lock), the drive slot
    // selects a writer (drive lock, then the speed lock).
    QObject::connect(&p, &Pyrelle::deviceChanged, [&](const QList<dvd_device>* list, int, QString) {
        ++counts.deviceChanged;
        size_t bytes = 0;
        for (const dvd_device& d : *list)
            bytes += d.name.size() + d.drive.size();
        (void)bytes;
        if (depth++ == 0)
            p.setWriter(0);
        --depth;
    });
    QObject::connect(&p, &Pyrelle::writeSpeed, [&](const QList<SpeedData*>* list) {
        ++counts.writeSpeed;
        size_t chars = 0;
        for (const SpeedData* s : *list)
            chars += s->text.size();
        (void)chars;
        if (depth++ == 0) {
            p.deviceOrDiscArrival();
            (void)p.getMediaSize();
        }
        --depth;
    });
    QObject::connect(&p, &Pyrelle::finished, [&](int) { ++counts.finished; });

    std::thread engineSide([&] {
        for (int i = 0; i < rounds; ++i)
            post(i);
    });
    for (int i = 0; i < rounds; ++i) {
        change(i);
        p.setWriter(i % 2);
        p.deviceOrDiscArrival();
    }
    engineSide.join();
}

#endif
