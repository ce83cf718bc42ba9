// The engine writes DVD-Video images: real genisoimage, checked with
// libdvdread and isoinfo; failures end with their cause and leave nothing.
#include "dvd_readback.h"
#include "hwe_sim.h"
#include "hwe_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace hwetest;

namespace {

// One engine handle with its recorder and a scratch folder for each test. TearDown frees the
// handle while the recorder is still alive, so a callback cannot reach a destroyed object, and
// then resets the simulation so that its settings do not carry over into the next test.
class ImageJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Hwe_Init(0, 0, &handle), 0);
        Hwe_RegisterCallback(handle, &EventRecorder::callback, &events);
    }
    void TearDown() override
    {
        EXPECT_EQ(Hwe_Free(handle), 0);
        HweSim_Reset();
    }
    // Writes an image of videoTs to iso and returns the job's events.
    std::vector<Event> writeImage(const std::string& videoTs, const std::string& iso, const char* label = "HWE_TEST")
    {
        // A finish event left from an earlier job would end the wait below at once, so the list is
        // emptied first. Starting returns 0 even for jobs that go on to fail; their cause arrives
        // as the last log event. That is why the failure tests can use this helper too.
        events.clear();
        Hwe_SetIsoPath(handle, iso.c_str());
        EXPECT_EQ(Hwe_StartWriting(handle, videoTs.c_str(), label), 0);
        return events.waitForJob();
    }

    HweHandle handle = nullptr;
    EventRecorder events;
    TempDir dir;
};

TEST_F(ImageJob, FolderBecomesValidDvdVideoImageWithProgressOnTheEngineThread)
{
    // The medium folder is needed here: the image tool must run long enough to print progress
    // between the start and the end.
    const std::string videoTs = mediumVideoTs();
    const std::string iso = dir / "disc.iso";
    const auto job = writeImage(videoTs, iso, "SUMMER_2026");

    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
    EXPECT_EQ(lastLog(job), "Done: image written to " + iso);

    // Every event on one thread, the engine's, not the test's.
    for (const Event& e : job) {
        EXPECT_EQ(e.thread, job.front().thread);
        EXPECT_NE(e.thread, std::this_thread::get_id());
    }
    // Writing (7) from 0 to the end, with the tool's steps between, then
    // checking (8); never backwards; nothing after the finish.
    const auto writing = progressOf(job, HWE_EVENT_BURN_PROGRESS);
    const auto checking = progressOf(job, HWE_EVENT_FINAL_PROGRESS);
    // Three is the 0 at the start, the maximum at the end and at least one real step in between.
    ASSERT_GE(writing.size(), 3u) << "the tool's progress lines became events";
    EXPECT_EQ(writing.front(), 0);
    EXPECT_EQ(writing.back(), HWE_PROGRESS_MAX);
    EXPECT_TRUE(std::is_sorted(writing.begin(), writing.end()));
    EXPECT_EQ(checking, (std::vector<intptr_t>{0, HWE_PROGRESS_MAX}));
    // job.size() stands for "no checking event seen yet", so only the first one is kept, while
    // lastWriting moves on to the latest writing event. The last write must come before the first
    // check.
    size_t lastWriting = 0, firstChecking = job.size();
    for (size_t i = 0; i < job.size(); ++i) {
        if (job[i].code == HWE_EVENT_BURN_PROGRESS)
            lastWriting = i;
        if (job[i].code == HWE_EVENT_FINAL_PROGRESS && firstChecking == job.size())
            firstChecking = i;
    }
    EXPECT_LT(lastWriting, firstChecking);
    // The tool's other lines came as log events.
    const auto logs = logsOf(job);
    // "extents written" belongs to the closing line genisoimage prints, so finding it shows that
    // the tool's output reaches the log up to its end.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& l) { return l.find("extents written") != std::string::npos; }));

    // Players' and tools' view: the files byte for byte, the label.
    EXPECT_EQ(compareWithLibdvdread(iso, videoTs), "");
    EXPECT_EQ(compareWithIsoinfo(iso, videoTs), "");
    EXPECT_EQ(isoVolumeId(iso), "SUMMER_2026");
    // The scratch folder holds the image alone, so the job's temporary file was renamed or
    // removed.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"disc.iso"}));
}

