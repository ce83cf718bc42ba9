// A host against pyrelle.h with the engine stand-in and its virtual writers:
// a Qt event loop, the signals connected before init, the life cycle the
// host follows.
#include "pyrelle.h"

#include "drive_query.h"
#include "engine_binding.h"
#include "fake_sysfs.h"
#include "host_recorder.h"
#include "hwe_sim.h"
#include "log_capture.h"
#include "video_ts.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

using Calls = std::vector<std::string>;

namespace {

// Runs a Pyrelle through whole host life cycles against a simulated engine and a temporary drive
// tree, and compares the signals it emits, written out as text, with the expected reports. The
// tests share one generated video folder, while the drive tree is new for each test. A typical
// test adds writers or discs, connects a HostRecorder before init so that the first report is not
// missed, waits for reports and takes them before the next step. The later tests cover how the
// burner ends: released from a slot on either thread, or destroyed without a release.
constexpr uint32_t kDualLayerBlocks = 4173824; // 8.5 GB

// Points the simulator and the drive query at the same temporary root, so a writer added to the
// simulator also shows up as a drive of the system. A test can then remove either side's view to
// make the two disagree.
class BurnerHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object comes first and the media folder is built after it, once for the
        // suite, because the jobs only read it as their source.
        ensureApplication();
        media = new QTemporaryDir;
        ASSERT_TRUE(makeVideoTs(media->path() + "/dvd"));
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }
    void SetUp() override
    {
        // Both roots must name the same directory. With different ones the engine's writers would
        // have no drive to join and would be missing from the reports.
        ASSERT_EQ(HweSim_SetRoot(QFile::encodeName(root.path()).constData()), 0);
        pyrelle_internal_set_drive_root(QFile::encodeName(root.path()).constData());
        pyrelle::setEngineLibraryPath(VSO_HWE_PATH);
    }
    void TearDown() override
    {
        // By now the test body's own Pyrelle has been destroyed, so no burner is using the
        // simulator, and the root directory still exists because it is a fixture member.
        HweSim_Reset();
        pyrelle_internal_set_drive_root(nullptr);
        pyrelle::setEngineLibraryPath({});
    }
    // A drive of the machine that the engine does not drive.
    void addPlainDrive(int sr, const std::string& model)
    {
        // The number decides the letter the tests expect, counting from D: sr0 is D, sr2 is F and
        // sr3 is G.
        const QString d = root.path() + "/sys/class/block/sr" + QString::number(sr);
        QDir().mkpath(d + "/device");
        // The vendor is padded with blanks as a drive would report it. The expected name "OTHER
        // DRIVE D" shows that the padding has to be trimmed before vendor and model are joined.
        FakeSysfs::write(d + "/device/vendor", "OTHER   \n");
        FakeSysfs::write(d + "/device/model", model + "\n");
        FakeSysfs::write(d + "/size", "0\n");
    }
    static DVDAUTHORPARAMS params(int type, int writer, const QString& iso = {})
    {
        DVDAUTHORPARAMS p;
        std::memset(&p, 0, sizeof p);
        p.type = type;
        std::strcpy(p.label, "PYRELLE_TEST");
        std::strcpy(p.sourceDir, QFile::encodeName(media->path() + "/dvd").constData());
        // With the default argument this stays an empty string, which is what the test of the
        // refused image depends on.
        std::strcpy(p.isoPath, QFile::encodeName(iso).constData());
        // The same value that the writeSpeed report labels Max, so the job does not depend on one
        // of the disc's own speeds.
        p.burnSpeed = 65535;
        p.strictMedia = true;
        p.writer = writer;
        return p;
    }
    // The progress reports among reports, and the percentages the log's raw
    // engine values give for the same stage.
    static void expectProgressMatchesLog(const Calls& reports, const LogCapture& log, int type,
                                         const std::string& logPrefix)
    {
        // Both lists keep order and repeats, so the comparison demands one report for each logged
        // engine value, in the same sequence. A dropped, doubled or reordered report fails it.
        std::vector<int> reported, fromLog;
        const std::string prefix = "progressChanged(" + std::to_string(type) + ",";
        for (const std::string& r : reports)
            if (r.rfind(prefix, 0) == 0)
                reported.push_back(std::stoi(r.substr(prefix.size())));
        // Scales the raw value from 0..65535 to a percentage with integer division, rounding down:
        // 32767 gives 3276700 / 65535 = 49, and only 65535 itself gives 100.
        for (const LogCapture::Line& l : log.lines())
            if (l.level == 1 && l.text.rfind(logPrefix, 0) == 0)
                fromLog.push_back(static_cast<int>(std::stoul(l.text.substr(logPrefix.size())) * 100u / 65535u));
        // Checked separately because two empty lists would compare equal and hide a stage that
        // reported nothing.
        EXPECT_FALSE(reported.empty()) << "no progress of type " << type;
        EXPECT_EQ(reported, fromLog);
        EXPECT_EQ(reported.empty() ? -1 : reported.back(), 100);
    }

    static QTemporaryDir* media;
    QTemporaryDir root;
};

