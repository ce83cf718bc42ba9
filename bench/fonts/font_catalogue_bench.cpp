// The catalogue build in process (the folder walk, every file read, both
// maps filled, the log lines formatted) against its system-call floor: a
// loop over the same files that only opens each, fstats it, preads the
// first page and preads the naming table, then closes it. Rounds alternate
// between the two; the medians are printed per file and as a ratio.
//   font_catalogue_bench LIST [ROUNDS]     (LIST: the .ttf paths, one a line)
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void dropLine(int, const char*, void*) {}

struct Target {
    std::string path;
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
};

uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Where the naming table lies, found once before timing, so the floor reads
// the same two places the catalogue reads.
void locateNameTable(Target& t)
{
    std::ifstream in(t.path, std::ios::binary);
    std::vector<unsigned char> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got < 12)
        return;
    const size_t tables = size_t(head[4]) << 8 | head[5];
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= got; ++i) {
        const unsigned char* r = head.data() + 12 + 16 * i;
        if (r[0] == 'n' && r[1] == 'a' && r[2] == 'm' && r[3] == 'e') {
            t.nameOffset = be32(r + 8);
            t.nameLength = be32(r + 12);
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
            const size_t head = std::min<size_t>(4096, static_cast<size_t>(st.st_size));
            const ssize_t a = ::pread(fd, buffer.data(), head, 0);
            const size_t length = std::min<size_t>(t.nameLength, buffer.size());
            const ssize_t b = ::pread(fd, buffer.data(), length, t.nameOffset);
            bytes += static_cast<size_t>(std::max<ssize_t>(a, 0) + std::max<ssize_t>(b, 0));
        }
        ::close(fd);
    }
    return bytes;
}

size_t cataloguePass()
{
    CFontsPro* fonts = CFontsPro::getInstance();
    fonts->init();
    const size_t families = static_cast<size_t>(fonts->getFontFile(QString()).size());
    CFontsPro::release();
    return families;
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
        std::fprintf(stderr, "usage: font_catalogue_bench LIST [ROUNDS]\n");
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
        locateNameTable(t);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    UtilitySetLogSink(dropLine, nullptr);

    std::vector<unsigned char> buffer(1 << 20);
    std::vector<double> floorTimes, catalogueTimes;
    size_t sink = floorPass(targets, buffer) + cataloguePass(); // warm the caches
    for (int r = 0; r < rounds; ++r) {
        auto a = Clock::now();
        sink += floorPass(targets, buffer);
        auto b = Clock::now();
        sink += cataloguePass();
        auto c = Clock::now();
        floorTimes.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        catalogueTimes.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
    const double n = static_cast<double>(targets.size());
    const double f = median(floorTimes), k = median(catalogueTimes);
    std::printf("in process, %zu files, median of %d rounds (checksum %zu)\n", targets.size(), rounds, sink % 10);
    std::printf("%-44s %9.2f ms  %7.2f us/file\n", "catalogue build (walk, read, maps, log)", k / 1000, k / n);
    std::printf("%-44s %9.2f ms  %7.2f us/file\n", "open+fstat+2 pread+close (floor)", f / 1000, f / n);
    std::printf("catalogue / floor: %.2fx\n", k / f);
    return 0;
}
