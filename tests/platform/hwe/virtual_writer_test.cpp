// Virtual writers: discs that are files, written through libburn's stdio
// drive, driven through the engine's entry points and the control interface.
#include "dvd_readback.h"
#include "hwe_sim.h"
#include "hwe_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hwetest;

namespace {

// The path check is an EXPECT because the fatal ASSERT macros return without a value and so only
// compile in functions returning void. The same holds for the burn and blank helpers below.
std::string discPath(int sr)
{
    char path[4096];
    EXPECT_EQ(HweSim_GetDiscPath(sr, path, sizeof path), 0);
    return path;
}

// A file that cannot be looked up gives -1, so a test can tell a missing disc file from the empty
// one of a blank disc, which gives 0.
long long fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Compared as a whole line, so it depends on the names given in SetUp: writer 0 gets the letter
// D:, followed by its vendor and model. Changing either there breaks each test that expects this
// text.
const std::string kWrittenAndMatched = "Done: disc written in [D:] HWE Virtual DVD-RW; it was read back and matches "
                                       "the image";

// Gives each test its own simulated machine in a temporary folder, with two writers and one engine
// whose callback records into events. A test usually inserts a disc, selects the writer, runs a
// job through burn or blank, and then checks three things against each other: the recorded events,
// the media status the engine reports, and the files under root.
class VirtualWriter : public ::testing::Test {
protected:
    // The root must be set before the writers, because HweSim_SetRoot is refused once a writer
    // exists. The gap at number 1 keeps list index and writer number apart: index 1 in the
    // engine's list is sr2. A failed ASSERT here makes googletest skip the test body, but TearDown
    // still runs.
    void SetUp() override
    {
        ASSERT_EQ(HweSim_SetRoot(root.path().c_str()), 0);
        ASSERT_EQ(HweSim_AddWriter(0, "HWE", "Virtual DVD-RW"), 0);
        ASSERT_EQ(HweSim_AddWriter(2, "ACME", "Burner 9000"), 0);
        ASSERT_EQ(Hwe_Init(0, 0, &handle), 0);
        Hwe_RegisterCallback(handle, &EventRecorder::callback, &events);
        // With auto eject off, the disc stays in after a job, so tests can read its status and
        // insert or eject discs on their own. The blanking test turns this back to see the tray
        // open.
        Hwe_SetDontAutoEject(handle, 1);
    }
    // The engine goes first, while its writers and the recorder it was given by address still
    // exist. The simulator's state belongs to the process and not to the fixture, so without the
    // reset the next SetUp would find writers present and its HweSim_SetRoot would be refused.
    void TearDown() override
    {
        EXPECT_EQ(Hwe_Free(handle), 0);
        HweSim_Reset();
    }
    // Returns the attribute with its trailing newline, which the expected values therefore
    // include.
    std::string sysfs(int sr, const std::string& file) const
    {
        return readFile(root / ("sys/class/block/sr" + std::to_string(sr) + "/" + file));
    }
    // Selects writer index 0 (sr0) and waits for its disc report, if any.
    void selectFirst()
    {
        // A newly selected writer reports a disc it already holds. Settling before clearing lets
        // that report arrive and be dropped, so that it does not turn up in the event list a test
        // compares next.
        ASSERT_EQ(Hwe_SetWriter(handle, 0), 0);
        events.settle();
        events.clear();
    }
    std::vector<Event> burn(const std::string& videoTs, const char* label = "BURNED")
    {
        // Cleared before the start and not after it: the job runs on its own thread and may have
        // reported its first events before Hwe_StartWriting returns.
        events.clear();
        EXPECT_EQ(Hwe_StartWriting(handle, videoTs.c_str(), label), 0);
        return events.waitForJob();
    }
    // By default this is a full blank that may eject. The eject argument alone is not enough:
    // while Hwe_SetDontAutoEject is on, the tray stays shut.
    std::vector<Event> blank(int quick = 0, int eject = 1)
    {
        events.clear();
        EXPECT_EQ(Hwe_Blank(handle, quick, eject), 0);
        return events.waitForJob();
    }

