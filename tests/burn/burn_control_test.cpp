// Burn control against a scripted engine: the engine calls each request
// makes, the reports each engine event gives, the log lines.
#include "burn_controller.h"
#include "drive_query.h"
#include "engine_binding.h"
#include "fake_hwe.h"
#include "fake_sysfs.h"
#include "log_capture.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using Calls = std::vector<std::string>;

namespace {

// Events come from a thread that is not the test's, as the engine's do.
void fire(int code, intptr_t value = 0)
{
    // The join waits until the event has been delivered, so a test can read the recorder right
    // after fire() without racing the other thread.
    std::thread engine([&] { EXPECT_TRUE(FakeHwe_Fire(code, value)); });
    engine.join();
}

// Zeroing the record first terminates the texts and turns strictMedia off. The speed 5540 and the
// writer 1 return in the expected engine calls, so changing them here means changing those lists.
DVDAUTHORPARAMS makeParams(int type)
{
    DVDAUTHORPARAMS p;
    std::memset(&p, 0, sizeof p);
    p.type = type;
    std::strcpy(p.label, "HOLIDAY");
    std::strcpy(p.sourceDir, "/media/dvd");
    std::strcpy(p.isoPath, "/tmp/out.iso");
    p.burnSpeed = 5540;
    p.writer = 1;
    return p;
}

// Places the controller between a scripted engine and a recorder. Requests to the controller show
// up as text in FakeHwe_Calls(), and events fired by the engine show up as text in
// recorder.take(). Both collect until they are cleared or taken, so a test clears them wherever it
// wants to compare only its latest step.
class BurnControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first drive's vendor and model are padded with spaces, yet the reports expect "ACME
        // DVDRW 1", so the padding must be trimmed.
        sysfs.addDrive(0, "ACME    ", "DVDRW 1         ", 0);
        sysfs.addDrive(1, "ACME", "DVDRW 2", 0);
        // The drive root and the library path have to be set before init(), which reads the drives
        // and loads the engine.
        pyrelle_internal_set_drive_root(sysfs.root().toUtf8().constData());
        pyrelle::setEngineLibraryPath(FAKE_HWE_PATH);
        FakeHweScript script;
        // The engine names a single writer for two drives, so tests can tell a drive matched by
        // its letter from one the engine does not know.
        script.writerNames = {"[E:] FAKE WRITER"};
        script.freeBlocks = 2295104; // a blank single-layer DVD
        script.kbps = {11080, 5540};
        FakeHwe_Reset(script);
        controller.setCallback(&recorder);
    }
    void TearDown() override
    {
        // Releasing unloads the engine while the fake library's path and the drive root are still
        // in place; only then are both cleared for the next test.
        controller.release();
        pyrelle::setEngineLibraryPath({});
        pyrelle_internal_set_drive_root(nullptr);
    }
    // init, then forget what it called and reported.
    void ready()
    {
        // A failed ASSERT leaves only ready(), and the test body would still go on.
        ASSERT_TRUE(controller.init());
        FakeHwe_ClearCalls();
        recorder.take();
    }

    FakeSysfs sysfs;
    Recorder recorder;
    // Declared last and so destroyed first, while the recorder it was given as callback still
    // exists.
    BurnController controller;
};

