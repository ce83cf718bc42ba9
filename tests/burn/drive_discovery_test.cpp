// Drive discovery over a fake sysfs tree: the query's reading of the tree,
// its failures, the join with the engine's writers and the change reports.
#include "drive_discovery.h"

#include "burn_controller.h"
#include "burner_state.h"
#include "engine_binding.h"
#include "fake_hwe.h"
#include "fake_sysfs.h"
#include "log_capture.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <QDir>

using Calls = std::vector<std::string>;

namespace {

// Each test shapes a temporary sysfs tree, runs discovery over it and compares the resulting drive
// list, as text, with an expected string. Drives come from two sides, the sr entries of the tree
// and the writer names scripted into the fake engine, and are joined by drive letter. Results are
// read either from the reports the controller sends to the recorder or from the shared lists in
// pyrelle::burner(), which the tests touch only under its lists lock. The tree root and engine
// path are process-wide settings, so they are set before a test and cleared after it, once the
// controller has been released.
class DriveDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        pyrelle_internal_set_drive_root(sysfs.root().toUtf8().constData());
        pyrelle::setEngineLibraryPath(FAKE_HWE_PATH);
        FakeHwe_Reset({});
        controller.setCallback(&recorder);
    }
    void TearDown() override
    {
        controller.release();
        pyrelle::setEngineLibraryPath({});
        pyrelle_internal_set_drive_root(nullptr);
    }
    // The drives init reports with these engine writers.
    std::string initialDrives(const std::vector<std::string>& writers)
    {
        // The script has to be in place before init, which reads the writer names. Releasing at
        // the end lets a test call this again with other writers.
        FakeHweScript script;
        script.writerNames = writers;
        FakeHwe_Reset(script);
        controller.init();
        const Calls reports = recorder.take();
        controller.release();
        // Exactly one report is expected from init; any other number comes back as a count, so the
        // comparison fails with a readable text.
        return reports.size() == 1 ? reports[0] : "reports: " + std::to_string(reports.size());
    }

    FakeSysfs sysfs;
    Recorder recorder;
    // Declared after the recorder and so destroyed before it: the callback target outlives the
    // controller that points to it.
    BurnController controller;
};

TEST_F(DriveDiscovery, TheQueryReadsEveryOpticalDriveOfTheTree)
{
    sysfs.addDrive(0, "HL-DT-ST", "DVDRAM GH24NSD1 ", 0);
    sysfs.addDrive(2, "", "", 4700372992ull);                        // no name files' text
    // The letter follows the sr number, counting from D: sr0 is D, sr10 is N, and sr22 would be Z,
    // so sr23 gets none and is left out.
    sysfs.addDrive(10, "ACME", "LATE DRIVE");                        // sorted by number, not text
    // 200 + 1 + 100 bytes with the space between. The drive stays in the list as E, but with an
    // empty name.
    sysfs.addDrive(1, std::string(200, 'V'), std::string(100, 'M')); // name of 301 bytes
    sysfs.addDrive(23, "ACME", "NO LETTER LEFT");                    // beyond Z:
    // A size that is not a number counts as 0, as does the size file removed from sr1 below;
    // neither drops the drive.
    FakeSysfs::write(sysfs.entry(10) + "/size", "garbage\n");
    QDir().mkpath(sysfs.blockDir() + "/sda/device"); // not an optical drive
    // An sr entry without a number is skipped as well.
    QDir().mkpath(sysfs.blockDir() + "/sr");
    QDir(sysfs.entry(1)).remove("size");

    LogCapture log;
    pyrelle::enumerateDevices(nullptr);
    std::lock_guard<pyrelle::ListsLock> lock(pyrelle::burner().lists);
    EXPECT_EQ(describeDrives(pyrelle::burner().systemDrives),
              "D:HL-DT-ST DVDRAM GH24NSD1#-1@0,E:#-1@0,F:#-1@4700372992,N:ACME LATE DRIVE#-1@0");
    // Without an engine there are no writers to join, so both lists match.
    EXPECT_EQ(describeDrives(pyrelle::burner().devices), describeDrives(pyrelle::burner().systemDrives));
    // One line per listed drive, in list order, rounded down: 4700372992 / 1048576 gives 4482.
    EXPECT_EQ(log.lines(),
              (std::vector<LogCapture::Line>{
                  {1, "size is 0 MB"}, {1, "size is 0 MB"}, {1, "size is 4482 MB"}, {1, "size is 0 MB"}}));
}

TEST_F(DriveDiscovery, AFailedQueryListsNoDrivesAndTheNextOneTriesAgain)
{
    const QString elsewhere = sysfs.root() + "/later";
    pyrelle_internal_set_drive_root(elsewhere.toUtf8().constData());
    LogCapture log;
    // Writers of the engine are only listed on a drive the query knows.
    EXPECT_EQ(initialDrives({"[D:] FAKE WRITER"}), "deviceChanged(0,,[])");
    EXPECT_TRUE(log.contains(2, "Could not connect. Error code = 0x2"));
    // The same failure in words, for a host that shows the cause.
    EXPECT_TRUE(log.contains(
        2, "cannot open the drive folder " + elsewhere.toStdString() + "/sys/class/block: No such file or directory"));

    QDir().mkpath(elsewhere + "/sys/class/block/sr0/device");
    // Only the model file exists, which is enough for a listing. The reported name is the
    // engine's, not LATE.
    FakeSysfs::write(elsewhere + "/sys/class/block/sr0/device/model", "LATE");
    EXPECT_EQ(initialDrives({"[D:] FAKE WRITER"}), "deviceChanged(0,,[D:[D:] FAKE WRITER#0@0])");
}

