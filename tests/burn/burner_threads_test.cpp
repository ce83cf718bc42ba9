// The burner under concurrent use with the engine stand-in: events delivered
// on the engine's own thread while the host's thread selects writers and
// reports device changes, and slots call back into the burner.
#include "concurrent_host.h"

#include "drive_query.h"
#include "engine_binding.h"
#include "hwe_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>

namespace {

// Posts five events a round to the simulated engine while the other callback loads and ejects a
// disc, then compares the signal counts with the number of rounds. Unlike direct firing, posting
// only queues an event, so the test waits for the last finished signal before it releases the
// burner. The simulator, drive root and library path are reset once the burner's scope has ended.
TEST(BurnerThreads, EngineEventsInterleaveWithHostCalls)
{
    QTemporaryDir root;
    const QByteArray r = QFile::encodeName(root.path());
    ASSERT_EQ(HweSim_SetRoot(r.constData()), 0);
    pyrelle_internal_set_drive_root(r.constData());
    pyrelle::setEngineLibraryPath(VSO_HWE_PATH);
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    ASSERT_EQ(HweSim_AddWriter(1, "ACME", "WRITER E"), 0);

    constexpr int kRounds = 100;
    ConcurrentHostCounts counts;
    {
        Pyrelle p;
        ASSERT_TRUE(p.init());
        static const char text[] = "engine log line";
        runConcurrentHost(
            p, kRounds,
            [](int i) {
                HweSim_PostEvent(HWE_EVENT_DISC_ACCEPT, 0);
                HweSim_PostEvent(HWE_EVENT_DEVICE_CHANGE, 0);
                HweSim_PostEvent(HWE_EVENT_BURN_PROGRESS, i * 600);
                HweSim_PostEvent(HWE_EVENT_LOG, reinterpret_cast<intptr_t>(text));
                HweSim_PostEvent(HWE_EVENT_FINISHED, 0);
            },
            [](int i) {
                // Only writer 1 changes, loaded on even rounds and emptied on odd ones; writer 0
                // keeps its disc throughout.
                if (i % 2 == 0)
                    HweSim_InsertDisc(1, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS);
                else
                    HweSim_EjectDisc(1);
            },
            counts);
        // The engine's thread delivers what is queued.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Must come before release, which stops the delivery. The deadline turns a lost event into
        // a failed count instead of an endless wait.
        while (counts.finished < kRounds && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        p.release();
    }
    EXPECT_EQ(counts.finished, kRounds);
    EXPECT_GE(counts.writeSpeed, kRounds);
    EXPECT_GT(counts.deviceChanged, 0);
    HweSim_Reset();
    pyrelle_internal_set_drive_root(nullptr);
    pyrelle::setEngineLibraryPath({});
}

} // namespace