    TempDir root;
    HweHandle handle = nullptr;
    EventRecorder events;
};

TEST_F(VirtualWriter, WritersAreListedWithDriveLettersAndSysfsFiles)
{
    // The drive letter follows the sr number, not the list index: D: plus the number, so sr0 is D:
    // and sr2 is F: even though it is second in the list. Number 22 would be Z:, which is why 23
    // is refused below.
    ASSERT_EQ(Hwe_GetDvdWritersCount(handle), 2);
    char name[256];
    ASSERT_EQ(Hwe_GetDvdWriterName(handle, 0, name, 256), 0);
    EXPECT_STREQ(name, "[D:] HWE Virtual DVD-RW");
    ASSERT_EQ(Hwe_GetDvdWriterName(handle, 1, name, 256), 0);
    EXPECT_STREQ(name, "[F:] ACME Burner 9000");
    // An index past the end must also empty the buffer. The name of writer 1 is still in it from
    // the call before, so the next check fails if the buffer is left alone.
    EXPECT_NE(Hwe_GetDvdWriterName(handle, 2, name, 256), 0);
    EXPECT_STREQ(name, "");

    // A small buffer gets a cut, terminated name and nothing past it.
    char small[12];
    // The array has 12 bytes but the call is told 8. Seven characters and the terminator fill
    // bytes 0 to 7, so the marker at index 8 must survive.
    std::memset(small, '#', sizeof small);
    ASSERT_EQ(Hwe_GetDvdWriterName(handle, 0, small, 8), 0);
    EXPECT_STREQ(small, "[D:] HW");
    EXPECT_EQ(small[8], '#');

    EXPECT_EQ(sysfs(0, "device/vendor"), "HWE\n");
    EXPECT_EQ(sysfs(0, "device/model"), "Virtual DVD-RW\n");
    EXPECT_EQ(sysfs(0, "size"), "0\n");
    EXPECT_EQ(sysfs(2, "device/model"), "Burner 9000\n");

    // Refusals of the control interface.
    EXPECT_EQ(HweSim_AddWriter(0, "X", "Y"), -1) << "duplicate";
    EXPECT_EQ(HweSim_AddWriter(23, "X", "Y"), -1) << "beyond Z:";
    // A line break inside a model would turn its one-line sysfs file into two lines.
    EXPECT_EQ(HweSim_AddWriter(5, "X", "two\nlines"), -1);
    EXPECT_EQ(HweSim_SetRoot("/elsewhere"), -1) << "writers exist";
    EXPECT_EQ(HweSim_RemoveWriter(7), -1);
}

TEST_F(VirtualWriter, DiscInsertReportsStatusSizeAndSpeedsEjectTakesThemAway)
{
    selectFirst();
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_NOT_READY);
    // Without a disc the free size is 0, the same as for a closed disc, so only the media status
    // tells the two apart.
    EXPECT_EQ(Hwe_EmptyMediaSize(handle), 0u);
    int kbps[50];
    EXPECT_EQ(Hwe_GetWriteSpeeds(handle, kbps, 50), 0) << "no disc, no speeds";

    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    // The device change comes after the accept, so once it has arrived both events are recorded
    // and the whole list can be compared.
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    EXPECT_EQ(codes(events.events()), (std::vector<int>{HWE_EVENT_DISC_ACCEPT, HWE_EVENT_DEVICE_CHANGE}));
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_BLANK);
    EXPECT_EQ(Hwe_EmptyMediaSize(handle), HWESIM_DVD5_BLOCKS);
    // Sysfs counts sectors of 512 bytes while the disc is counted in blocks of 2048, hence four
    // sectors to a block.
    EXPECT_EQ(sysfs(0, "size"), std::to_string(HWESIM_DVD5_BLOCKS * 4ull) + "\n");
    EXPECT_EQ(fileSize(discPath(0)), 0);

    // The return value says whether speeds are known; it is not a count. Three speeds come back
    // here with a result of 1, and a 0 in the array ends the list.
    ASSERT_EQ(Hwe_GetWriteSpeeds(handle, kbps, 50), 1);
    EXPECT_EQ(std::vector<int>(kbps, kbps + 4), (std::vector<int>{22160, 11080, 5540, 0}));
    float multiples[50];
    ASSERT_EQ(Hwe_GetMediaWriteSpeeds(handle, multiples, 50), 1);
    // One multiple is 1385 kB/s, so 22160, 11080 and 5540 kB/s are 16x, 8x and 4x.
    EXPECT_EQ(std::vector<float>(multiples, multiples + 3), (std::vector<float>{16, 8, 4}));

    const int custom[] = {8310, 5540};
    // The null pointer leaves out the multiples. The kB/s list is then still answered, while the
    // query for multiples returns 0 instead of working them out from the speeds.
    ASSERT_EQ(HweSim_SetSpeeds(0, custom, nullptr, 2), 0);
    ASSERT_EQ(Hwe_GetWriteSpeeds(handle, kbps, 50), 1);
    EXPECT_EQ(std::vector<int>(kbps, kbps + 3), (std::vector<int>{8310, 5540, 0}));
    EXPECT_EQ(Hwe_GetMediaWriteSpeeds(handle, multiples, 50), 0) << "multiples unknown";
    Hwe_SetWriteSpeed(handle, 5540);
    EXPECT_EQ(HweSim_GetRequestedSpeed(0), 5540);
    Hwe_SetWriteSpeed(handle, 65535);
    // Setting the speed only records the wish, and Max is recorded as 0. The actual figure
    // replaces it when a burn runs, as the test of requested speeds shows.
    EXPECT_EQ(HweSim_GetRequestedSpeed(0), 0) << "Max is the fastest";

    events.clear();
    ASSERT_EQ(HweSim_EjectDisc(0), 0);
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    EXPECT_EQ(codes(events.events()), (std::vector<int>{HWE_EVENT_DISC_REJECT, HWE_EVENT_DEVICE_CHANGE}));
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_NOT_READY);
    EXPECT_EQ(sysfs(0, "size"), "0\n");

    // A disc in a writer the engine has not selected: only the device change.
    events.clear();
    // Writer 2 is not the selected one, so no accept may come. The settle after the wait gives a
    // wrong, late event the time to show up before the list is compared.
    ASSERT_EQ(HweSim_InsertDisc(2, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, 1000), 0);
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    events.settle();
    EXPECT_EQ(codes(events.events()), (std::vector<int>{HWE_EVENT_DEVICE_CHANGE}));
}

TEST_F(VirtualWriter, MediaStatusOfEachDiscState)
{
    ASSERT_EQ(Hwe_SetWriter(handle, 0), 0);
    // Puts 10000 bytes into the disc file before any disc is inserted. That is 4.9 blocks of 2048,
    // counted as 5 used, so the appendable case below expects 1000 - 5 = 995 free blocks. If the
    // discs folder does not exist yet, the first command fails and the second one creates it and
    // tries again.
    ASSERT_EQ(run("head -c 10000 /dev/zero > " + quoted(root / "discs/sr0.iso")
                  + " || "
                    "{ mkdir -p "
                  + quoted(root / "discs") + " && head -c 10000 /dev/zero > " + quoted(root / "discs/sr0.iso") + "; }"),
              0);
    // Closed and unusable discs both have no free blocks. They differ in status and in the event
    // on insertion: a closed disc is still accepted, an unusable one is rejected.
    struct Case {
        const char* name;
        int state;
        int status;
        uint32_t free;
        int discEvent;
    } cases[] = {
        {"appendable", HWESIM_STATE_APPENDABLE, HWE_MEDIA_APPENDABLE, 1000 - 5, HWE_EVENT_DISC_ACCEPT},
        {"closed", HWESIM_STATE_CLOSED, HWE_MEDIA_UNUSABLE_2, 0, HWE_EVENT_DISC_ACCEPT},
        {"unusable", HWESIM_STATE_UNUSABLE, HWE_MEDIA_UNUSABLE_3, 0, HWE_EVENT_DISC_REJECT},
        {"blank", HWESIM_STATE_BLANK, HWE_MEDIA_BLANK, 1000, HWE_EVENT_DISC_ACCEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The eject that ends the previous round posts its own reject and device change. If these
        // were left in, the wait below would be met too early and the first event would belong to
        // the old disc.
        events.settle();
        events.clear();
        ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, c.state, 1000), 0);
        ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
        EXPECT_EQ(codes(events.events()).front(), c.discEvent);
        EXPECT_EQ(Hwe_GetMediaStatus(handle), c.status);
        EXPECT_EQ(Hwe_EmptyMediaSize(handle), c.free);
        EXPECT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, c.state, 1000), -1) << "one disc at a time";
        ASSERT_EQ(HweSim_EjectDisc(0), 0);
    }
}

