// The simulated machine chosen through the engine alone: a host sets the
// simulation root and adds virtual writers before init, and the burner reads
// the drives below that root, as a real host would see them.
#include "pyrelle.h"

#include "drive_query.h"
#include "engine_binding.h"
#include "fake_sysfs.h"
#include "host_recorder.h"
#include "hwe_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using Calls = std::vector<std::string>;

namespace {

class SimulationRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override
    {
        // The burner's core is linked here, so the engine is not beside it.
        pyrelle::setEngineLibraryPath(VSO_HWE_PATH);
        ASSERT_EQ(HweSim_SetRoot(QFile::encodeName(root.path()).constData()), 0);
    }
    void TearDown() override
    {
        HweSim_Reset();
        pyrelle::setEngineLibraryPath({});
        pyrelle_internal_set_drive_root(nullptr);
    }
    QTemporaryDir root;
};

TEST_F(SimulationRoot, AHostThatSetsTheRootThroughTheEngineSeesItsVirtualWriters)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    // Joined with the engine's writer: the drive was read below the root.
    EXPECT_EQ(host.take(), (Calls{"deviceChanged(0,,[D:[D:] ACME WRITER D#0@0])"}));

    // A writer added later arrives through the engine's device event.
    ASSERT_EQ(HweSim_AddWriter(1, "ACME", "WRITER E"), 0);
    ASSERT_TRUE(host.waitFor([&] { return !host.reports.empty(); }));
    EXPECT_EQ(host.take(), (Calls{"deviceChanged(1,E,[D:[D:] ACME WRITER D#0@0,E:[E:] ACME WRITER E#1@0])"}));
    p.release();
    // Without the engine the burner reads the machine again.
    EXPECT_EQ(pyrelle::driveQueryRoot(), "/");
}

TEST_F(SimulationRoot, ARootSetForTestsWinsOverTheEngines)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    QTemporaryDir other;
    QDir().mkpath(other.path() + "/sys/class/block/sr1/device");
    FakeSysfs::write(other.path() + "/sys/class/block/sr1/device/model", "DRIVE E\n");
    pyrelle_internal_set_drive_root(QFile::encodeName(other.path()).constData());
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    EXPECT_EQ(host.take(), (Calls{"deviceChanged(0,,[E:DRIVE E#-1@0])"}));
    p.release();
}

} // namespace