TEST_F(DriveDiscovery, EngineWritersJoinTheDrivesOfTheirLetter)
{
    struct Case {
        const char* name;
        int drives;
        std::vector<std::string> writers;
        std::string reported;
    } cases[] = {
        {"one writer on E", 2, {"[E:] ENGINE E"}, "deviceChanged(0,,[D:ACME DRIVE 0#-1@0,E:[E:] ENGINE E#0@0])"},
        {"writers on F then D",
         3,
         {"[F:] ENGINE F", "[D:] ENGINE D"},
         "deviceChanged(0,,[E:ACME DRIVE 1#-1@0,F:[F:] ENGINE F#0@0,D:[D:] ENGINE D#1@0])"},
        {"writer on an unlisted letter",
         2,
         {"[G:] ENGINE G", "[e:] LOWER CASE", "X"},
         "deviceChanged(0,,[D:ACME DRIVE 0#-1@0,E:ACME DRIVE 1#-1@0])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < 3; ++n)
            sysfs.removeDrive(n);
        for (int n = 0; n < c.drives; ++n)
            sysfs.addDrive(n, "ACME", "DRIVE " + std::to_string(n));
        EXPECT_EQ(initialDrives(c.writers), c.reported);
    }
}

// The steps build on each other: each starts from the tree and the previous listing that the step
// before left behind.
TEST_F(DriveDiscovery, AChangeIsClassifiedAgainstThePreviousListing)
{
    struct Step {
        const char* name;
        std::function<void()> change;
        std::string reported; // empty: no report
        std::string previousAfter;
    } steps[] = {
        {"drive added", [&] { sysfs.addDrive(2, "ACME", "F"); },
         "deviceChanged(1,F,[D:ACME D#-1@0,E:ACME E#-1@0,F:ACME F#-1@0])", "D,E,F"},
        {"drive removed", [&] { sysfs.removeDrive(1); }, "deviceChanged(2,E,[D:ACME D#-1@0,F:ACME F#-1@0])", "D,F"},
        {"disc inserted", [&] { sysfs.setSize(2, 4700372992ull); },
         "deviceChanged(3,F,[D:ACME D#-1@0,F:ACME F#-1@4700372992])", "D,F"},
        {"disc taken out", [&] { sysfs.setSize(2, 0); }, "deviceChanged(4,F,[D:ACME D#-1@0,F:ACME F#-1@0])", "D,F"},
        {"two sizes change: the later drive is named",
         [&] {
             sysfs.setSize(0, 1048576);
             sysfs.setSize(2, 2097152);
         },
         "deviceChanged(3,F,[D:ACME D#-1@1048576,F:ACME F#-1@2097152])", "D,F"},
        {"one drive swapped for another",
         [&] {
             sysfs.removeDrive(2);
             sysfs.addDrive(1, "ACME", "E", 2097152);
         },
         "", "D,E"},
        {"nothing changed", [] {}, "", "D,E"},
    };
    sysfs.addDrive(0, "ACME", "D");
    sysfs.addDrive(1, "ACME", "E");
    controller.init();
    // Drops the report of init, so that each step sees only its own.
    recorder.take();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        controller.deviceOrDiscArrival();
        const Calls reports = recorder.take();
        EXPECT_EQ(reports, s.reported.empty() ? Calls{} : Calls{s.reported});
        // Held to the end of the iteration only, so the next step's arrival call starts without
        // it.
        std::lock_guard<pyrelle::ListsLock> lock(pyrelle::burner().lists);
        std::string previous;
        for (const dvd_device& d : pyrelle::burner().previousDevices)
            previous += (previous.empty() ? "" : ",") + d.drive;
        EXPECT_EQ(previous, s.previousAfter);
    }
}

TEST_F(DriveDiscovery, TheFirstNewOrVanishedDriveIsNamed)
{
    struct Case {
        std::vector<std::string> previous, current;
        int reason;
        std::string drive;
    } cases[] = {
        {{"D", "E"}, {"D", "E", "F"}, REASON_DEVICE_ADDED, "F"},
        {{"D", "E", "F"}, {"D", "F"}, REASON_DEVICE_REMOVED, "E"},
        {{"D"}, {"D", "D"}, REASON_DEVICE_ADDED, ""}, // nothing new by letter
        {{"D", "E"}, {"F", "G", "D"}, REASON_DEVICE_ADDED, "F"},
    };
    const auto list = [](const std::vector<std::string>& letters) {
        std::list<dvd_device> out;
        for (const std::string& l : letters) {
            dvd_device d;
            d.drive = l;
            out.push_back(d);
        }
        return out;
    };
    for (const Case& c : cases) {
        std::lock_guard<pyrelle::ListsLock> lock(pyrelle::burner().lists);
        pyrelle::burner().previousDevices = list(c.previous);
        pyrelle::burner().devices = list(c.current);
        // Called with the lists lock already held by the caller. It also replaces the previous
        // listing with the current one, which the size check below confirms.
        const pyrelle::DeviceChange change = pyrelle::detectDeviceChange();
        EXPECT_TRUE(change.changed);
        EXPECT_EQ(change.reason, c.reason);
        EXPECT_EQ(change.drive, c.drive);
        EXPECT_EQ(pyrelle::burner().previousDevices.size(), c.current.size());
    }
}

} // namespace