// The volume id read back must equal the label byte for byte, up to 32 bytes. The shell text is
// exactly 32 bytes long and comes back whole; the alphabet with ten digits is 36 and loses its
// last four, 6789.
TEST_F(ImageJob, LabelIsCutAndNeverInterpreted)
{
    const std::string videoTs = smallVideoTs();
    struct Case {
        const char* name;
        std::string label;
        std::string volumeId;
    } cases[] = {
        {"shell text stays text", "a;touch PWNED;$(touch PWNED2)`x`", "a;touch PWNED;$(touch PWNED2)`x`"},
        {"cut to 32 bytes", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"option-like label", "-o /tmp/evil", "-o /tmp/evil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string iso = dir / "label.iso";
        const auto job = writeImage(videoTs, iso, c.label.c_str());
        EXPECT_EQ(lastLog(job), "Done: image written to " + iso);
        EXPECT_EQ(isoVolumeId(iso), c.volumeId);
        // Each round uses the same path, so the image is removed to keep the next round from
        // reading an old label.
        unlink(iso.c_str());
    }
    // The relative names would appear in the test's working folder if a shell had run the label,
    // and /tmp/evil if the tool had taken it as its output option.
    EXPECT_FALSE(exists("PWNED"));
    EXPECT_FALSE(exists("PWNED2"));
    EXPECT_FALSE(exists("/tmp/evil"));
}

// Each broken folder is its own copy, because the small fixture is shared by the whole program.
// Every case must end with a finish event, a last log starting "Failed: " that holds the cause,
// and no file left at the target.
TEST_F(ImageJob, FailuresNameTheirCauseAndLeaveNoImage)
{
    const std::string good = copyVideoTs(smallVideoTs(), dir / "good");
    const std::string dangling = copyVideoTs(smallVideoTs(), dir / "dangling");
    // symlink and mkfifo refuse a path that exists, so the copied VOB is removed first here and in
    // the cases below.
    unlink((dangling + "/VTS_01_1.VOB").c_str());
    ASSERT_EQ(symlink("/nonexistent/VTS_01_1.VOB", (dangling + "/VTS_01_1.VOB").c_str()), 0);
    const std::string linked = copyVideoTs(smallVideoTs(), dir / "linked");
    unlink((linked + "/VTS_01_1.VOB").c_str());
    // This link leads to a perfectly good VOB: the refusal is about the link itself, not about
    // what it points to.
    ASSERT_EQ(symlink((good + "/VTS_01_1.VOB").c_str(), (linked + "/VTS_01_1.VOB").c_str()), 0);
    const std::string fifo = copyVideoTs(smallVideoTs(), dir / "fifo");
    unlink((fifo + "/VTS_01_1.VOB").c_str());
    // Opening a pipe for reading waits until someone writes to it, so the engine has to look at
    // the file type first or the job would hang.
    ASSERT_EQ(mkfifo((fifo + "/VTS_01_1.VOB").c_str(), 0644), 0);
    const std::string broken = copyVideoTs(smallVideoTs(), dir / "broken");
    // The 100 bytes show up again in the expected message.
    run("truncate -s 100 " + quoted(broken + "/VIDEO_TS.IFO"));
    // The parent in place of VIDEO_TS: it exists but has the wrong name.
    const std::string notVideoTs = dir / "good";
    ASSERT_EQ(run("touch " + quoted(dir / "plainfile")), 0);
    // Names the user gave in other letters, and VIDEO_TS given itself.
    const std::string lowerFolder = copyVideoTs(smallVideoTs(), dir / "lowerfolder");
    // From here lowerFolder names a path that no longer exists, which is why the message begins
    // with a missing folder and then points to the lower-case one beside it.
    ASSERT_EQ(rename(lowerFolder.c_str(), (dir / "lowerfolder/video_ts").c_str()), 0);
    const std::string lowerFiles = copyVideoTs(smallVideoTs(), dir / "lowerfiles");
    ASSERT_EQ(run("cd " + quoted(lowerFiles) + " && for f in *; do mv \"$f\" \"$(echo \"$f\" | tr A-Z a-z)\"; done"),
              0);
    // The case appends VIDEO_TS once more, giving .../VIDEO_TS/VIDEO_TS, the path that results
    // when a caller adds the name to a folder that already is VIDEO_TS.
    const std::string itself = copyVideoTs(smallVideoTs(), dir / "itself");
    // A folder of its own for the images, so that one listing shows whether a failed job left
    // anything, whatever its name.
    const std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::string videoTs;
        std::string iso;
        std::string cause; // part of the last log event
    } cases[] = {
        {"missing folder", dir / "absent/VIDEO_TS", out + "/a.iso", "does not exist"},
        {"not a VIDEO_TS folder", notVideoTs, out + "/a.iso", "is not a VIDEO_TS folder"},
        {"dangling VOB link", dangling, out + "/a.iso", dangling + "/VTS_01_1.VOB is a symbolic link"},
        {"VOB link the tool would leave out", linked, out + "/a.iso", "is a symbolic link"},
        {"VOB that is a pipe", fifo, out + "/a.iso", fifo + "/VTS_01_1.VOB is not a regular file"},
        {"cut IFO", broken, out + "/a.iso", "VIDEO_TS.IFO is 100 bytes"},
        {"lower-case video_ts folder", lowerFolder, out + "/a.iso",
         "the folder " + lowerFolder + " does not exist: " + dir / "lowerfolder"
             + " holds video_ts, but DVD-Video needs upper-case names (rename it VIDEO_TS)"},
        {"lower-case file names", lowerFiles, out + "/a.iso",
         "VIDEO_TS.IFO is missing: the video manager cannot be read (video_ts.ifo is there, but DVD-Video "
         "needs upper-case names: rename it VIDEO_TS.IFO)"},
        {"VIDEO_TS given in place of its parent", itself + "/VIDEO_TS", out + "/a.iso",
         "give the folder that holds VIDEO_TS: " + dir / "itself" + ", not " + itself},
        {"target folder missing", good, dir / "nowhere/a.iso", "cannot write the image"},
        {"target folder is a file", good, dir / "plainfile/a.iso", "Not a directory"},
        {"no image path", good, "", "no writer is selected and no image path is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = writeImage(c.videoTs, c.iso);
        ASSERT_FALSE(job.empty());
        EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
        const std::string last = lastLog(job);
        // rfind with position 0 can only match at the very start, so this is a prefix test; the
        // other tests here use it the same way.
        EXPECT_EQ(last.rfind("Failed: ", 0), 0u) << last;
        EXPECT_NE(last.find(c.cause), std::string::npos) << last;
        EXPECT_TRUE(listFolder(out).empty());
        EXPECT_FALSE(exists(c.iso + ".part"));
    }
}

// An existing image read back against its folder: equal, or the first file
// that differs named with where; what cannot be read said so.
TEST_F(ImageJob, AnImageIsVerifiedAgainstItsFolderFileByFile)
{
    // Hwe_VerifyFolder takes the folder that holds VIDEO_TS, while the start call takes VIDEO_TS
    // itself, so both paths are kept.
    const std::string videoTs = copyVideoTs(smallVideoTs(), dir / "source");
    const std::string parent = dir / "source";
    const std::string iso = dir / "own.iso";
    ASSERT_EQ(lastLog(writeImage(videoTs, iso)), "Done: image written to " + iso);
    const std::string changed = copyVideoTs(smallVideoTs(), dir / "changed");
    // conv=notrunc overwrites one byte and keeps the length, so only a comparison of contents can
    // find it. seek=1000 counts from 0, matching "at byte 1000" in the expected text.
    ASSERT_EQ(run("printf Z | dd of=" + quoted(changed + "/VTS_01_1.VOB") + " bs=1 seek=1000 conv=notrunc status=none"),
              0);
    const std::string extra = copyVideoTs(smallVideoTs(), dir / "extra");
    // A DVD file more than the image holds (files that are no DVD file are
    // left out of an image, and of its check).
    ASSERT_EQ(run("head -c 4096 /dev/zero > " + quoted(extra + "/VTS_09_1.VOB") + " && echo hello > "
                  + quoted(extra + "/NOTES.TXT")),
              0);
    const std::string other = copyVideoTs(menuVideoTs(), dir / "other");
    // An empty file plays the blank disc: it opens, but there is no file system in it.
    ASSERT_EQ(run(": > " + quoted(dir / "blank.iso")), 0);
    struct Case {
        const char* name;
        std::string parent;
        std::string image;
        // 0 means the image equals the folder, 1 that it was opened but does not match, and -1
        // that the image or the folder could not be opened at all.
        int result;
        std::string cause; // the start of what is said
    } cases[] = {
        {"its own image", parent, iso, 0, ""},
        {"a byte changed inside a VOB", dir / "changed", iso, 1,
         "VIDEO_TS/VTS_01_1.VOB differs from the folder's at byte 1000"},
        {"a file the image lacks", dir / "extra", iso, 1, "VIDEO_TS/VTS_09_1.VOB is not in " + iso},
        {"another DVD", dir / "other", iso, 1, "VIDEO_TS/"},
        {"a blank disc", parent, dir / "blank.iso", 1, dir / "blank.iso" + " holds no ISO 9660 image"},
        {"no image", parent, dir / "missing.iso", -1, "cannot open " + dir / "missing.iso" + ": No such file"},
        {"no DVD folder", dir / "absent", iso, -1, "the folder " + dir / "absent/VIDEO_TS" + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char why[1024] = {};
        // The reason buffer is printed on failure, so a wrong result comes with the engine's own
        // explanation.
        EXPECT_EQ(Hwe_VerifyFolder(c.parent.c_str(), c.image.c_str(), why, sizeof why), c.result) << why;
        EXPECT_EQ(std::string(why).rfind(c.cause, 0), 0u) << why;
    }
}

// Folders that would not play as authored: refused before the image is
// built, naming the file and what is missing; a complete split title passes.
TEST_F(ImageJob, BrokenDvdFoldersAreRefusedBeforeAnythingIsWritten)
{
    // The numbers in the causes follow from the shell changes. Cutting 20480 bytes is ten blocks
    // of 2048, or 20 kB. GARB written at byte 200 reads as the big-endian number 0x47415242, which
    // is 1195463234, and four bytes of 0xff give 4294967295. Octal 77 at byte 28 is 63, the number
    // of the last sector counted from 0, so the header claims 64 sectors.
    struct Case {
        const char* name;
        // A function instead of a path, so a fixture is built only when its case is reached.
        std::string (*source)();
        const char* change; // shell, run inside the copy of VIDEO_TS
        std::string cause;  // empty: the image is written
    } cases[] = {
        {"title split over three VOBs", mediumVideoTs, "SPLIT", ""},
        {"last part of a split title missing", mediumVideoTs, "SPLIT rm VTS_01_3.VOB",
         "VTS_01_3.VOB is missing: title set 1 needs "},
        {"middle part of a split title missing", mediumVideoTs, "SPLIT rm VTS_01_2.VOB",
         "VTS_01_2.VOB is missing: title set 1 needs "},
        {"menu VOB missing", menuVideoTs, "rm VTS_01_0.VOB",
         "VTS_01_0.VOB is missing: title set 1's menu needs 365 kB more"},
        {"second title set cut short", menuVideoTs, "truncate -s -20480 VTS_02_1.VOB",
         "VTS_02_1.VOB is too short: title set 2 needs 20 kB more"},
        {"VOB one block too long", smallVideoTs, "head -c 2048 /dev/zero >> VTS_01_1.VOB",
         "VTS_01_1.VOB is too long: title set 1 holds 2 kB more than its IFO gives"},
        {"VOB that is a folder", smallVideoTs, "rm VTS_01_1.VOB && mkdir VTS_01_1.VOB",
         "VTS_01_1.VOB is a folder, not a file"},
        {"empty VOB", smallVideoTs, ": > VTS_01_1.VOB", "VTS_01_1.VOB is empty"},
        {"title set IFO missing", menuVideoTs, "rm VTS_02_0.IFO",
         "VTS_02_0.IFO is missing: title set 2 cannot be read"},
        {"junk IFO of the right size", smallVideoTs, "head -c 12288 /dev/urandom > VTS_01_0.IFO",
         "VTS_01_0.IFO is no IFO file of title set 1"},
        {"BUP missing", smallVideoTs, "rm VTS_01_0.BUP", "VTS_01_0.BUP is missing"},
        // Each IFO is read by itself: a reader that falls back to the BUP
        // would play a disc whose IFO is broken.
        {"title set IFO overwritten at byte 200, BUP intact", smallVideoTs,
         "printf GARBAGEGARBAGE | dd of=VTS_01_0.IFO bs=1 seek=200 conv=notrunc status=none",
         "VTS_01_0.IFO is damaged: its VTS_PTT_SRPT table (pointer at byte 200) is at sector 1195463234, past "
         "the file's"},
        {"video manager pointing past its file", smallVideoTs,
         "printf '\\377\\377\\377\\377' | dd of=VIDEO_TS.IFO bs=1 seek=196 conv=notrunc status=none",
         "VIDEO_TS.IFO is damaged: its TT_SRPT table (pointer at byte 196) is at sector 4294967295"},
        {"IFO whose header gives another size", menuVideoTs,
         "printf '\\0\\0\\0\\77' | dd of=VTS_02_0.IFO bs=1 seek=28 conv=notrunc status=none",
         "VTS_02_0.IFO is damaged: its header (byte 28) gives 64 sectors, the file has"},
        {"BUP that is not its IFO's copy", smallVideoTs,
         "printf X | dd of=VTS_01_0.BUP bs=1 seek=1000 conv=notrunc status=none",
         "VTS_01_0.BUP is not a copy of VTS_01_0.IFO: they differ at byte 1000"},
        {"video manager's BUP from another DVD of the same size", smallVideoTs,
         "cp VIDEO_TS.BUP vmg && printf 'Z' | dd of=vmg bs=1 seek=2100 conv=notrunc status=none && "
         "mv vmg VIDEO_TS.BUP",
         "VIDEO_TS.BUP is not a copy of VIDEO_TS.IFO: they differ at byte 2100"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number gives each case a fresh folder, so one case's damage cannot show up in
        // another.
        const std::string videoTs = copyVideoTs(c.source(), dir / ("case" + std::to_string(n++)));
        std::string change = c.change;
        // SPLIT is a marker of this test, not a shell command: it is replaced by the commands that
        // cut the title, and whatever follows its five letters runs afterwards. Parts are rounded
        // down to whole blocks and the last takes the rest: a VOB of 20480 bytes gives part =
        // 6144, so the files hold 6144, 6144 and 8192 bytes. tail counts from 1, hence part + 1.
        if (change.rfind("SPLIT", 0) == 0) {
            // Three parts, the first two alike, as an authoring tool cuts a
            // long title (there at 1 GB).
            change = "mv VTS_01_1.VOB whole && size=$(stat -c %s whole) &&"
                     " part=$(( size / 3 / 2048 * 2048 )) && head -c $part whole > VTS_01_1.VOB &&"
                     " tail -c +$(( part + 1 )) whole | head -c $part > VTS_01_2.VOB &&"
                     " tail -c +$(( 2 * part + 1 )) whole > VTS_01_3.VOB && rm whole"
                + (change.size() > 5 ? " &&" + change.substr(5) : "");
        }
        // If the change itself failed, the folder would still be whole and the case would test
        // nothing, so the test stops here.
        ASSERT_EQ(run("cd " + quoted(videoTs) + " && " + change), 0) << change;
        const std::string iso = dir / "broken.iso";
        const auto job = writeImage(videoTs, iso);
        const std::string last = lastLog(job);
        if (c.cause.empty()) {
            EXPECT_EQ(last, "Done: image written to " + iso);
            EXPECT_EQ(compareWithLibdvdread(iso, videoTs), "");
            // The later cases use the same path and expect no file there.
            unlink(iso.c_str());
            continue;
        }
        // The match is from the start of the text, so the named file must be the first thing
        // reported, not one further down.
        EXPECT_EQ(last.rfind("Failed: the folder is no complete DVD-Video: " + c.cause, 0), 0u) << last;
        EXPECT_TRUE(progressOf(job, HWE_EVENT_BURN_PROGRESS).empty()) << "nothing was written";
        EXPECT_FALSE(exists(iso));
    }
}

// Only the DVD goes on the disc: what else the authoring folder holds is
// left out (and said so), and the size is known before anything is written.
// What an authoring folder's VIDEO_TS holds besides the DVD (a thumbnail
// cache, a Finder file, a folder, a link) is left out of the image like
// what lies beside VIDEO_TS, and said in one line; the image is the one of
// the folder without them.
TEST_F(ImageJob, ExtrasInsideVideoTsAreLeftOutAndSaid)
{
    const std::string parent = dir / "extras";
    const std::string videoTs = copyVideoTs(smallVideoTs(), parent);
    // Four extras go inside VIDEO_TS: two files, a folder with a file in it and a dangling link.
    // After cd .. a fifth, readme.txt, lies beside it.
    ASSERT_EQ(run("cd " + quoted(videoTs)
                  + " && echo x > Thumbs.db && echo y > .DS_Store && mkdir notes &&"
                    " echo z > notes/a.txt && ln -s /nonexistent dangling && cd .. && echo n > readme.txt"),
              0);
    // The same DVD without the extras, used as the reference for size and contents.
    const std::string plain = copyVideoTs(smallVideoTs(), dir / "plain");
    char error[256] = "x";
    EXPECT_EQ(Hwe_ComputeImageSize(parent.c_str(), error, sizeof error),
              Hwe_ComputeImageSize((dir / "plain").c_str(), error, sizeof error))
        << "the extras take no room";
    const std::string iso = dir / "extras.iso";
    const auto job = writeImage(videoTs, iso);
    ASSERT_EQ(lastLog(job), "Done: image written to " + iso);
    std::string listing;
    ASSERT_EQ(run("isoinfo -f -i " + quoted(iso), &listing), 0);
    // The whole listing is compared, so an extra entry, a missing one or a changed order would all
    // fail.
    EXPECT_EQ(listing,
              "/VIDEO_TS\n/VIDEO_TS/VIDEO_TS.BUP;1\n/VIDEO_TS/VIDEO_TS.IFO;1\n/VIDEO_TS/VTS_01_0.BUP;1\n"
              "/VIDEO_TS/VTS_01_0.IFO;1\n/VIDEO_TS/VTS_01_1.VOB;1\n");
    const auto logs = logsOf(job);
    // Names beside VIDEO_TS come first, then those inside it in byte order: the dot, then
    // capitals, then small letters. The folder is named once, without the file in it.
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        "Left out of the image (only VIDEO_TS and AUDIO_TS go on the disc, and of VIDEO_TS only the "
                        "DVD's own files): readme.txt, VIDEO_TS/.DS_Store, VIDEO_TS/Thumbs.db, VIDEO_TS/dangling, "
                        "VIDEO_TS/notes"),
              logs.end());
    // Compared with the plain copy, because the helper walks every name in the folder it is given
    // and would stop at .DS_Store as an unexpected file.
    EXPECT_EQ(compareWithLibdvdread(iso, plain), "");
    char why[512] = {};
    EXPECT_EQ(Hwe_VerifyFolder((dir / "plain").c_str(), iso.c_str(), why, sizeof why), 0) << why;
}

TEST_F(ImageJob, OnlyTheDvdGoesIntoTheImageAndItsSizeIsKnownFirst)
{
    const std::string parent = dir / "project";
    const std::string videoTs = copyVideoTs(menuVideoTs(), parent);
    // AUDIO_TS is empty but belongs to a DVD, so it must reach the image; the other three entries
    // must not.
    ASSERT_EQ(run("cd " + quoted(parent)
                  + " && mkdir AUDIO_TS sources && echo notes > notes.txt &&"
                    " head -c 100000 /dev/urandom > sources/take1.mpg && ln -s notes.txt link.txt"),
              0);
    // Filled beforehand, so the empty string expected below proves that a success clears the
    // buffer.
    char error[256] = "x";
    const long long size = Hwe_ComputeImageSize(parent.c_str(), error, sizeof error);
    EXPECT_STREQ(error, "");
    ASSERT_GT(size, 0);
    // An image is made of whole 2048-byte sectors.
    EXPECT_EQ(size % 2048, 0);

    const std::string iso = dir / "project.iso";
    const auto job = writeImage(videoTs, iso);
    EXPECT_EQ(lastLog(job), "Done: image written to " + iso);
    struct stat st;
    ASSERT_EQ(stat(iso.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size) << "the size told first is the size written";
    std::string listing;
    // grep drops the files inside VIDEO_TS, so what remains is the top level only.
    ASSERT_EQ(run("isoinfo -f -i " + quoted(iso) + " | grep -v '^/VIDEO_TS/'", &listing), 0);
    EXPECT_EQ(listing, "/AUDIO_TS\n/VIDEO_TS\n");
    const auto logs = logsOf(job);
    // Nothing inside VIDEO_TS was left out this time, so the line lacks the half sentence about
    // the DVD's own files.
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        "Left out of the image (only VIDEO_TS and AUDIO_TS go on the disc): "
                        "link.txt, notes.txt, sources"),
              logs.end());
    EXPECT_EQ(compareWithLibdvdread(iso, videoTs), "");

    // Refusals through the size entry, their reason cut to the buffer.
    struct Case {
        std::string parent;
        std::string cause;
    } refusals[] = {
        {dir / "absent", "the folder " + (dir / "absent/VIDEO_TS") + " does not exist"},
        {"", "no folder was given"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.parent);
        EXPECT_EQ(Hwe_ComputeImageSize(c.parent.c_str(), error, sizeof error), -1);
        EXPECT_EQ(std::string(error), c.cause);
    }
    // The buffer has 12 bytes but the call is told 8. The message is cut to the seven characters
    // "the fol" plus its terminator, and byte 8 must still hold the # written before.
    char small[12];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(Hwe_ComputeImageSize((dir / "absent").c_str(), small, 8), -1);
    EXPECT_EQ(std::string(small, 8), std::string("the fol") + '\0');
    EXPECT_EQ(small[8], '#') << "nothing past the given size";
    // A caller that wants no reason may pass a null buffer of size 0 and still gets -1.
    EXPECT_EQ(Hwe_ComputeImageSize((dir / "absent").c_str(), nullptr, 0), -1);
}