QTemporaryDir* BurnerHost::media = nullptr;

TEST_F(BurnerHost, WithoutTheEngineInitStillReportsTheDrivesBeforeItReturns)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    pyrelle::setEngineLibraryPath("/nonexistent/libvso_hwe.so");
    Pyrelle p;
    HostRecorder host(p);
    LogCapture log;
    EXPECT_FALSE(p.init());
    // Read straight after init without waiting, so the signal must have been emitted inside the
    // call even though init returned false.
    EXPECT_EQ(host.emitted, 1);
    EXPECT_TRUE(log.contains(2, "Failed to init VSO!"));
    host.waitFor([&] { return !host.reports.empty(); });
    // A drive is written as letter, name, engine writer index and disc size. Without the engine
    // the index is -1 and the name comes from the drive tree, so it lacks the "[D:]" prefix that
    // the engine's names carry.
    EXPECT_EQ(host.take(), (Calls{"deviceChanged(0,,[D:ACME WRITER D#-1@0])"}));
    p.blankDisc();
    EXPECT_TRUE(log.contains(1, "VSO:start blank disc"));
    p.release();
}

TEST_F(BurnerHost, DrivesAreJoinedWithTheEnginesWritersAndSortedForTheHost)
{
    // D and G are the machine's own; E and F are engine writers 0 and 1, but
    // F's drive is not in the system's list.
    addPlainDrive(0, "DRIVE D");
    addPlainDrive(3, "DRIVE G");
    ASSERT_EQ(HweSim_AddWriter(1, "ACME", "WRITER E"), 0);
    ASSERT_EQ(HweSim_AddWriter(2, "ACME", "WRITER F"), 0);
    // Removes the tree entry that adding writer 1 created, while the simulator keeps the writer.
    // That leaves an engine writer without a drive, and it must not be listed.
    QDir(root.path() + "/sys/class/block/sr2").removeRecursively();

    Pyrelle p;
    HostRecorder host(p);
    EXPECT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    // E stands between D and G although it is the only joined drive. The controller's own listing
    // puts joined writers after the others, which would read D, G, E, so this order shows the
    // sorting done for the host.
    EXPECT_EQ(host.take(),
              (Calls{"deviceChanged(0,,[D:OTHER DRIVE D#-1@0,E:[E:] ACME WRITER E#0@0,G:OTHER DRIVE G#-1@0])"}));
    p.release();
}

TEST_F(BurnerHost, ADiscIsAcceptedWithSpeedsSizeAndReadiness)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, kDualLayerBlocks), 0);
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    host.take();

    // The selection reports the emptied list at once; the writer's disc
    // follows from the engine's thread.
    const int before = host.emitted;
    p.setWriter(0);
    EXPECT_EQ(host.emitted, before + 1);
    ASSERT_TRUE(host.waitForReport("acceptDisc"));
    EXPECT_EQ(host.take(),
              (Calls{"writeSpeed([])", "writeSpeed([22160 x 16.0 - Recommended,11080 x 8.0,5540 x 4.0,65535 Max])",
                     "mediaSize(8547991552)", "readyToWrite(true)", "acceptDisc"}));
    EXPECT_EQ(p.getMediaSize(), 8547991552ull);
    p.release();
}