TEST_F(VirtualWriter, BurnWritesTheFolderByteExactAndClosesTheDisc)
{
    // The disc goes in before the writer is selected, so selectFirst drops both the insertion
    // events and the report on selection.
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    const std::string videoTs = mediumVideoTs();
    const auto job = burn(videoTs, "HOLIDAY");

    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
    EXPECT_EQ(lastLog(job), kWrittenAndMatched);
    EXPECT_EQ(Hwe_GetLastDiscState(), HWE_DISC_VERIFIED);
    // A host may count on all events of one job coming from a single thread, so each one is
    // compared with the first.
    for (const Event& e : job)
        EXPECT_EQ(e.thread, job.front().thread);
    // Burn progress (7) from 0 to the end, then finalising (8), in order.
    const auto burning = progressOf(job, HWE_EVENT_BURN_PROGRESS);
    const auto finalising = progressOf(job, HWE_EVENT_FINAL_PROGRESS);
    // At least four values, so that there are steps between the 0 and the maximum. The sorted
    // check allows repeats but no step backwards.
    ASSERT_GE(burning.size(), 4u);
    EXPECT_EQ(burning.front(), 0);
    EXPECT_EQ(burning.back(), HWE_PROGRESS_MAX);
    EXPECT_TRUE(std::is_sorted(burning.begin(), burning.end()));
    ASSERT_GE(finalising.size(), 2u);
    EXPECT_EQ(finalising.back(), HWE_PROGRESS_MAX);
    EXPECT_TRUE(std::is_sorted(finalising.begin(), finalising.end()));
    // Takes the last burn progress and the first finalising progress by position. The strict
    // comparison below then proves the two phases do not mix. The initial job.size() means none
    // found yet, and the size checks above have shown that both kinds occur.
    size_t last7 = 0, first8 = job.size();
    for (size_t i = 0; i < job.size(); ++i) {
        if (job[i].code == HWE_EVENT_BURN_PROGRESS)
            last7 = i;
        if (job[i].code == HWE_EVENT_FINAL_PROGRESS && first8 == job.size())
            first8 = i;
    }
    EXPECT_LT(last7, first8);

    // The disc is the DVD-Video image, byte for byte as players read it.
    const std::string disc = discPath(0);
    // A disc consists of whole sectors of 2048 bytes. A missing file fails here as well, since its
    // size of -1 leaves a remainder of -1.
    EXPECT_EQ(fileSize(disc) % 2048, 0);
    // Two separate readers compare the disc with the source folder, one through libdvdread and one
    // through isoinfo. An empty string means no difference was found.
    EXPECT_EQ(compareWithLibdvdread(disc, videoTs), "");
    EXPECT_EQ(compareWithIsoinfo(disc, videoTs), "");
    EXPECT_EQ(isoVolumeId(disc), "HOLIDAY");
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_UNUSABLE_2) << "closed";
    EXPECT_EQ(Hwe_EmptyMediaSize(handle), 0u);
    EXPECT_TRUE(listFolder(root / "work").empty()) << "the burn's image is gone";
}

