// Failures that need another environment: a full disk and a read-only file
// system (small tmpfs mounts in a private mount namespace), and a VOB the
// engine's user cannot read (the engine run as an unprivileged user).
#include "hwe_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace hwetest;

namespace {

struct DriverRun {
    int status;
    std::string output;
    std::string lastLog() const
    {
        std::string last;
        size_t at = 0;
        while ((at = output.find("LOG ", at)) != std::string::npos) {
            if (at == 0 || output[at - 1] == '\n') {
                const auto end = output.find('\n', at);
                last = output.substr(at + 4, end - at - 4);
            }
            at += 4;
        }
        return last;
    }
    std::string files() const
    {
        const auto at = output.rfind("FILES");
        return at == std::string::npos ? "?" : output.substr(at, output.find('\n', at) - at);
    }
};

bool canUseMountNamespace()
{
    return run("unshare -rm true") == 0;
}

TEST(ImageSandbox, FullDiskAndReadOnlyTargetEndWithTheirCause)
{
    if (!canUseMountNamespace())
        GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    TempDir dir;
    const std::string small = dir / "small";
    const std::string readOnly = dir / "readonly";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(readOnly.c_str(), 0755), 0);
    const std::string videoTs = smallVideoTs(); // about 1.3 MB of image
    const std::string script = "mount -t tmpfs -o size=512k none \"$1\" && mount -t tmpfs -o ro none \"$2\" &&"
                               " { \"$3\" \"$4\" \"$1/full.iso\"; echo \"STATUS $?\"; echo ---;"
                               "   \"$3\" \"$4\" \"$2/ro.iso\"; echo \"STATUS $?\"; }";
    std::string out;
    ASSERT_EQ(run("unshare -rm sh -c " + quoted(script) + " sh " + quoted(small) + " " + quoted(readOnly) + " "
                      + quoted(HWE_IMAGE_DRIVER) + " " + quoted(videoTs),
                  &out),
              0)
        << out;
    const auto split = out.find("---\n");
    ASSERT_NE(split, std::string::npos) << out;
    const DriverRun full{0, out.substr(0, split)};
    const DriverRun ro{0, out.substr(split + 4)};

    // The size is known first: a folder without the room is refused before
    // the first byte, naming the folder and what is missing.
    EXPECT_NE(full.output.find("STATUS 1"), std::string::npos);
    EXPECT_EQ(full.lastLog().rfind("Failed: the folder " + small + " has ", 0), 0u) << full.output;
    EXPECT_NE(full.lastLog().find("the image needs 2 MB"), std::string::npos) << full.lastLog();
    EXPECT_EQ(full.output.find("EVENT 7"), std::string::npos) << "nothing was written";
    EXPECT_EQ(full.files(), "FILES") << "no image, no partial image";

    EXPECT_NE(ro.output.find("STATUS 1"), std::string::npos);
    EXPECT_EQ(ro.lastLog(),
              "Failed: cannot write the image " + readOnly + "/ro.iso: cannot create a file in " + readOnly
                  + ": Read-only file system");
    EXPECT_EQ(ro.files(), "FILES");
}

// A write that fails midway (a file size limit, as a full disk would):
// the tool's cause is named, the old image stays whole, no temporary file.
TEST(ImageSandbox, WriteFailingMidwayKeepsTheOldImage)
{
    if (run("command -v prlimit") != 0)
        GTEST_SKIP() << "prlimit missing";
    TempDir dir;
    const std::string iso = dir / "x.iso";
    ASSERT_EQ(run("echo old > " + quoted(iso)), 0);
    DriverRun r;
    r.status = run("bash -c 'trap \"\" XFSZ; exec prlimit --fsize=524288:524288 \"$@\"' sh " + quoted(HWE_IMAGE_DRIVER)
                       + " " + quoted(smallVideoTs()) + " " + quoted(iso),
                   &r.output);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.lastLog().rfind("Failed: genisoimage ended", 0), 0u) << r.output;
    EXPECT_NE(r.lastLog().find("File size limit exceeded"), std::string::npos) << r.lastLog();
    EXPECT_EQ(r.files(), "FILES x.iso");
    EXPECT_EQ(readFile(iso), "old\n");
}

TEST(ImageSandbox, VobTheEngineCannotReadEndsWithItsName)
{
    TempDir dir;
    std::string asUser;
    if (geteuid() == 0) {
        if (run("command -v setpriv") != 0)
            GTEST_SKIP() << "setpriv missing";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string videoTs = copyVideoTs(smallVideoTs(), dir / "src");
    const std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    run("chmod -R a+rX " + quoted(dir / "src"));
    ASSERT_EQ(chmod((videoTs + "/VTS_01_1.VOB").c_str(), 0), 0);

    DriverRun r;
    r.status = run(asUser + quoted(HWE_IMAGE_DRIVER) + " " + quoted(videoTs) + " " + quoted(out + "/x.iso"), &r.output);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.lastLog(), "Failed: cannot read " + videoTs + "/VTS_01_1.VOB: Permission denied");
    EXPECT_EQ(r.files(), "FILES");
}

} // namespace

namespace {

// Reproducible images: with SOURCE_DATE_EPOCH, two images of one folder made
// at different moments are byte for byte alike, dated at that time; without
// it only the volume descriptors differ, never a byte among the files (the
// padding between them is zeroed, not left as the tool's memory).
TEST(ImageSandbox, ImagesOfOneFolderAreReproducible)
{
    TempDir dir;
    const std::string videoTs = menuVideoTs();
    auto image = [&](const std::string& name, const std::string& env) {
        const std::string iso = dir / name;
        std::string out;
        EXPECT_EQ(run(env + " " + quoted(HWE_IMAGE_DRIVER) + " --quiet " + quoted(videoTs) + " " + quoted(iso)
                          + " SAME_LABEL",
                      &out),
                  0)
            << out;
        return iso;
    };
    const std::string epoch = "env SOURCE_DATE_EPOCH=1700000000";
    const std::string a = image("a.iso", epoch);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // another second on the clock
    const std::string b = image("b.iso", epoch);
    EXPECT_EQ(run("cmp " + quoted(a) + " " + quoted(b)), 0) << "identical images";
    std::string created;
    run("dd if=" + quoted(a) + " bs=1 skip=" + std::to_string(16 * 2048 + 813) + " count=16 2>/dev/null", &created);
    EXPECT_EQ(created, "2023111422132000") << "the volume is dated at SOURCE_DATE_EPOCH, in UTC";

    const std::string c = image("c.iso", "env -u SOURCE_DATE_EPOCH");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string d = image("d.iso", "env -u SOURCE_DATE_EPOCH");
    std::string firstExtent, lastDiffering;
    ASSERT_EQ(
        run("isoinfo -l -i " + quoted(c) + " | grep -o '\\[ *[0-9]* ' | tr -d '[ ' | sort -n | head -1", &firstExtent),
        0);
    run("cmp -l " + quoted(c) + " " + quoted(d) + " | tail -1 | awk '{ print $1 }'", &lastDiffering);
    ASSERT_FALSE(lastDiffering.empty()) << "the volume dates differ";
    EXPECT_LT(std::stoll(lastDiffering), std::stoll(firstExtent) * 2048) << "no byte differs from the first folder on";
}

} // namespace