TEST_F(BurnerHost, BlankBurnAndImageReportTheirProgressAndEnd)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_APPENDABLE, HWESIM_DVD5_BLOCKS), 0);
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    p.setWriter(0);
    ASSERT_TRUE(host.waitForReport("acceptDisc"));
    host.take();

    {
        SCOPED_TRACE("blank");
        LogCapture log;
        p.blankDisc();
        ASSERT_TRUE(host.waitForReport("finished(1)", 60000));
        const Calls reports = host.take();
        expectProgressMatchesLog(reports, log, PROGRESS_FORMAT, "VSO: Format disc,progress is ");
        EXPECT_TRUE(log.contains(1, "VSO:start Erase"));
        EXPECT_EQ(p.lastEngineMessage().left(6), QStringLiteral("Done: "));
    }
    {
        SCOPED_TRACE("burn");
        DVDAUTHORPARAMS burn = params(TARGET_DISC, 0);
        p.setParam(&burn);
        host.waitForReport("acceptDisc", 5000);
        LogCapture log;
        p.start();
        ASSERT_TRUE(host.waitForReport("finished(0)", 120000));
        const Calls reports = host.take();
        EXPECT_TRUE(p.lastEngineMessage().startsWith("Done: ")) << p.lastEngineMessage().toStdString();
        expectProgressMatchesLog(reports, log, PROGRESS_BURN, "VSO: Burn disc,progress is ");
        expectProgressMatchesLog(reports, log, PROGRESS_FINAL, "VSO: Final disc,progress is ");
        // Burning comes before finalising.
        const auto firstFinal = std::find_if(
            reports.begin(), reports.end(), [](const std::string& r) { return r.rfind("progressChanged(1,", 0) == 0; });
        const auto lastBurn = std::find_if(reports.rbegin(), reports.rend(),
                                           [](const std::string& r) { return r.rfind("progressChanged(2,", 0) == 0; });
        EXPECT_LT(lastBurn.base() - reports.begin(), firstFinal - reports.begin() + 1);
        char disc[4096];
        ASSERT_EQ(HweSim_GetDiscPath(0, disc, sizeof disc), 0);
        EXPECT_GT(QFileInfo(QFile::decodeName(disc)).size(), 600 * 2048);
    }
    {
        SCOPED_TRACE("image");
        const QString iso = root.path() + "/out.iso";
        DVDAUTHORPARAMS image = params(TARGET_ISO, 0, iso);
        p.setParam(&image);
        p.start();
        ASSERT_TRUE(host.waitForReport("finished(0)", 120000));
        EXPECT_EQ(p.lastEngineMessage(), "Done: image written to " + iso);
        EXPECT_GT(QFileInfo(iso).size(), 600 * 2048);
    }
    p.release();
}

TEST_F(BurnerHost, AFailedJobLeavesTheEnginesReasonForTheHost)
{
    // No writer is added, because an image job has to run without one even though the parameters
    // name writer 0.
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    ASSERT_EQ(HweSim_SetFailPoint(HWESIM_IMAGE_JOBS, HWESIM_FAIL_MIDWAY), 0);
    const QString iso = root.path() + "/failed.iso";
    DVDAUTHORPARAMS image = params(TARGET_ISO, 0, iso);
    p.setParam(&image);
    p.start();
    // A failed job ends with the same finished(0) as a successful one, so the host can tell them
    // apart only by the text of lastEngineMessage.
    ASSERT_TRUE(host.waitForReport("finished(0)", 120000));
    EXPECT_TRUE(p.lastEngineMessage().startsWith("Failed: ")) << p.lastEngineMessage().toStdString();
    // The job fails midway, so this also requires that no partial image is left behind.
    EXPECT_FALSE(QFileInfo::exists(iso));
    p.release();
}

