// The lookup sweep through one facade, the way a preview plays a title: one
// query every 40 ms over the file's whole time span (wider steps on files so
// long that this would pass two million queries); then the same sweep with
// a jump one second back every 100 queries; then the same query times in a
// shuffled order, as a scrub bar asks. Printed against one pass over the
// file's lines (the end-time scan), measured in the same run.
// Beside them, the floors this machine sets: the cost of one dependent
// random read over a buffer as large as the loaded lines and the lookup
// index (a pointer chase), which a shuffled lookup cannot avoid paying at
// least once (the line it answers with lies anywhere in the text), and the
// memory of the host's record: the file's text and one pointer per line.
//   subtitle_sweep FILE
#include "korvel.h"
#include "utility.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void dropLine(int, const char*, void*) {}

// The end-time scan is one pass over every line with the format's grammar.
class PassProbe : public ExternalSubtitleTrackOpt {
public:
    int onePass() { return getEndTime(); }
    // The lines as the library counts them (the final empty one included)
    // and the bytes it holds for them (text and line pointers).
    int32_t lineCount() const { return lines ? lines->count : 0; }
    size_t linesBytes() const { return lines ? lines->memoryUsed() : 0; }
};

// Bytes the heap hands out now (small blocks and mapped ones).
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Nanoseconds a read costs when its address comes from the read before,
// over `bytes` of memory: one pointer per 64-byte line, linked in one
// random cycle through all of them, kept in large pages where the system
// offers them (as the library keeps its line buffers). The median of five
// rounds.
double dependentReadNs(size_t bytes)
{
    const size_t stride = 64 / sizeof(void*);
    const size_t cells = std::max<size_t>(bytes / 64, 2);
    void** memory = nullptr;
    if (posix_memalign(reinterpret_cast<void**>(&memory), size_t(1) << 21, cells * 64) != 0)
        return 0.0;
#ifdef MADV_HUGEPAGE
    (void)madvise(memory, cells * 64, MADV_HUGEPAGE);
#endif
    // Sattolo's shuffle: one cycle through every cell.
    std::vector<uint32_t> order(cells);
    for (size_t i = 0; i < cells; ++i)
        order[i] = static_cast<uint32_t>(i);
    uint64_t seed = 7;
    for (size_t i = cells - 1; i > 0; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(order[i], order[(seed >> 33) % i]);
    }
    for (size_t i = 0; i < cells; ++i)
        memory[order[i] * stride] = &memory[order[(i + 1) % cells] * stride];
    const long steps = 4000000;
    std::vector<double> rounds;
    void** p = &memory[order[0] * stride];
    for (long i = 0; i < steps / 4; ++i) // warm the caches and the address cache
        p = static_cast<void**>(*p);
    for (int round = 0; round < 5; ++round) {
        const auto a = Clock::now();
        for (long i = 0; i < steps; ++i)
            p = static_cast<void**>(*p);
        rounds.push_back(std::chrono::duration<double>(Clock::now() - a).count() / steps * 1e9);
    }
    // Keeps the chase from being optimised away.
    if (p == nullptr)
        std::puts("");
    std::free(memory);
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Sweep {
    double seconds;
    long queries;
    long shown;
};

Sweep sweep(SubtitleTrackOpt& facade, double span, double step, bool jumpBack)
{
    Sweep s{0, 0, 0};
    const auto a = Clock::now();
    double t = 0;
    while (t <= span) {
        const OutputSubtitle* out = facade.getOutputSubtitle(t, 720, 576);
        if (out && out->text && *out->text)
            ++s.shown;
        ++s.queries;
        if (jumpBack && s.queries % 100 == 0)
            t -= 1.0;
        t += step;
    }
    s.seconds = seconds(a, Clock::now());
    return s;
}

// Query times spread evenly over the span, about one a cue, in order or
// shuffled (a fixed seed, so that runs compare).
std::vector<double> scrubTimes(double span, long count, bool shuffle)
{
    std::vector<double> times;
    for (long i = 0; i < count; ++i)
        times.push_back(span * (static_cast<double>(i) + 0.5) / static_cast<double>(count));
    uint64_t seed = 42;
    for (size_t i = shuffle ? times.size() : 0; i > 1; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(times[i - 1], times[(seed >> 33) % i]);
    }
    return times;
}

Sweep ask(SubtitleTrackOpt& facade, const std::vector<double>& times)
{
    Sweep s{0, 0, 0};
    const auto a = Clock::now();
    for (const double t : times) {
        const OutputSubtitle* out = facade.getOutputSubtitle(t, 720, 576);
        if (out && out->text && *out->text)
            ++s.shown;
        ++s.queries;
    }
    s.seconds = seconds(a, Clock::now());
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    UtilitySetLogSink(dropLine, nullptr);
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = QString::fromLocal8Bit(argv[1]);

    struct stat info;
    if (stat(argv[1], &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const long fileBytes = static_cast<long>(info.st_size);

    PassProbe probe;
    if (!probe.setTrackInfo(&track)) {
        std::fprintf(stderr, "%s: not accepted\n", argv[1]);
        return 1;
    }
    std::vector<double> passes;
    for (int i = 0; i < 5; ++i) {
        const auto a = Clock::now();
        probe.onePass();
        passes.push_back(seconds(a, Clock::now()));
    }
    std::sort(passes.begin(), passes.end());
    const double pass = passes[passes.size() / 2];

    SubtitleTrackOpt forward, backward;
    forward.setTrackInfo(&track);
    backward.setTrackInfo(&track);
    // The end time is an unsigned millisecond count in the int.
    const double span = static_cast<uint32_t>(forward.retriveEndTime()) / 1000.0 + 1.0;
    const double step = std::max(0.04, span / 2e6);
    const Sweep f = sweep(forward, span, step, false);
    const Sweep b = sweep(backward, span, step, true);
    // One query about every cue (at most 200,000), forward and shuffled.
    const long scrubCount = std::min<long>(200000, std::max<long>(1, static_cast<long>(span)));
    SubtitleTrackOpt ordered, scrub;
    ordered.setTrackInfo(&track);
    scrub.setTrackInfo(&track);
    const std::vector<double> inOrder = scrubTimes(span, scrubCount, false);
    const std::vector<double> shuffled = scrubTimes(span, scrubCount, true);
    // The lookup index is made once, on the first step back; a host that
    // seeks pays it once, so it is made before the shuffled lookups are
    // timed (with a time far on and one near the start), timed apart, and
    // what the heap grew by meanwhile is its size.
    const size_t heapBefore = heapInUse();
    const auto i0 = Clock::now();
    scrub.getOutputSubtitle(span / 2, 720, 576);
    scrub.getOutputSubtitle(0.001, 720, 576);
    const double indexSeconds = seconds(i0, Clock::now());
    const size_t heapAfter = heapInUse();
    const size_t indexBytes = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
    const Sweep o = ask(ordered, inOrder);
    const Sweep r = ask(scrub, shuffled);

    // What a query costs when the facade reuses its answer (no line read):
    // the same number of queries inside the first cue shown.
    SubtitleTrackOpt still;
    still.setTrackInfo(&track);
    double inside = 0.0;
    for (double t = 0.0; t < span; t += step) {
        const OutputSubtitle* out = still.getOutputSubtitle(t, 720, 576);
        if (out && out->text && *out->text) {
            inside = t;
            break;
        }
    }
    const auto r0 = Clock::now();
    for (long i = 0; i < f.queries; ++i)
        still.getOutputSubtitle(inside, 720, 576);
    const double reuse = seconds(r0, Clock::now()) / static_cast<double>(f.queries);

    std::printf("one pass over the lines (end-time scan): %.1f ms\n", pass * 1e3);
    std::printf("forward sweep:    %ld queries, %ld with text, %.1f ms, %.0f ns a query, %.2f x one pass\n", f.queries,
                f.shown, f.seconds * 1e3, f.seconds / f.queries * 1e9, f.seconds / pass);
    std::printf("with jumps back:  %ld queries, %ld with text, %.1f ms, %.0f ns a query, %.2f x one pass\n", b.queries,
                b.shown, b.seconds * 1e3, b.seconds / b.queries * 1e9, b.seconds / pass);
    std::printf("a query per cue:  %ld queries forward, %.0f ns a query; shuffled %.0f ns a query, %.2f x forward "
                "(goal <= 2)\n",
                o.queries, o.seconds / o.queries * 1e9, r.seconds / r.queries * 1e9,
                (r.seconds / r.queries) / (o.seconds / o.queries));
    // One dependent read over the lines and the index.
    const size_t chased = probe.linesBytes() + indexBytes;
    const double readNs = dependentReadNs(chased);
    const double forwardNs = o.seconds / o.queries * 1e9;
    std::printf("lookup index:     made in %.1f ms before the shuffled lookups, %.1f MiB\n", indexSeconds * 1e3,
                indexBytes / 1048576.0);
    std::printf("memory floor:     %d lines (the library's count), file %ld KiB + 8 bytes a line = %ld KiB\n",
                probe.lineCount(), fileBytes / 1024, (fileBytes + 8L * probe.lineCount()) / 1024);
    std::printf("dependent read:   %.0f ns over %.1f MiB (lines %.1f MiB + index %.1f MiB); shuffled floor:"
                " forward + one read = %.0f ns, %.2f x forward\n",
                readNs, chased / 1048576.0, probe.linesBytes() / 1048576.0, indexBytes / 1048576.0, forwardNs + readNs,
                (forwardNs + readNs) / forwardNs);
    std::printf("a reused answer:  %.0f ns a query; the sweeps less that per query: %.2f and %.2f x one pass\n",
                reuse * 1e9, (f.seconds - reuse * f.queries) / pass, (b.seconds - reuse * b.queries) / pass);
    return 0;
}