TEST_F(BurnControl, InitStartsTheEngineAndReportsTheDrivesOnce)
{
    LogCapture log;
    EXPECT_TRUE(controller.init());
    EXPECT_EQ(FakeHwe_Calls(), (Calls{"Hwe_Init(0,0)", "Hwe_RegisterCallback", "Hwe_SetDontAutoEject(1)"}));
    // D keeps its own name and writer number -1, because the engine has no entry for it. E takes
    // the engine's name and the number 0 from the entry that begins with "[E:]".
    EXPECT_EQ(recorder.take(), (Calls{"deviceChanged(0,,[D:ACME DVDRW 1#-1@0,E:[E:] FAKE WRITER#0@0])"}));
    EXPECT_EQ(log.count(1, "size is 0 MB"), 2u);

    // A second init keeps the one engine handle and reports again.
    EXPECT_TRUE(controller.init());
    EXPECT_EQ(FakeHwe_OpenHandles(), 1);
    // Still the three calls of the first init, so the second one asked nothing new of the engine.
    EXPECT_EQ(FakeHwe_Calls().size(), 3u);
    EXPECT_EQ(recorder.take(), (Calls{"deviceChanged(0,,[D:ACME DVDRW 1#-1@0,E:[E:] FAKE WRITER#0@0])"}));

    controller.release();
    EXPECT_EQ(FakeHwe_OpenHandles(), 0);
    EXPECT_FALSE(pyrelle::engineLoaded());
    EXPECT_EQ(controller.getMediaSize(), 0u);
}