// Paths where the image must not go: nothing behind them is touched, and
// the refusal comes before the first byte of the image.
TEST_F(ImageJob, OutputPathsAreNeverWrittenThroughOrReplaced)
{
    const std::string videoTs = copyVideoTs(smallVideoTs(), dir / "src");
    // The file behind link.iso. It must keep its contents, although the job writing to that path
    // succeeds.
    const std::string victim = dir / "victim";
    ASSERT_EQ(run("echo precious > " + quoted(victim)), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir / "link.iso").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.iso").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "folder.iso").c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::string iso;
        std::string outcome; // "Done" or part of the failure
        // 0 means that nothing may exist at the path afterwards.
        mode_t typeAfter;    // what stays at the path
    } cases[] = {
        {"link at the path: replaced, not followed", dir / "link.iso", "Done", S_IFREG},
        {"device", "/dev/null", "/dev/null is a device or a pipe", S_IFCHR},
        {"pipe", dir / "fifo.iso", "is a device or a pipe", S_IFIFO},
        {"folder", dir / "folder.iso", "is a folder", S_IFDIR},
        {"inside the folder it is made of", videoTs + "/self.iso", "would be inside", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = writeImage(videoTs, c.iso);
        const std::string last = lastLog(job);
        if (c.outcome == "Done") {
            EXPECT_EQ(last, "Done: image written to " + c.iso);
        } else {
            EXPECT_EQ(last.rfind("Failed: ", 0), 0u) << last;
            EXPECT_NE(last.find(c.outcome), std::string::npos) << last;
            EXPECT_TRUE(progressOf(job, HWE_EVENT_BURN_PROGRESS).empty()) << "nothing written";
        }
        struct stat st;
        if (c.typeAfter) {
            // lstat looks at the path itself: a link that was still in place would show as a link,
            // not as the regular file expected for the first case.
            ASSERT_EQ(lstat(c.iso.c_str(), &st), 0) << "still there";
            EXPECT_EQ(st.st_mode & S_IFMT, c.typeAfter);
        } else {
            EXPECT_NE(lstat(c.iso.c_str(), &st), 0) << "nothing made";
        }
    }
    EXPECT_EQ(readFile(victim), "precious\n");
    // The path now holds the new image with the fixture's default label, so the link really was
    // replaced.
    EXPECT_EQ(isoVolumeId(dir / "link.iso"), "HWE_TEST");
    // No temporary file is left beside the targets, neither from the refused jobs nor from the one
    // that succeeded.
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"fifo.iso", "folder.iso", "link.iso", "src", "victim"}));
}