// The work folder may be shared (the system's temporary folder for real
// writers): whatever sits there under the image's old fixed name, a FIFO
// or somebody's file, neither blocks the burn nor is touched by it.
TEST_F(VirtualWriter, ABurnIgnoresWhatOthersLeftInTheWorkFolder)
{
    const std::string work = root / "work";
    // Opening a FIFO for writing blocks until somebody reads from it, so a burn that opened this
    // name would hang and not merely fail.
    ASSERT_EQ(run("mkdir -p " + quoted(work) + " && mkfifo " + quoted(work + "/vso_hwe-burn.iso") + " && echo theirs > "
                  + quoted(work + "/vso_hwe-burn.iso.keep")),
              0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    const std::string videoTs = mediumVideoTs();
    EXPECT_EQ(lastLog(burn(videoTs)), kWrittenAndMatched);
    EXPECT_EQ(compareWithLibdvdread(discPath(0), videoTs), "");
    // Exactly the two planted names may remain. This shows at once that the others' files were
    // kept and that the burn removed its own image.
    EXPECT_EQ(listFolder(work), (std::vector<std::string>{"vso_hwe-burn.iso", "vso_hwe-burn.iso.keep"}));
    struct stat st;
    // The listing above compares names only, so the type is checked too: a regular file put in
    // place of the FIFO would have the same name.
    ASSERT_EQ(lstat((work + "/vso_hwe-burn.iso").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(VirtualWriter, BlankReportsEraseAndFormatProgressAndEmptiesTheDisc)
{
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    // The disc is written first so that the full blank has data to go over. That is what gives it
    // at least three progress values, where the quick blank further down reports just 0 and the
    // maximum.
    ASSERT_EQ(lastLog(burn(mediumVideoTs())).rfind("Done: ", 0), 0u);
    ASSERT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_UNUSABLE_2);

    // Eject is asked for here, but the fixture has auto eject turned off, and that setting wins:
    // the tray must still be closed at the end.
    const auto job = blank(0, 1);
    ASSERT_GE(job.size(), 4u);
    EXPECT_EQ(job.front().code, HWE_EVENT_ERASE_START);
    EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
    EXPECT_EQ(lastLog(job), "Done: disc blanked in [D:] HWE Virtual DVD-RW");
    const auto format = progressOf(job, HWE_EVENT_FORMAT_PROGRESS);
    ASSERT_GE(format.size(), 3u) << "a full blank goes over the written data";
    EXPECT_EQ(format.front(), 0);
    EXPECT_EQ(format.back(), HWE_PROGRESS_MAX);
    EXPECT_TRUE(std::is_sorted(format.begin(), format.end()));
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_BLANK);
    EXPECT_EQ(fileSize(discPath(0)), 0);
    EXPECT_EQ(HweSim_GetTrayOpen(0), 0) << "no eject while the host asked for none";

    // A quick blank, and one that may eject.
    Hwe_SetDontAutoEject(handle, 0);
    // The same eject argument now opens the tray, since the setting was lifted just before. The
    // reject event must be among the events of the job itself.
    const auto quick = blank(1, 1);
    EXPECT_EQ(progressOf(quick, HWE_EVENT_FORMAT_PROGRESS), (std::vector<intptr_t>{0, HWE_PROGRESS_MAX}));
    EXPECT_EQ(lastLog(quick).rfind("Done: ", 0), 0u);
    EXPECT_EQ(HweSim_GetTrayOpen(0), 1);
    const auto c = codes(quick);
    EXPECT_NE(std::find(c.begin(), c.end(), HWE_EVENT_DISC_REJECT), c.end()) << "the disc went";
}

TEST_F(VirtualWriter, JobFailuresNameTheCauseAndLeaveTheDiscAsARealOneWouldBe)
{
    const std::string videoTs = smallVideoTs();
    selectFirst();
    // Each row is a disc, a fault and what must be left afterwards. With 100 blocks the disc holds
    // 204800 bytes, too few for the image; 100000 blocks are ample, so those rows fail for their
    // own cause. Where discWords is null, the log must carry no words about the disc's state and
    // discState is not compared.
    struct Case {
        const char* name;
        int kind;
        int state;
        uint32_t capacity;
        int failPoint;
        bool blankJob;
        std::string cause;
        int statusAfter;
        // What the job says it left on the disc ("; the disc in WRITER ..."
        // after the cause) and Hwe_GetLastDiscState; none for a job refused
        // before it held the writer (the cause says what the disc is).
        const char* discWords;
        int discState;
        bool nothingWritten = false; // refused before the image is built
    } cases[] = {
        {"appendable disc", HWESIM_DISC_REWRITABLE, HWESIM_STATE_APPENDABLE, 100000, 0, false,
         "the disc in [D:] HWE Virtual DVD-RW is not blank; blank it first", HWE_MEDIA_APPENDABLE, nullptr, -1, true},
        {"appendable write-once disc", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_APPENDABLE, 100000, 0, false,
         "the disc in [D:] HWE Virtual DVD-RW is not blank and cannot be blanked; insert a blank disc",
         HWE_MEDIA_APPENDABLE, nullptr, -1, true},
        {"closed disc", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_CLOSED, 100000, 0, false,
         "the disc in [D:] HWE Virtual DVD-RW is closed", HWE_MEDIA_UNUSABLE_2, nullptr, -1},
        {"image too large", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, 100, 0, false,
         "does not fit the disc in [D:] HWE Virtual DVD-RW (100 free blocks)", HWE_MEDIA_BLANK, "is still blank",
         HWE_DISC_UNTOUCHED, true},
        {"fail at start", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, 100000, HWESIM_FAIL_AT_START, false,
         "simulated failure at the start of the burn", HWE_MEDIA_BLANK, "is still blank", HWE_DISC_UNTOUCHED},
        {"fail midway, write-once", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, 100000, HWESIM_FAIL_MIDWAY, false,
         "simulated failure midway through the disc", HWE_MEDIA_UNUSABLE_3,
         "is partly written and cannot be used (a write-once disc)", HWE_DISC_PARTLY_WRITTEN},
        {"fail at finalise, rewritable", HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, 100000, HWESIM_FAIL_AT_FINALISE,
         false, "simulated failure while closing the disc", HWE_MEDIA_APPENDABLE,
         "is partly written; blank it before writing it again", HWE_DISC_NEEDS_BLANKING},
        {"blank a write-once disc", HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_CLOSED, 100000, 0, true,
         "the disc in [D:] HWE Virtual DVD-RW is write-once and cannot be blanked", HWE_MEDIA_UNUSABLE_2,
         "is as it was", HWE_DISC_UNTOUCHED},
        {"blank fails midway", HWESIM_DISC_REWRITABLE, HWESIM_STATE_APPENDABLE, 100000, HWESIM_FAIL_MIDWAY, true,
         "simulated failure midway through blanking", HWE_MEDIA_APPENDABLE, "is partly blanked; blank it again",
         HWE_DISC_PARTLY_BLANKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HweSim_InsertDisc(0, c.kind, c.state, c.capacity), 0);
        // A disc that is not blank gets 3000000 bytes of content, about 1465 blocks, so the blank
        // that fails midway has something to go through.
        if (c.state != HWESIM_STATE_BLANK)
            run("head -c 3000000 /dev/urandom > " + quoted(discPath(0)));
        ASSERT_EQ(HweSim_SetFailPoint(0, c.failPoint), 0);
        events.settle();
        const auto job = c.blankJob ? blank() : burn(videoTs);
        ASSERT_FALSE(job.empty());
        EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
        EXPECT_EQ(lastLog(job).rfind("Failed: ", 0), 0u) << lastLog(job);
        EXPECT_NE(lastLog(job).find(c.cause), std::string::npos) << lastLog(job);
        const std::string words = "; the disc in [D:] HWE Virtual DVD-RW ";
        // The words must be the very end of the log line, not just occur in it. The size is
        // compared first because the subtraction is unsigned: with a shorter line it would wrap,
        // and compare would throw instead of failing the check.
        if (c.discWords) {
            const std::string end = words + c.discWords;
            EXPECT_TRUE(lastLog(job).size() > end.size()
                        && lastLog(job).compare(lastLog(job).size() - end.size(), end.size(), end) == 0)
                << lastLog(job);
            EXPECT_EQ(Hwe_GetLastDiscState(), c.discState);
        } else {
            EXPECT_EQ(lastLog(job).find(words), std::string::npos) << lastLog(job);
        }
        EXPECT_EQ(Hwe_GetMediaStatus(handle), c.statusAfter);
        if (c.nothingWritten) {
            EXPECT_TRUE(progressOf(job, HWE_EVENT_BURN_PROGRESS).empty()) << "refused before writing";
        }
        EXPECT_TRUE(listFolder(root / "work").empty());
        // This also shows that the failed job released the writer, since a busy one refuses to
        // eject. The next round needs it empty, as a second disc is refused.
        ASSERT_EQ(HweSim_EjectDisc(0), 0);
    }
    // Without a disc, and without a writer.
    events.settle();
    // The last round ejected its disc, so the same writer now serves for the cases without one.
    EXPECT_NE(lastLog(burn(videoTs)).find("there is no disc in [D:] HWE Virtual DVD-RW"), std::string::npos);
    EXPECT_NE(lastLog(blank()).find("there is no disc in [D:] HWE Virtual DVD-RW"), std::string::npos);
    // There is no writer with index 9. The failed selection leaves none selected, and the next job
    // must name that as its cause.
    Hwe_SetWriter(handle, 9);
    EXPECT_EQ(lastLog(blank()), "Failed: no writer is selected");
}

// Links planted in the simulation root (at a disc file, a sysfs file, the
// burn's work image) are never written through.
TEST_F(VirtualWriter, LinksInTheSimulationRootAreNeverFollowed)
{
    // The target of the links lies in a folder of its own outside the root, so any change to it
    // can only have come through a link.
    TempDir outside;
    const std::string victim = outside / "victim";
    ASSERT_EQ(run("echo precious > " + quoted(victim)), 0);
    // The folders are made by hand because the links have to be in place before the simulator
    // first uses these paths: writer 5 has not been added yet and no disc has been inserted.
    ASSERT_EQ(run("mkdir -p " + quoted(root / "work") + " " + quoted(root / "discs") + " "
                  + quoted(root / "sys/class/block/sr5/device")),
              0);
    ASSERT_EQ(symlink(victim.c_str(), (root / "discs/sr2.iso").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (root / "work/vso_hwe-burn.iso").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (root / "sys/class/block/sr5/size").c_str()), 0);

    EXPECT_NE(HweSim_InsertDisc(2, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0)
        << "a disc file that is a link is refused";
    EXPECT_NE(HweSim_AddWriter(5, "HWE", "Linked"), 0) << "a sysfs file that is a link is refused";

    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    EXPECT_EQ(lastLog(burn(smallVideoTs())), kWrittenAndMatched);
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_EQ(listFolder(root / "work"), (std::vector<std::string>{"vso_hwe-burn.iso"}))
        << "the burn's own work file is gone, the link left alone";

    // A work folder that is a link: the burn is refused, nothing lands there.
    ASSERT_EQ(run("rm -rf " + quoted(root / "work") + " && mkdir " + quoted(outside / "elsewhere") + " && ln -s "
                  + quoted(outside / "elsewhere") + " " + quoted(root / "work")),
              0);
    // The first burn closed its disc, so a new blank one is needed. Otherwise the job could fail
    // because of the disc and say nothing about the work folder.
    ASSERT_EQ(HweSim_EjectDisc(0), 0);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    events.settle();
    EXPECT_EQ(lastLog(burn(smallVideoTs())),
              "Failed: there is no work folder for the image of [D:] HWE Virtual DVD-RW; the disc in [D:] HWE "
              "Virtual DVD-RW is still blank");
    EXPECT_TRUE(listFolder(outside / "elsewhere").empty());
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_BLANK) << "the disc untouched";
}

// The speed a burn runs at: Max the fastest the disc offers; a speed it
// does not offer the nearest offered below, or the slowest, said in the log.
TEST_F(VirtualWriter, RequestedSpeedsBecomeSpeedsTheDiscOffers)
{
    const int offered[] = {22160, 11080, 5540};
    ASSERT_EQ(HweSim_SetSpeeds(0, offered, nullptr, 3), 0);
    selectFirst();
    // The choice is the highest offered speed that does not exceed the request. For 15000 that
    // skips 22160 and gives 11080; for 30000 it gives 22160. Nothing offered is at or below 1, so
    // the slowest, 5540, is used. Both 65535 and 0 mean Max, and an exact match such as 11080 is
    // logged without a note.
    struct Case {
        int requested;
        int burnedAt;
        std::string note; // empty: no line about the speed
    } cases[] = {
        {65535, 22160, "Write speed Max: 22160 kB/s, the fastest the disc offers"},
        {0, 22160, "Write speed Max: 22160 kB/s, the fastest the disc offers"},
        {11080, 11080, ""},
        {15000, 11080,
         "Write speed 15000 kB/s is not offered by the disc; writing at 11080 kB/s, the nearest offered below it"},
        {30000, 22160,
         "Write speed 30000 kB/s is not offered by the disc; writing at 22160 kB/s, the nearest offered below it"},
        {1, 5540, "Write speed 1 kB/s is not offered by the disc; writing at 5540 kB/s, the slowest it offers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Each round needs a new disc, because a finished burn closes the one it wrote.
        ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
        events.settle();
        Hwe_SetWriteSpeed(handle, c.requested);
        const auto job = burn(smallVideoTs());
        EXPECT_EQ(lastLog(job), kWrittenAndMatched);
        // After a burn the simulator holds the speed that was really used, so a request for Max
        // now reads 22160 and no longer 0.
        EXPECT_EQ(HweSim_GetRequestedSpeed(0), c.burnedAt);
        const auto logs = logsOf(job);
        // Looks for the beginning shared by the notes, so the case without a note fails on a speed
        // line of any wording. The other cases compare the complete line, including the writer's
        // name at its end.
        const bool noted = std::any_of(logs.begin(), logs.end(),
                                       [](const std::string& l) { return l.rfind("Write speed ", 0) == 0; });
        if (c.note.empty()) {
            EXPECT_FALSE(noted);
        } else {
            EXPECT_NE(std::find(logs.begin(), logs.end(), c.note + " ([D:] HWE Virtual DVD-RW)"), logs.end());
        }
        ASSERT_EQ(HweSim_EjectDisc(0), 0);
    }
}

TEST_F(VirtualWriter, DeviceChangesTraysAndRawEventsReachEveryEngine)
{
    // A second engine in the same process with its own recorder, used to see that the simulator's
    // events go to both and not only to the engine made first.
    HweHandle second = nullptr;
    ASSERT_EQ(Hwe_Init(0, 0, &second), 0);
    EventRecorder secondEvents;
    Hwe_RegisterCallback(second, &EventRecorder::callback, &secondEvents);
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, 5000), 0);
    selectFirst();
    // The newly selected writer reports the disc it holds.
    ASSERT_EQ(Hwe_SetWriter(second, 0), 0);
    ASSERT_TRUE(secondEvents.waitFor(HWE_EVENT_DISC_ACCEPT));
    secondEvents.settle();

    events.clear();
    secondEvents.clear();
    ASSERT_EQ(HweSim_AddWriter(1, "NEW", "Drive"), 0);
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    ASSERT_TRUE(secondEvents.waitFor(HWE_EVENT_DEVICE_CHANGE));
    EXPECT_EQ(Hwe_GetDvdWritersCount(handle), 3);
    char name[256];
    Hwe_GetDvdWriterName(handle, 1, name, sizeof name);
    // The list is ordered by sr number, so the new sr1 takes index 1 and moves sr2 to index 2.
    EXPECT_STREQ(name, "[E:] NEW Drive");
    ASSERT_EQ(HweSim_RemoveWriter(1), 0);
    // The recorder has not been cleared since the writer was added, so the removal is the second
    // device change to wait for.
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE, 2));
    EXPECT_EQ(Hwe_GetDvdWritersCount(handle), 2);
    EXPECT_FALSE(exists(root / "sys/class/block/sr1"));

    // Trays: opening takes the disc away, closing brings it back.
    events.clear();
    ASSERT_EQ(Hwe_OpenTray(handle), 0);
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    EXPECT_EQ(codes(events.events()), (std::vector<int>{HWE_EVENT_DISC_REJECT, HWE_EVENT_DEVICE_CHANGE}));
    EXPECT_EQ(HweSim_GetTrayOpen(0), 1);
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_NOT_READY);
    EXPECT_EQ(sysfs(0, "size"), "0\n");
    events.clear();
    ASSERT_EQ(Hwe_CloseTray(handle), 0);
    ASSERT_TRUE(events.waitFor(HWE_EVENT_DEVICE_CHANGE));
    EXPECT_EQ(codes(events.events()), (std::vector<int>{HWE_EVENT_DISC_ACCEPT, HWE_EVENT_DEVICE_CHANGE}));
    // The same disc is back: 5000 blocks of four sectors each.
    EXPECT_EQ(sysfs(0, "size"), "20000\n");

    // Raw events, log texts copied.
    events.settle();
    secondEvents.settle();
    events.clear();
    secondEvents.clear();
    std::string text = "raw text";
    ASSERT_EQ(HweSim_PostEvent(HWE_EVENT_LOG, reinterpret_cast<intptr_t>(text.c_str())), 0);
    // The string is changed right after posting. An engine that had kept only the pointer could
    // then deliver the new text, while a copy still reads as the old one.
    text = "changed";
    ASSERT_EQ(HweSim_PostEvent(12, 77), 0);
    // Event 12 was posted after the log line, so once it has arrived the log line has too, and
    // exactly two events are expected.
    ASSERT_TRUE(events.waitFor(12));
    ASSERT_TRUE(secondEvents.waitFor(12));
    for (const auto& got : {events.events(), secondEvents.events()}) {
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].code, HWE_EVENT_LOG);
        EXPECT_EQ(got[0].text, "raw text");
        EXPECT_EQ(got[1].value, 77);
    }

    // A freed engine hears nothing more.
    ASSERT_EQ(Hwe_Free(second), 0);
    // The count is taken after the engine is freed. The first engine then has to receive the new
    // event, its second 12, which proves that it was delivered before the silence of the freed
    // engine is judged.
    const size_t heard = secondEvents.events().size();
    HweSim_PostEvent(12, 1);
    ASSERT_TRUE(events.waitFor(12, 2));
    events.settle();
    EXPECT_EQ(secondEvents.events().size(), heard);
}