TEST_F(BurnControl, WithoutAnEngineTheDrivesAreStillReportedAndRequestsReachNothing)
{
    // The two ways an engine can be absent: the library cannot be loaded, or it loads and Hwe_Init
    // returns an error. Either way init() fails but the drives are reported, with E under its own
    // name since the engine's writer names are not used.
    struct Case {
        const char* name;
        std::string library;
        int initResult;
        std::string logged;
    } cases[] = {
        {"library missing", "/nonexistent/libvso_hwe.so", 0, "Failed to init VSO!"},
        {"Hwe_Init fails", FAKE_HWE_PATH, -5, "Failed to call Hwe_Init. ret: -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyrelle::setEngineLibraryPath(c.library);
        FakeHweScript script;
        script.initResult = c.initResult;
        script.writerNames = {"[E:] FAKE WRITER"};
        FakeHwe_Reset(script);
        LogCapture log;
        EXPECT_FALSE(controller.init());
        EXPECT_TRUE(log.contains(2, c.logged));
        EXPECT_EQ(recorder.take(), (Calls{"deviceChanged(0,,[D:ACME DVDRW 1#-1@0,E:ACME DVDRW 2#-1@0])"}));

        DVDAUTHORPARAMS p = makeParams(TARGET_DISC);
        controller.setParam(&p);
        controller.start();
        controller.setWriter(0);
        controller.openTray();
        controller.closeTray();
        controller.blankDisc();
        // Without an engine the blank request still logs its line, whereas setWriter logs nothing.
        EXPECT_TRUE(log.contains(1, "VSO:start blank disc"));
        EXPECT_FALSE(log.contains(1, "VSO:set writer 0"));
        EXPECT_EQ(controller.getMediaSize(), 0u);
        EXPECT_TRUE(recorder.take().empty());
        const Calls calls = FakeHwe_Calls();
        // With the library missing no call can arrive, and with a failing Hwe_Init that one call
        // must be the last.
        EXPECT_TRUE(calls.empty() || calls == Calls{"Hwe_Init(0,0)"});
        controller.release();
    }
}

TEST_F(BurnControl, SetParamCallsWhatTheTargetNeeds)
{
    ready();
    // The last row's type is neither disc nor ISO, and the engine must not hear of it.
    struct Case {
        int type;
        Calls calls;
    } cases[] = {
        {TARGET_DISC, {"Hwe_SetWriter(1)", "Hwe_SetWriteSpeed(5540)"}},
        {TARGET_ISO, {"Hwe_SetIsoPath(\"/tmp/out.iso\")"}},
        {1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DVDAUTHORPARAMS p = makeParams(c.type);
        controller.setParam(&p);
        EXPECT_EQ(FakeHwe_Calls(), c.calls);
        FakeHwe_ClearCalls();
    }
    // A null record clears the stored one: start has nothing to start.
    controller.setParam(nullptr);
    controller.start();
    EXPECT_TRUE(FakeHwe_Calls().empty());
}

TEST_F(BurnControl, StartHandsTheVideoTsPathAndTheLabel)
{
    ready();
    // "/VIDEO_TS" is appended to the folder as it stands: backslashes are kept, and a trailing
    // slash leads to a double one.
    struct Case {
        const char* sourceDir;
        bool strict;
        std::string path;
    } cases[] = {
        {"D:\\dvd", true, "D:\\dvd/VIDEO_TS"},
        {"/media/dvd/", false, "/media/dvd//VIDEO_TS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceDir);
        DVDAUTHORPARAMS p = makeParams(TARGET_DISC);
        std::strcpy(p.sourceDir, c.sourceDir);
        p.strictMedia = c.strict;
        controller.setParam(&p);
        // Drops the calls made by setParam, so that only those of start() are compared.
        FakeHwe_ClearCalls();
        LogCapture log;
        controller.start();
        EXPECT_TRUE(log.contains(1, std::string("vso will burn from ") + c.sourceDir));
        EXPECT_EQ(FakeHwe_Calls(),
                  (Calls{"Hwe_SetStrictMediaEnforcment(" + std::to_string(c.strict) + ")",
                         "Hwe_StartWriting(\"" + c.path + "\",\"HOLIDAY\")"}));
        FakeHwe_ClearCalls();
    }
}

TEST_F(BurnControl, TextsAreReadOnlyWithinTheirRoomAndLongFoldersAreRefused)
{
    ready();
    // Every text filled to its last byte, none terminated.
    DVDAUTHORPARAMS p = makeParams(TARGET_ISO);
    // With no terminating zero in any text, reading has to stop at the end of each field. The
    // expected 257 characters are the full room of isoPath.
    std::memset(p.label, 'L', sizeof p.label);
    std::memset(p.isoPath, 'I', sizeof p.isoPath);
    std::memset(p.sourceDir, 'S', sizeof p.sourceDir);
    controller.setParam(&p);
    EXPECT_EQ(FakeHwe_Calls(), (Calls{"Hwe_SetIsoPath(\"" + std::string(257, 'I') + "\")"}));
    FakeHwe_ClearCalls();

    // 257 characters of folder do not fit 259 with "/VIDEO_TS": refused.
    LogCapture log;
    // The ending "/VIDEO_TS" has 9 characters, so 257 + 9 = 266 exceeds 259 and the engine must
    // not be called at all, not even for the strict setting.
    controller.start();
    EXPECT_TRUE(FakeHwe_Calls().empty());
    EXPECT_TRUE(log.contains(
        2, "vso will not burn from " + std::string(257, 'S') + ": the path would be longer than 259 characters"));

    // 251 is one too many; 250 makes a path of exactly 259.
    std::memset(p.sourceDir, 0, sizeof p.sourceDir);
    std::memset(p.sourceDir, 'S', 251);
    // There is no new setParam before this start, yet the changed folder counts. The controller
    // reads the caller's record through the pointer it was given, so that record must stay alive
    // until the job has started. Here 251 + 9 = 260 is one over the limit.
    controller.start();
    EXPECT_TRUE(FakeHwe_Calls().empty());
    // The record now holds 250 characters, and 250 + 9 = 259 just fits.
    p.sourceDir[250] = '\0';
    controller.start();
    EXPECT_EQ(
        FakeHwe_Calls(),
        (Calls{"Hwe_SetStrictMediaEnforcment(0)",
               "Hwe_StartWriting(\"" + std::string(250, 'S') + "/VIDEO_TS\",\"" + std::string(257, 'L') + "\")"}));
}

TEST_F(BurnControl, FinishReportsOneAfterABlankOnly)
{
    ready();
    // Lives outside the loop because the controller keeps pointing to it from one case to the
    // next.
    DVDAUTHORPARAMS p = makeParams(TARGET_DISC);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string finished;
    } cases[] = {
        {"blank", [&] { controller.blankDisc(); }, "finished(1)"},
        {"burn",
         [&] {
             controller.setParam(&p);
             controller.start();
         },
         "finished(0)"},
        {"blank then set param",
         [&] {
             // setParam alone is enough to end the blank state, even when no start follows.
             controller.blankDisc();
             controller.setParam(&p);
         },
         "finished(0)"},
        {"blank then start",
         [&] {
             controller.blankDisc();
             controller.setParam(&p);
             controller.start();
         },
         "finished(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // A finish is reported as 1 only if a blank was the latest request. The second finish
        // below must give 0 in each case, so one blank cannot mark a later job.
        fire(EVENT_FINISHED);
        EXPECT_EQ(recorder.take(), (Calls{c.finished}));
        // The flag is gone with the finish event.
        fire(EVENT_FINISHED);
        EXPECT_EQ(recorder.take(), (Calls{"finished(0)"}));
    }
    EXPECT_TRUE(std::find(FakeHwe_Calls().begin(), FakeHwe_Calls().end(), "Hwe_Blank(0,1)") != FakeHwe_Calls().end());
}

TEST_F(BurnControl, DiscAcceptReportsByMediaStatus)
{
    ready();
    // A block has 2048 bytes: 2295104 * 2048 = 4700372992, which would not fit in 32 bits.
    const std::string fullSize = "mediaSize(4700372992)"; // 2295104 blocks: above 4 GiB
    // Statuses 0 and 1 report speeds and size and differ in the ready flag, -1 and 2 to 4 report a
    // size of zero, and 7 reports just the acceptance. The script gives two speeds; the 65535 at
    // the end of the list is added by the controller. The order of the reports is checked too.
    struct Case {
        int status;
        Calls reports;
    } cases[] = {
        {1, {"writeSpeed([11080,5540,65535])", fullSize, "readyToWrite(true)", "acceptDisc"}},
        {0, {"writeSpeed([11080,5540,65535])", fullSize, "readyToWrite(false)", "acceptDisc"}},
        {-1, {"mediaSize(0)", "acceptDisc"}},
        {2, {"mediaSize(0)", "acceptDisc"}},
        {3, {"mediaSize(0)", "acceptDisc"}},
        {4, {"mediaSize(0)", "acceptDisc"}},
        {7, {"acceptDisc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakeHwe_SetMediaStatus(c.status);
        LogCapture log;
        fire(EVENT_DISC_ACCEPT);
        EXPECT_EQ(recorder.take(), c.reports);
        EXPECT_EQ(log.contains(1, "VSO:emit ready to write"), c.status == 0 || c.status == 1);
    }
    // The last size reported in the loop was 0, so getMediaSize() does not simply repeat the
    // latest report.
    EXPECT_EQ(controller.getMediaSize(), 4700372992ull);
}

TEST_F(BurnControl, OtherEventsReportAndLogAsTheirCodeSays)
{
    ready();
    // The log event carries the address of this text as its value, so the array has to outlive the
    // call to fire().
    const char text[] = "Writing lead-out";
    // Progress runs from 0 to 65535 and is reported as a percentage cut to a whole number: 32767 *
    // 100 / 65535 is 49.99 and gives 49, while 656 gives 1.001 and so 1. Codes without a log text
    // must leave the log empty as well.
    struct Case {
        int code;
        intptr_t value;
        Calls reports;
        std::string logged;
    } cases[] = {
        {EVENT_DISC_REJECT, 0, {"rejectDisc(false)", "mediaSize(0)"}, ""},
        {EVENT_ERASE_START, 0, {}, "VSO:start Erase"},
        {EVENT_FORMAT_PROGRESS, 65535, {"progressChanged(0,100)"}, "VSO: Format disc,progress is 65535"},
        {EVENT_BURN_PROGRESS, 32767, {"progressChanged(2,49)"}, "VSO: Burn disc,progress is 32767"},
        {EVENT_FINAL_PROGRESS, 0, {"progressChanged(1,0)"}, "VSO: Final disc,progress is 0"},
        {EVENT_BURN_PROGRESS, 656, {"progressChanged(2,1)"}, "VSO: Burn disc,progress is 656"},
        {EVENT_LOG, reinterpret_cast<intptr_t>(text), {}, "VSO log. Writing lead-out"},
        {0, 0, {}, ""},
        {1, 0, {}, ""},
        {6, 0, {}, ""},
        {12, 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LogCapture log;
        fire(c.code, c.value);
        EXPECT_EQ(recorder.take(), c.reports);
        if (c.logged.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.lines(), (std::vector<LogCapture::Line>{{1, c.logged}}));
    }
}

TEST_F(BurnControl, TheEnginesLastLogTextOfAJobIsKept)
{
    ready();
    const char why[] = "cannot read VIDEO_TS/VTS_01_1.VOB";
    fire(EVENT_LOG, reinterpret_cast<intptr_t>(why));
    // The message is read through the class and not through the controller object, so it is shared
    // by all controllers.
    EXPECT_EQ(BurnController::lastEngineMessage(), why);
    // A new job starts without the old text.
    DVDAUTHORPARAMS p = makeParams(TARGET_ISO);
    controller.setParam(&p);
    controller.start();
    EXPECT_EQ(BurnController::lastEngineMessage(), "");
    fire(EVENT_LOG, reinterpret_cast<intptr_t>(why));
    // Finishing must not clear the text, so the reason for a failed job can still be read
    // afterwards.
    fire(EVENT_FINISHED);
    EXPECT_EQ(BurnController::lastEngineMessage(), why);
    // A blank counts as a new job too and drops the old text.
    controller.blankDisc();
    EXPECT_EQ(BurnController::lastEngineMessage(), "");
}

TEST_F(BurnControl, SetWriterSelectsAndReportsAnEmptySpeedList)
{
    ready();
    // Fills the speed list first, so that the empty list reported below marks a real reset after
    // the writer changes.
    fire(EVENT_DISC_ACCEPT);
    recorder.take();
    LogCapture log;
    controller.setWriter(3);
    EXPECT_TRUE(log.contains(1, "VSO:set writer 3"));
    EXPECT_EQ(FakeHwe_Calls(), (Calls{"Hwe_SetWriter(3)"}));
    EXPECT_EQ(recorder.take(), (Calls{"writeSpeed([])"}));

    controller.openTray();
    controller.closeTray();
    // The calls were not cleared in between, so the list also shows that the tray requests select
    // no writer again.
    EXPECT_EQ(FakeHwe_Calls(), (Calls{"Hwe_SetWriter(3)", "Hwe_OpenTray", "Hwe_CloseTray"}));
}

TEST_F(BurnControl, DeviceEventsAndArrivalReportOnlyAChange)
{
    ready();
    // Nothing has changed since the init in ready(), so neither an arrival nor the engine's event
    // may give a report.
    controller.deviceOrDiscArrival();
    fire(EVENT_DEVICE_CHANGE);
    EXPECT_TRUE(recorder.take().empty());

    // Drive 1 is E, so a new size there is reported with code 3 and that letter, along with the
    // full list of drives.
    sysfs.setSize(1, 4700372992ull);
    fire(EVENT_DEVICE_CHANGE);
    EXPECT_EQ(recorder.take(), (Calls{"deviceChanged(3,E,[D:ACME DVDRW 1#-1@0,E:[E:] FAKE WRITER#0@4700372992])"}));
    sysfs.removeDrive(0);
    controller.deviceOrDiscArrival();
    // E keeps its letter and its size after D has gone; the remaining drive does not move up.
    EXPECT_EQ(recorder.take(), (Calls{"deviceChanged(2,D,[E:[E:] FAKE WRITER#0@4700372992])"}));
}

} // namespace