// Jobs on one path at once: each has its own temporary file, every one that
// says it is done wrote a whole image, and the image at the path is one of
// them, never a mix.
TEST_F(ImageJob, ConcurrentJobsOnOnePathEachWriteAWholeImage)
{
    const std::string videoTs = smallVideoTs();
    const std::string iso = dir / "same.iso";
    constexpr int kJobs = 5;
    HweHandle handles[kJobs] = {};
    // One recorder per job keeps the event streams apart. They outlive the handles, which are
    // freed further down.
    EventRecorder recorders[kJobs];
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_EQ(Hwe_Init(0, 0, &handles[i]), 0);
        Hwe_RegisterCallback(handles[i], &EventRecorder::callback, &recorders[i]);
        Hwe_SetIsoPath(handles[i], iso.c_str());
    }
    // Everything is set up before the first start, so the jobs begin close together and overlap.
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(Hwe_StartWriting(handles[i], videoTs.c_str(), ("L" + std::to_string(i)).c_str()), 0);
    std::vector<std::string> labels;
    // Waiting in order loses nothing: a job that ends early has its events kept in its own
    // recorder until its turn.
    for (int i = 0; i < kJobs; ++i) {
        const auto job = recorders[i].waitForJob();
        EXPECT_EQ(lastLog(job), "Done: image written to " + iso) << "job " << i;
        labels.push_back("L" + std::to_string(i));
    }
    for (HweHandle h : handles)
        EXPECT_EQ(Hwe_Free(h), 0);
    // Which job's image ends up at the path is not fixed, so any of L0 to L4 is accepted. The
    // contents are the same in all of them; only the label tells them apart.
    const std::string label = isoVolumeId(iso);
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
    EXPECT_EQ(compareWithLibdvdread(iso, videoTs), "");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"same.iso"}));
}