// A burn cancelled while the disc is written (the host frees the engine)
// leaves the disc as a drive would: write-once unusable, rewritable
// appendable; the work image is gone.
TEST_F(VirtualWriter, CancelledBurnLeavesTheDiscAsARealOneWouldBe)
{
    // 2770 kB/s is 2x, slow enough for the burn to be still running when it is cancelled.
    const int slow[] = {2770};
    ASSERT_EQ(HweSim_SetSpeeds(0, slow, nullptr, 1), 0);
    selectFirst();
    struct Case {
        int kind;
        int statusAfter;
    } cases[] = {
        {HWESIM_DISC_WRITE_ONCE, HWE_MEDIA_UNUSABLE_3},
        {HWESIM_DISC_REWRITABLE, HWE_MEDIA_APPENDABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(HweSim_InsertDisc(0, c.kind, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
        // The burn belongs to an engine of its own that can be freed midway, while the fixture's
        // engine stays to read the status of the disc.
        HweHandle burner = nullptr;
        ASSERT_EQ(Hwe_Init(0, 0, &burner), 0);
        EventRecorder burnerEvents;
        Hwe_RegisterCallback(burner, &EventRecorder::callback, &burnerEvents);
        Hwe_SetDontAutoEject(burner, 1);
        ASSERT_EQ(Hwe_SetWriter(burner, 0), 0);
        ASSERT_EQ(Hwe_StartWriting(burner, mediumVideoTs().c_str(), "CANCEL"), 0);
        // Burn progress covers the preparation of the image as well as the disc. Only a value past
        // HWE_STAGE_CHECK_END means that the disc is being written; a cancel before that point
        // would not test a partly written disc.
        const auto writingDisc = [&] {
            const auto p = progressOf(burnerEvents.events(), HWE_EVENT_BURN_PROGRESS);
            return !p.empty() && p.back() > HWE_STAGE_CHECK_END;
        };
        // Polls every 50 ms up to 600 times, so about 30 seconds at most, and the assertion after
        // it reports a burn that did not get that far.
        for (int i = 0; i < 600 && !writingDisc(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(writingDisc());
        // Freeing the engine is the cancel. Status and work folder are checked straight afterwards
        // without a wait, so the job must have ended by the time this call returns.
        EXPECT_EQ(Hwe_Free(burner), 0);
        EXPECT_EQ(Hwe_GetMediaStatus(handle), c.statusAfter);
        EXPECT_TRUE(listFolder(root / "work").empty()) << "the work image is removed";
        events.settle();
        ASSERT_EQ(HweSim_EjectDisc(0), 0);
    }
    // A burn right after a cancelled one writes the whole disc: the
    // cancelled write's last steps in libburn do not swallow it.
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    events.settle();
    const std::string videoTs = smallVideoTs();
    EXPECT_EQ(lastLog(burn(videoTs)), kWrittenAndMatched);
    EXPECT_EQ(compareWithLibdvdread(discPath(0), videoTs), "");
}

TEST_F(VirtualWriter, RemovingTheWriterStopsItsBurn)
{
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    const std::string videoTs = mediumVideoTs();
    // At 2x the disc takes seconds: the writer goes while it is written.
    Hwe_SetWriteSpeed(handle, 2770);
    events.clear();
    ASSERT_EQ(Hwe_StartWriting(handle, videoTs.c_str(), "GONE"), 0);
    // Until the disc itself is being written (past the image's share).
    const auto writingDisc = [&] {
        const auto p = progressOf(events.events(), HWE_EVENT_BURN_PROGRESS);
        return !p.empty() && p.back() > 30000;
    };
    for (int i = 0; i < 600 && !writingDisc(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(writingDisc());
    // A running job blocks the eject but not the removal of the writer that follows. The removal
    // is what ends the job.
    EXPECT_EQ(HweSim_EjectDisc(0), -1) << "busy";
    ASSERT_EQ(HweSim_RemoveWriter(0), 0);
    const auto job = events.waitForJob();
    // The log still names the writer, although it is no longer in the list by then.
    EXPECT_EQ(lastLog(job),
              "Failed: the writer was removed; the disc in [D:] HWE Virtual DVD-RW is partly "
              "written and cannot be used (a write-once disc)");
    EXPECT_EQ(Hwe_GetDvdWritersCount(handle), 1);
}

// A writer whose files are taken away under a running burn (its machine
// folder removed, as a drive unplugged) fails the job, naming it, instead of
// writing on into a file nobody sees.
TEST_F(VirtualWriter, AWriterWhoseFolderIsRemovedStopsItsBurn)
{
    // The burn must notice the loss of either folder. Removing discs is the harder case: on Linux
    // a deleted file can still be written through an open descriptor, so the writes themselves go
    // on succeeding.
    for (const char* removed : {"sys/class/block/sr0", "discs"}) {
        SCOPED_TRACE(removed);
        ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
        // Selected again in each round, because the round before took the writer out and added it
        // anew.
        selectFirst();
        Hwe_SetWriteSpeed(handle, 2770);
        events.clear();
        ASSERT_EQ(Hwe_StartWriting(handle, mediumVideoTs().c_str(), "GONE"), 0);
        const auto writingDisc = [&] {
            const auto p = progressOf(events.events(), HWE_EVENT_BURN_PROGRESS);
            return !p.empty() && p.back() > HWE_STAGE_CHECK_END;
        };
        for (int i = 0; i < 600 && !writingDisc(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(writingDisc());
        ASSERT_EQ(run("rm -rf " + quoted(root / removed)), 0);
        // The limit of 10 seconds makes a burn that carries on regardless show up as an empty
        // result.
        const auto job = events.waitForJob(std::chrono::seconds(10));
        ASSERT_FALSE(job.empty()) << "the job did not end within seconds";
        EXPECT_EQ(lastLog(job).rfind("Failed: the writer was removed; the disc in [D:] HWE Virtual DVD-RW is partly "
                                     "written",
                                     0),
                  0u)
            << lastLog(job);
        // The control interface still knows the writer: take it out and
        // put it back for the next case.
        ASSERT_EQ(HweSim_RemoveWriter(0), 0);
        ASSERT_EQ(HweSim_AddWriter(0, "HWE", "Virtual DVD-RW"), 0);
        events.settle();
    }
}

// A job that runs out of memory (or meets any exception) on the engine's
// job thread ends as failed with its cause and its disc's state, lets its
// writer go, leaves no work file, and the host gets the finish; an image
// job likewise leaves no image.
TEST_F(VirtualWriter, AJobOutOfMemoryEndsAsFailedAndCleansUp)
{
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    selectFirst();
    // This fault strikes after the disc has been written and closed but before it is read back.
    // The expected state is therefore written and not verified, although the job counts as failed.
    ASSERT_EQ(HweSim_SetFailPoint(0, HWESIM_FAIL_NO_MEMORY), 0);
    const auto job = burn(smallVideoTs());
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
    EXPECT_EQ(lastLog(job),
              "Failed: out of memory; the disc in [D:] HWE Virtual DVD-RW is written but was not read back");
    EXPECT_EQ(Hwe_GetLastDiscState(), HWE_DISC_WRITTEN);
    EXPECT_EQ(Hwe_GetMediaStatus(handle), HWE_MEDIA_UNUSABLE_2) << "written and closed, not held";
    EXPECT_TRUE(listFolder(root / "work").empty());
    ASSERT_EQ(HweSim_EjectDisc(0), 0) << "the writer was let go";

    TempDir out;
    // HWESIM_IMAGE_JOBS takes the place of a writer number and aims the fault at jobs that write
    // an image file. It strikes once: the last job of this test succeeds without the fail point
    // being reset.
    ASSERT_EQ(HweSim_SetFailPoint(HWESIM_IMAGE_JOBS, HWESIM_FAIL_NO_MEMORY), 0);
    // With a path set, Hwe_StartWriting makes an image file and leaves the writer alone, so the
    // burn helper now runs image jobs.
    Hwe_SetIsoPath(handle, (out / "a.iso").c_str());
    const auto image = burn(smallVideoTs());
    EXPECT_EQ(lastLog(image), "Failed: out of memory");
    EXPECT_TRUE(listFolder(out.path()).empty()) << "no image, no temporary file";
    // The engine goes on: the next job runs.
    EXPECT_EQ(lastLog(burn(smallVideoTs())), "Done: image written to " + (out / "a.iso"));
}

// A writer is held for the whole job: a second job on it, from another
// engine of this process, is refused with the reason and changes nothing
// of the running one, whose disc comes out whole.
TEST_F(VirtualWriter, ASecondJobOnABusyWriterIsRefusedAndTouchesNothing)
{
    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    // At 2x the first burn lasts long enough for both refused jobs to run while it holds the
    // writer.
    const int slow[] = {2770};
    ASSERT_EQ(HweSim_SetSpeeds(0, slow, nullptr, 1), 0);
    selectFirst();
    HweHandle other = nullptr;
    ASSERT_EQ(Hwe_Init(0, 0, &other), 0);
    EventRecorder otherEvents;
    Hwe_RegisterCallback(other, &EventRecorder::callback, &otherEvents);
    ASSERT_EQ(Hwe_SetWriter(other, 0), 0);
    const std::string videoTs = mediumVideoTs();
    events.clear();
    ASSERT_EQ(Hwe_StartWriting(handle, videoTs.c_str(), "FIRST"), 0);
    const auto writingDisc = [&] {
        const auto p = progressOf(events.events(), HWE_EVENT_BURN_PROGRESS);
        return !p.empty() && p.back() > HWE_STAGE_CHECK_END;
    };
    for (int i = 0; i < 600 && !writingDisc(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(writingDisc());
    for (const char* what : {"burn", "blank"}) {
        SCOPED_TRACE(what);
        otherEvents.clear();
        if (std::strcmp(what, "burn") == 0)
            ASSERT_EQ(Hwe_StartWriting(other, smallVideoTs().c_str(), "SECOND"), 0);
        else
            ASSERT_EQ(Hwe_Blank(other, 1, 0), 0);
        // The refusal arrives as an ordinary finished job with a reason in its log. Starting the
        // job still returned 0, so a host learns of the conflict only through the events.
        const auto refused = otherEvents.waitForJob();
        EXPECT_EQ(lastLog(refused), "Failed: [D:] HWE Virtual DVD-RW is in use by another job");
        EXPECT_TRUE(progressOf(refused, HWE_EVENT_BURN_PROGRESS).empty());
        EXPECT_TRUE(progressOf(refused, HWE_EVENT_FORMAT_PROGRESS).empty());
    }
    // The recorder was last cleared before the first burn began, so the events of the whole job
    // are still there, however far it got in the meantime.
    const auto job = events.waitForJob();
    EXPECT_EQ(lastLog(job), kWrittenAndMatched);
    EXPECT_EQ(compareWithLibdvdread(discPath(0), videoTs), "");
    // The label and the content compared above are those of the first job, so nothing of the
    // second one reached the disc.
    EXPECT_EQ(isoVolumeId(discPath(0)), "FIRST");
    EXPECT_EQ(Hwe_Free(other), 0);
}

// A simulated machine belongs to the process that set it up: another
// process on the same folder is refused before anything in it is touched
// (the disc file another process may be burning stays as it is), and is
// told who holds it. Once the holder ends, the folder can be taken.
TEST(VirtualMachine, AMachineFolderIsHeldByOneProcess)
{
    TempDir root;
    ASSERT_EQ(HweSim_GetRootUser(root.path().c_str()), 0) << "nobody holds a new folder";
    // One pipe becomes the child's standard input, the other its standard output. The child
    // reports through the second that it holds the folder, and it is told to end by closing the
    // first.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Between fork and exec the child only rearranges descriptors. It must drop its copy of the
    // write end of its own input, or it would not see the end of that input later. If exec fails,
    // _exit leaves without running the test program's exit handlers, and the status 127 fails the
    // check after waitpid.
    if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl(HWE_IMAGE_DRIVER, HWE_IMAGE_DRIVER, "--hold-root", root.path().c_str(), nullptr);
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write end of fromChild, the read below
    // would block for good when the child dies early; this way it returns 0 and the test fails.
    close(toChild[0]);
    close(fromChild[1]);
    char said[16] = {};
    // Waits until the child really holds the folder, so the refusal below does not depend on
    // timing. One byte is left unread so that the zeroed buffer stays terminated.
    ASSERT_GT(read(fromChild[0], said, sizeof said - 1), 0);
    ASSERT_STREQ(said, "held\n");
    // What the other process's disc holds now.
    const std::string disc = root / "discs/sr0.iso";
    {
        // Puts known text into the disc file of the other process, so that even a truncation by
        // the refused call would be seen.
        FILE* f = std::fopen(disc.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("the other process's disc", f);
        std::fclose(f);
    }
    const std::string before = readFile(disc);
    const auto sysfsBefore = listFolder(root / "sys/class/block");

    // Reset first, so that the EBUSY checked below comes from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_EQ(HweSim_SetRoot(root.path().c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(HweSim_GetRootUser(root.path().c_str()), child);
    EXPECT_EQ(HweSim_AddWriter(0, "SECOND", "PROCESS"), -1) << "no root was set";
    EXPECT_EQ(readFile(disc), before);
    EXPECT_EQ(listFolder(root / "sys/class/block"), sysfsBefore);

    // This is the last open write end of the child's input. Closing it gives the child an end of
    // file, on which it lets go and exits with 0.
    close(toChild[1]);
    int status = 0;
    // The child has to be gone before the folder can count as free, so the queries that follow
    // come only after it has been waited for.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fromChild[0]);
    EXPECT_EQ(HweSim_GetRootUser(root.path().c_str()), 0) << "the holder is gone";
    ASSERT_EQ(HweSim_SetRoot(root.path().c_str()), 0);
    EXPECT_EQ(HweSim_GetRootUser(root.path().c_str()), getpid());
    // The reset alone gives the folder up: the last query finds no holder although this process is
    // still running.
    HweSim_Reset();
    EXPECT_EQ(HweSim_GetRootUser(root.path().c_str()), 0);
}

} // namespace