// One burner object holds the engine: a second one's init is refused with
// its reason (its own lastEngineMessage), reports the drives all the same,
// and takes nothing from the first, whose job runs to its finish with the
// first's own words. Once the first is released, the second starts.
TEST_F(BurnerHost, ASecondBurnerObjectIsRefusedAndTheFirstKeepsItsJob)
{
    Pyrelle first;
    HostRecorder firstHost(first);
    ASSERT_TRUE(first.init());
    Pyrelle second;
    HostRecorder secondHost(second);
    LogCapture log;
    EXPECT_FALSE(second.init());
    const QString refused = second.lastEngineMessage();
    EXPECT_TRUE(refused.contains("held by another burner object")) << refused.toStdString();
    EXPECT_TRUE(log.contains(2,
                             "VSO: the burning engine is held by another burner object of this process; "
                             "release that one first"));
    ASSERT_TRUE(secondHost.waitFor([&] { return !secondHost.reports.empty(); }));
    EXPECT_EQ(secondHost.take().front().rfind("deviceChanged(0,", 0), 0u);

    // The first object's job reports to the first object only; the second
    // object's requests reach no engine.
    const QString iso = root.path() + "/first.iso";
    DVDAUTHORPARAMS image = params(TARGET_ISO, 0, iso);
    DVDAUTHORPARAMS other = params(TARGET_ISO, 0, root.path() + "/second.iso");
    second.setParam(&other);
    second.start();
    first.setParam(&image);
    first.start();
    ASSERT_TRUE(firstHost.waitForReport("finished(0)", 120000));
    EXPECT_TRUE(first.lastEngineMessage().startsWith("Done: ")) << first.lastEngineMessage().toStdString();
    EXPECT_TRUE(QFileInfo::exists(iso));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/second.iso"));
    for (const std::string& r : secondHost.take())
        EXPECT_EQ(r.find("finished"), std::string::npos) << r;
    EXPECT_EQ(second.lastEngineMessage(), refused);

    first.release();
    EXPECT_TRUE(second.init());
    EXPECT_NE(second.lastEngineMessage(), refused) << "no longer refused";
    second.release();
}

TEST_F(BurnerHost, DeviceChangesArriveWithTheirReasonsAndDrives)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    host.take();
    const std::string d = "D:[D:] ACME WRITER D#0@0";
    const std::string e = "E:[E:] ACME WRITER E#1@";
    struct Step {
        const char* name;
        std::function<int()> action;
        std::string report;
    } steps[] = {
        {"writer added", [] { return HweSim_AddWriter(1, "ACME", "WRITER E"); },
         "deviceChanged(1,E,[" + d + "," + e + "0])"},
        {"disc inserted",
         [] { return HweSim_InsertDisc(1, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, kDualLayerBlocks); },
         "deviceChanged(3,E,[" + d + "," + e + "8547991552])"},
        {"disc taken out", [] { return HweSim_EjectDisc(1); }, "deviceChanged(4,E,[" + d + "," + e + "0])"},
        {"writer removed", [] { return HweSim_RemoveWriter(1); }, "deviceChanged(2,E,[" + d + "])"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.action(), 0);
        EXPECT_TRUE(host.waitForReport(s.report)) << (host.reports.empty() ? "" : host.reports.back());
        host.take();
    }
    // A drive that only the system's list shows is found by the host's own
    // report of a change, with the same signal.
    addPlainDrive(2, "DRIVE F");
    p.deviceOrDiscArrival();
    ASSERT_TRUE(host.waitForReport("deviceChanged(1,F,[" + d + ",F:OTHER DRIVE F#-1@0])"))
        << (host.reports.empty() ? "" : host.reports.back());
    p.release();
}

TEST_F(BurnerHost, AnImageWithoutAPathIsRefusedAndTheDiscIsLeftAlone)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    char disc[4096];
    ASSERT_EQ(HweSim_GetDiscPath(0, disc, sizeof disc), 0);
    Pyrelle p;
    HostRecorder host(p);
    LogCapture log;
    ASSERT_TRUE(p.init());
    p.setWriter(0);
    ASSERT_TRUE(host.waitForReport("acceptDisc"));
    DVDAUTHORPARAMS image = params(TARGET_ISO, 0);
    p.setParam(&image);
    p.start();
    EXPECT_TRUE(log.contains(2, "vso will not write an image: no image path"));
    EXPECT_EQ(p.lastEngineMessage(), QStringLiteral("Failed: no image path"));
    // The refusal is made inside start and reported through the log and the message only. The wait
    // of 1.5 seconds gives a stray finished signal time to show up.
    EXPECT_FALSE(host.waitForReport("finished(0)", 1500));
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(disc)).size(), 0);
    p.release();
}

