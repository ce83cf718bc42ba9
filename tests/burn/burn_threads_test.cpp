// The burner under concurrent use: engine events on the engine's thread
// while the host's thread selects writers and reports device changes.
#include "concurrent_host.h"

#include "burn_controller.h"
#include "drive_query.h"
#include "engine_binding.h"
#include "fake_hwe.h"
#include "fake_sysfs.h"

#include <gtest/gtest.h>

namespace {

// Fires five scripted engine events a round while a second callback rewrites the fake drives'
// sizes, then checks the signal tallies left in counts. The drive root and the engine library are
// set before the Pyrelle exists and cleared after its scope ends. Finished signals must match the
// rounds exactly, one each, while device changes need only be seen.
TEST(BurnerThreads, ScriptedEngineEventsInterleaveWithHostCalls)
{
    FakeSysfs sysfs;
    sysfs.addDrive(0, "ACME", "D");
    sysfs.addDrive(1, "ACME", "E");
    pyrelle_internal_set_drive_root(sysfs.root().toUtf8().constData());
    pyrelle::setEngineLibraryPath(FAKE_HWE_PATH);
    FakeHweScript script;
    script.writerNames = {"[D:] FAKE D", "[E:] FAKE E"};
    script.kbps = {22160, 11080, 5540};
    script.freeBlocks = 2295104;
    FakeHwe_Reset(script);

    ConcurrentHostCounts counts;
    {
        Pyrelle p;
        ASSERT_TRUE(p.init());
        static const char text[] = "engine log line";
        runConcurrentHost(
            p, 200,
            [](int i) {
                FakeHwe_Fire(EVENT_DISC_ACCEPT, 0);
                FakeHwe_Fire(EVENT_DEVICE_CHANGE, 0);
                // Rises with the round: round 199 would send 59700, still below the full-scale
                // value 65535.
                FakeHwe_Fire(EVENT_BURN_PROGRESS, i * 300);
                FakeHwe_Fire(EVENT_LOG, reinterpret_cast<intptr_t>(text));
                FakeHwe_Fire(EVENT_FINISHED, 0);
            },
            [&](int i) { sysfs.setSize(i % 2, (i % 3) * 1048576ull); }, counts);
        p.release();
    }
    EXPECT_EQ(counts.finished, 200);
    EXPECT_GE(counts.writeSpeed, 200);
    EXPECT_GT(counts.deviceChanged, 0);
    pyrelle::setEngineLibraryPath({});
    pyrelle_internal_set_drive_root(nullptr);
}

} // namespace
