// The burner's lists lock: recursive for its holder, exclusive for others,
// and an engine event's wait for it is called off by a release.
#include "burner_state.h"

#include "watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// What another thread gets from the lock while this one holds it.
bool otherThreadTakes(pyrelle::ListsLock& lock)
{
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken)
            lock.unlock();
    });
    other.join();
    return taken;
}

TEST(ListsLock, RecursiveForItsHolderExclusiveForOthers)
{
    pyrelle::ListsLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.lockUnlessReleasing());
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(otherThreadTakes(lock)); // still held once
    lock.unlock();
    EXPECT_TRUE(otherThreadTakes(lock));
    // An unlock by a thread that does not hold it changes nothing.
    lock.lock();
    std::thread([&] { lock.unlock(); }).join();
    EXPECT_FALSE(otherThreadTakes(lock));
    lock.unlock();
}

TEST(ListsLock, AReleaseCallsOffAnEventsWaitButNotAHostsWait)
{
    Watchdog watchdog("lists lock");
    pyrelle::ListsLock lock;
    lock.lock();

    // An event waiting for the lock gives up once a release begins, whether
    // it began waiting before or after.
    bool eventGotLock = true;
    std::thread event([&] {
        eventGotLock = lock.lockUnlessReleasing();
        if (eventGotLock)
            lock.unlock();
    });
    lock.beginRelease();
    event.join();
    EXPECT_FALSE(eventGotLock);

    // A free lock is taken even during a release; a host's wait is never
    // called off and ends when the holder lets go.
    bool hostGotLock = false;
    std::thread host([&] {
        lock.lock();
        hostGotLock = true;
        lock.unlock();
    });
    lock.endRelease();
    lock.unlock();
    host.join();
    EXPECT_TRUE(hostGotLock);
    lock.beginRelease();
    EXPECT_TRUE(lock.lockUnlessReleasing());
    lock.endRelease();
    lock.unlock();

    // After the release an event waits for the lock as before.
    lock.lock();
    bool laterEventGotLock = false;
    std::thread later([&] {
        laterEventGotLock = lock.lockUnlessReleasing();
        if (laterEventGotLock)
            lock.unlock();
    });
    lock.unlock();
    later.join();
    EXPECT_TRUE(laterEventGotLock);
}

} // namespace