// A host slot may release the burner from a report of its own call, while an
// engine event waits for the same drive lists.
TEST_F(BurnerHost, ASlotMayReleaseFromAReportWhileTheEngineReportsToo)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    addPlainDrive(1, "DRIVE E");
    Pyrelle p;
    HostRecorder host(p);
    ASSERT_TRUE(p.init());
    host.waitFor([&] { return !host.reports.empty(); });
    QObject receiver;
    bool released = false;
    // The receiver lives on the test's thread, where deviceOrDiscArrival is also called, so this
    // slot runs inside the emission and a plain bool is enough. The reason check keeps other
    // changes from triggering the release.
    QObject::connect(&p, &Pyrelle::deviceChanged, &receiver, [&](const QList<dvd_device>*, int reason, QString) {
        if (reason != REASON_DEVICE_REMOVED || released)
            return;
        // The engine's own report of a change, left time to wait for the lock.
        HweSim_PostEvent(HWE_EVENT_DEVICE_CHANGE, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p.release();
        released = true;
    });
    // Armed before the call that could hang: release has to stop the engine's thread while that
    // thread may itself be waiting for the drive lists.
    Watchdog watchdog("release from a slot");
    // A drive the engine does not drive goes; only the host's call sees it.
    QDir(root.path() + "/sys/class/block/sr1").removeRecursively();
    p.deviceOrDiscArrival();
    EXPECT_TRUE(released);
    EXPECT_FALSE(pyrelle::engineLoaded());
}

// A release from a slot on the engine's own thread cannot stop that thread:
// the engine is detached, reports to no one (the object may be deleted at
// once), and a later burner takes it over.
TEST_F(BurnerHost, AReleaseOnTheEnginesThreadDetachesTheEngine)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    LogCapture log;
    {
        Pyrelle p;
        HostRecorder host(p);
        ASSERT_TRUE(p.init());
        // Atomic because the slot writes it on the engine's thread while the test's thread polls
        // it.
        std::atomic<bool> released{false};
        // The direct connection is essential. With the default type the slot would be queued to
        // the thread that owns the burner, and release would run there instead of on the engine's
        // thread.
        QObject::connect(
            &p, &Pyrelle::finished, &p,
            [&](int) {
                p.release();
                released = true;
            },
            Qt::DirectConnection);
        HweSim_PostEvent(HWE_EVENT_FINISHED, 0);
        ASSERT_TRUE(host.waitFor([&] { return released.load(); }));
    }
    EXPECT_TRUE(log.contains(2, "VSO: the engine cannot be freed from its own event; it is detached"));
    // Nothing reaches the deleted object.
    HweSim_PostEvent(HWE_EVENT_FINISHED, 0);
    HweSim_AddWriter(1, "ACME", "WRITER E");
    // Leaves the detached engine time to deliver both events while no burner exists, so a use of
    // the deleted object would happen here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Pyrelle again;
    HostRecorder host(again);
    EXPECT_TRUE(again.init());
    HweSim_PostEvent(HWE_EVENT_FINISHED, 0);
    EXPECT_TRUE(host.waitForReport("finished(0)"));
    // This release comes from the test's thread, so the engine can be stopped and unloaded, unlike
    // in the first half.
    again.release();
    EXPECT_FALSE(pyrelle::engineLoaded());
}

TEST_F(BurnerHost, DestroyingWithoutReleaseStopsTheEngineFirst)
{
    ASSERT_EQ(HweSim_AddWriter(0, "ACME", "WRITER D"), 0);
    {
        // The recorder is declared after the burner and so is destroyed before it; the burner's
        // destructor then has to stop the engine alone.
        Pyrelle p;
        HostRecorder host(p);
        ASSERT_TRUE(p.init());
    }
    EXPECT_FALSE(pyrelle::engineLoaded());
    // Nothing is left to deliver these to.
    HweSim_PostEvent(HWE_EVENT_FINISHED, 0);
    HweSim_AddWriter(1, "ACME", "WRITER E");
    Pyrelle again;
    HostRecorder host(again);
    // A second init must succeed, which shows that the destructor left the engine ready to be
    // loaded again.
    EXPECT_TRUE(again.init());
    again.release();
}

} // namespace
