// The catalogue build in process (the folder walk, every file read, both
// maps filled, the log lines formatted) against its system-call floor: a
// loop over the same files that only opens each, fstats it, makes the two
// preads the catalogue makes of nearly every font (the first KiB for the
// directory, up to a page of the naming table), then closes it. Rounds alternate
// between the two; the medians are printed per file and as a ratio.
//   font_catalogue_bench LIST [ROUNDS [floor|catalogue]]
// LIST: the .ttf paths, one a line; the last argument runs one side alone
// (for a profiler).
#include "korvel.h"
#include "utility.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void dropLine(int, const char*, void*) {}

struct Target {
    std::string path;
    size_t headLength = 0;
    uint32_t nameOffset = 0;
    size_t nameLength = 0;
};

uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// What the two reads of the catalogue cover, found once before timing: the
// file's first KiB (the directory, if longer) and the naming table's first
// page (its length, if shorter; never past the file's end).
void locateReads(Target& t)
{
    std::ifstream in(t.path, std::ios::binary | std::ios::ate);
    const size_t size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::vector<unsigned char> head(size);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(size));
    if (size < 12)
        return;
    const size_t tables = size_t(head[4]) << 8 | head[5];
    t.headLength = std::min(size, std::max<size_t>(1024, 12 + 16 * tables));
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i) {
        const unsigned char* r = head.data() + 12 + 16 * i;
        if (r[0] == 'n' && r[1] == 'a' && r[2] == 'm' && r[3] == 'e') {
            t.nameOffset = be32(r + 8);
            if (t.nameOffset < size)
                t.nameLength = std::min<size_t>({be32(r + 12), 4096, size - t.nameOffset});
            return;
        }
    }
}

size_t floorPass(const std::vector<Target>& targets, std::vector<unsigned char>& buffer)
{
    size_t bytes = 0;
    for (const Target& t : targets) {
        const int fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            const ssize_t a = ::pread(fd, buffer.data(), t.headLength, 0);
            const ssize_t b = ::pread(fd, buffer.data(), t.nameLength, t.nameOffset);
            bytes += static_cast<size_t>(std::max<ssize_t>(a, 0) + std::max<ssize_t>(b, 0));
        }
        ::close(fd);
    }
    return bytes;
}

// A fresh catalogue built; it is released after the clock has stopped.
size_t cataloguePass()
{
    CFontsPro* fonts = CFontsPro::getInstance();
    fonts->init();
    return static_cast<size_t>(fonts->getFontFile(QString()).size());
}

// User and system processor time of this process so far, in microseconds.
struct Cpu {
    double user, system;
};

Cpu cpuNow()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec, u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: font_catalogue_bench LIST [ROUNDS [floor|catalogue]]\n");
        return 2;
    }
    std::vector<Target> targets;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            targets.push_back({line});
    if (targets.empty()) {
        std::fprintf(stderr, "no files in %s\n", argv[1]);
        return 1;
    }
    for (Target& t : targets)
        locateReads(t);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const std::string only = argc > 3 ? argv[3] : "";
    UtilitySetLogSink(dropLine, nullptr);

    std::vector<unsigned char> buffer(1 << 16);
    std::vector<double> floorTimes, catalogueTimes;
    size_t sink = floorPass(targets, buffer) + cataloguePass(); // warm the caches
    CFontsPro::release();
    Cpu floorCpu{0, 0}, catalogueCpu{0, 0};
    for (int r = 0; r < rounds; ++r) {
        const Cpu ca = cpuNow();
        auto a = Clock::now();
        if (only != "catalogue")
            sink += floorPass(targets, buffer);
        auto b = Clock::now();
        const Cpu cb = cpuNow();
        if (only != "floor")
            sink += cataloguePass();
        auto c = Clock::now();
        const Cpu cc = cpuNow();
        CFontsPro::release();
        floorCpu.user += cb.user - ca.user;
        floorCpu.system += cb.system - ca.system;
        catalogueCpu.user += cc.user - cb.user;
        catalogueCpu.system += cc.system - cb.system;
        floorTimes.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        catalogueTimes.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
    const double n = static_cast<double>(targets.size());
    const double f = median(floorTimes), k = median(catalogueTimes);
    std::printf("in process, %zu files, median of %d rounds (checksum %zu)\n", targets.size(), rounds, sink % 10);
    const double perFile = n * rounds;
    std::printf("%-44s %9.2f ms  %7.2f us/file  (user %.2f, system %.2f us/file)\n",
                "catalogue build (walk, read, maps, log)", k / 1000, k / n, catalogueCpu.user / perFile,
                catalogueCpu.system / perFile);
    std::printf("%-44s %9.2f ms  %7.2f us/file  (user %.2f, system %.2f us/file)\n",
                "open+fstat+the 2 preads+close (floor)", f / 1000, f / n, floorCpu.user / perFile,
                floorCpu.system / perFile);
    std::printf("catalogue / floor: %.2fx\n", k / f);
    std::printf("result catalogue_us_per_file=%.2f floor_us_per_file=%.2f\n", k / n, f / n);
    return 0;
}
