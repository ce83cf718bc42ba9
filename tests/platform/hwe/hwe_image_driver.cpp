// Writes one image through the engine and prints its events, one a line:
//   hwe_image_driver VIDEO_TS IMAGE [LABEL]
//   hwe_image_driver --hold-root ROOT
// "EVENT code value" or "LOG text"; at the end "FILES name..." (what the
// image's folder holds). Exit status 0 when the job says it is done, 1 when
// it failed, 2 on bad usage. For tests that run the engine in a changed
// environment (another user, a small file system) and for the benchmark.
// --hold-root sets up a simulated machine in ROOT (writer 0 with an
// appendable DVD-RW, keeping what its disc file holds), prints "held" and
// keeps it until standard input ends: another process on the machine.
#include "hwe_sim.h"
#include "vso_hwe.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>

namespace {

std::mutex m;
std::condition_variable cv;
bool finished = false;
std::string lastLog;
bool quiet = false;

void onEvent(HweHandle, int code, intptr_t value, void*)
{
    std::lock_guard<std::mutex> lock(m);
    if (code == HWE_EVENT_LOG) {
        lastLog = reinterpret_cast<const char*>(value);
        if (!quiet)
            std::printf("LOG %s\n", lastLog.c_str());
    } else if (!quiet) {
        std::printf("EVENT %d %ld\n", code, static_cast<long>(value));
    }
    if (code == HWE_EVENT_FINISHED) {
        finished = true;
        cv.notify_all();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-root") == 0) {
        if (HweSim_SetRoot(argv[2]) != 0 || HweSim_AddWriter(0, "HOLDER", "DVD-RW") != 0
            || HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_APPENDABLE, HWESIM_DVD5_BLOCKS) != 0) {
            std::printf("refused\n");
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {}
        HweSim_Reset();
        return 0;
    }
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--quiet") == 0) {
        quiet = true;
        ++first;
    }
    if (argc - first < 2 || argc - first > 3) {
        std::fprintf(stderr, "usage: hwe_image_driver [--quiet] VIDEO_TS IMAGE [LABEL]\n");
        return 2;
    }
    const std::string videoTs = argv[first];
    const std::string image = argv[first + 1];
    const char* label = argc - first == 3 ? argv[first + 2] : "DVD_VIDEO";
    HweHandle h = nullptr;
    if (Hwe_Init(0, 0, &h) != 0) {
        std::fprintf(stderr, "Hwe_Init failed\n");
        return 1;
    }
    Hwe_RegisterCallback(h, &onEvent, nullptr);
    Hwe_SetIsoPath(h, image.c_str());
    Hwe_StartWriting(h, videoTs.c_str(), label);
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [] { return finished; });
    }
    Hwe_Free(h);
    const auto slash = image.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : image.substr(0, slash);
    std::printf("FILES");
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                std::printf(" %s", e->d_name);
        closedir(d);
    }
    std::printf("\n");
    return lastLog.rfind(HWE_JOB_DONE_PREFIX, 0) == 0 ? 0 : 1;
}