TEST_F(ImageJob, ExistingImageSurvivesAFailedRewrite)
{
    const std::string iso = dir / "keep.iso";
    ASSERT_EQ(run("echo old > " + quoted(iso)), 0);
    // The source folder is missing, so the job fails while an older file stands at the target
    // path. That file must stay as it was.
    const auto job = writeImage(dir / "absent/VIDEO_TS", iso);
    EXPECT_EQ(lastLog(job).rfind("Failed: ", 0), 0u);
    EXPECT_EQ(readFile(iso), "old\n");
}

TEST_F(ImageJob, SimulatedFailurePointsRemoveThePartialImage)
{
    // The simulation's root lies outside dir, so that dir can be expected to be completely empty
    // after each failure.
    char root[] = "/tmp/hwe-sim-XXXXXX";
    ASSERT_TRUE(mkdtemp(root));
    ASSERT_EQ(HweSim_SetRoot(root), 0);
    struct Case {
        int point;
        const char* cause;
    } cases[] = {
        {HWESIM_FAIL_AT_START, "simulated failure at the start of the image"},
        {HWESIM_FAIL_MIDWAY, "simulated failure midway through the image"},
        {HWESIM_FAIL_AT_FINALISE, "simulated failure while finishing the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // Set again for each case, because a fail point is used up by the job it stops.
        ASSERT_EQ(HweSim_SetFailPoint(HWESIM_IMAGE_JOBS, c.point), 0);
        const auto job = writeImage(mediumVideoTs(), dir / "f.iso");
        EXPECT_EQ(lastLog(job), std::string("Failed: ") + c.cause);
        EXPECT_TRUE(listFolder(dir.path()).empty());
    }
    // One-shot: the next image is written.
    const auto job = writeImage(smallVideoTs(), dir / "ok.iso");
    EXPECT_EQ(lastLog(job), "Done: image written to " + (dir / "ok.iso"));
    // The simulation lets go of its root before the folder is deleted.
    HweSim_Reset();
    run(std::string("rm -rf ") + root);
}

TEST_F(ImageJob, SecondJobIsRefusedWhileOneRuns)
{
    // Both folders are fetched before the first job starts. Building one in between could take so
    // long that the first job would be over before the second start.
    const std::string medium = mediumVideoTs();
    const std::string small = smallVideoTs();
    Hwe_SetIsoPath(handle, (dir / "one.iso").c_str());
    ASSERT_EQ(Hwe_StartWriting(handle, medium.c_str(), "ONE"), 0);
    // The refusal is told twice: by the return value at once, and by a log line among the running
    // job's events. The running job carries on and still ends with "Done".
    EXPECT_NE(Hwe_StartWriting(handle, small.c_str(), "TWO"), 0);
    const auto job = events.waitForJob();
    const auto logs = logsOf(job);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Refused: a job is already running"), logs.end());
    EXPECT_EQ(lastLog(job), "Done: image written to " + (dir / "one.iso"));
    // waitForJob stops at the first finish event, so a second one would be missed without this
    // pause and the count over the full list.
    events.settle();
    const auto all = codes(events.events());
    EXPECT_EQ(std::count(all.begin(), all.end(), HWE_EVENT_FINISHED), 1);
}

TEST_F(ImageJob, FreeDuringAJobStopsItAndNothingArrivesAfter)
{
    // A handle of its own, because this test frees it and TearDown expects the fixture's handle to
    // be still valid.
    HweHandle second = nullptr;
    ASSERT_EQ(Hwe_Init(0, 0, &second), 0);
    EventRecorder secondEvents;
    Hwe_RegisterCallback(second, &EventRecorder::callback, &secondEvents);
    const std::string iso = dir / "stopped.iso";
    Hwe_SetIsoPath(second, iso.c_str());
    ASSERT_EQ(Hwe_StartWriting(second, mediumVideoTs().c_str(), "STOP"), 0);
    // Waits until writing has begun, so that Hwe_Free meets a running job and not one that is yet
    // to start.
    secondEvents.waitFor(HWE_EVENT_BURN_PROGRESS);
    EXPECT_EQ(Hwe_Free(second), 0);
    // Counted after Hwe_Free has returned. If a single event came in the next 300 ms, the count
    // would differ.
    const size_t seen = secondEvents.events().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(secondEvents.events().size(), seen);
    EXPECT_TRUE(listFolder(dir.path()).empty()) << "the job's temporary file is gone";
    EXPECT_NE(Hwe_Free(second), 0) << "a freed handle is refused";
}

// A host's signal handler removes the running job's temporary file at once;
// the job then fails instead of renaming a file that is gone.
TEST_F(ImageJob, PendingFilesAreRemovedForASignalHandler)
{
    const std::string iso = dir / "signal.iso";
    Hwe_SetIsoPath(handle, iso.c_str());
    ASSERT_EQ(Hwe_StartWriting(handle, mediumVideoTs().c_str(), "SIG"), 0);
    // The first progress event is the 0 sent at the start; the second shows that the tool is at
    // work, so the temporary file exists by then.
    ASSERT_TRUE(events.waitFor(HWE_EVENT_BURN_PROGRESS, 2));
    ASSERT_EQ(listFolder(dir.path()).size(), 1u) << "the job's temporary file";
    Hwe_RemovePendingFiles();
    // Checked right after the call and before the job ends: the removal must not wait for the
    // job's own cleanup.
    EXPECT_TRUE(listFolder(dir.path()).empty());
    const auto job = events.waitForJob();
    EXPECT_EQ(lastLog(job).rfind("Failed: ", 0), 0u) << lastLog(job);
    // Checked again after the end, since the job must not bring back the file or leave an image.
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

} // namespace

namespace {

// Without a simulation the engine offers the machine's drives: the block
// devices srN of sysfs (none on a machine without a drive).
TEST(MachineDrives, WritersAreTheSrBlockDevices)
{
    // Counts names made of sr and digits only, so sr0 and sr10 count, while sr alone or a name
    // with other letters does not. The engine must report the same number.
    size_t drives = 0;
    for (const std::string& name : listFolder("/sys/class/block"))
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0
            && name.find_first_not_of("0123456789", 2) == std::string::npos)
            ++drives;
    HweHandle h = nullptr;
    ASSERT_EQ(Hwe_Init(0, 0, &h), 0);
    EXPECT_EQ(Hwe_GetDvdWritersCount(h), static_cast<int>(drives));
    // Without a drive, selecting writer 0 and opening the tray must be refused, and the media
    // queries must answer "not ready" and size 0. With a drive these calls are skipped, so the
    // test leaves real hardware alone.
    if (drives == 0) {
        EXPECT_NE(Hwe_SetWriter(h, 0), 0);
        EXPECT_EQ(Hwe_GetMediaStatus(h), HWE_MEDIA_NOT_READY);
        EXPECT_EQ(Hwe_EmptyMediaSize(h), 0u);
        EXPECT_NE(Hwe_OpenTray(h), 0);
    }
    EXPECT_EQ(Hwe_Free(h), 0);
}

} // namespace
