// bitmap-preview-latency MEDIA STREAM [QUERIES]
//
// Preview queries through the facade inside one process, as the
// application's player asks them: random jumps (each needs a new window
// from the engine) and scrubbing (40 ms steps, mostly answered from what is
// held). Beside them the floor of a jump: a seek and the read of the next
// subtitle packet with libavformat alone.
#include "korvel.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times in the unit the caller measured, milliseconds for each use here.
struct Stats {
    double mean, median, p95;
};

// Takes the samples by value, so sorting leaves the caller's vector in query order. It needs at
// least one sample, because the median and p95 index into the vector. Both are nearest elements,
// not interpolated: with 300 samples the median is v[150], the upper of the two middle values, and
// p95 is v[285].
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {sum / v.size(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// Returns 0 both when the file cannot be opened and when the container gives no positive duration;
// main then draws its jumps from 1 s to 2 s.
double durationSeconds(const char* path)
{
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(f, nullptr);
    const double d = f->duration > 0 ? f->duration / double(AV_TIME_BASE) : 0;
    avformat_close_input(&f);
    return d;
}

// The floor: seek to t and read up to the first packet of the stream.
std::vector<double> demuxFloor(const char* path, int stream, const std::vector<double>& times)
{
    // The file is opened and probed once, outside the timed part, so each sample holds a seek and
    // reads alone.
    std::vector<double> ms;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0)
        return ms;
    avformat_find_stream_info(f, nullptr);
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            f->streams[i]->discard = AVDISCARD_ALL;
    // One packet is reused for all reads; it must be unreferenced after each read, or its data
    // would leak.
    AVPacket* pkt = av_packet_alloc();
    for (double t : times) {
        const auto start = Clock::now();
        const int64_t ts = static_cast<int64_t>(t * AV_TIME_BASE);
        // Stream -1 makes the timestamps count in AV_TIME_BASE units, so 12.5 s becomes 12500000.
        // With ts as both target and upper bound, the seek may land before t but not after it.
        avformat_seek_file(f, -1, INT64_MIN, ts, ts, 0);
        while (av_read_frame(f, pkt) >= 0) {
            // Taken before the unref, which resets the packet's fields, stream_index among them.
            const bool ours = pkt->stream_index == stream;
            av_packet_unref(pkt);
            if (ours)
                break;
        }
        // Recorded even when the file ends before a packet of the stream turns up, so there is one
        // sample for each time.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    av_packet_free(&pkt);
    avformat_close_input(&f);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bitmap-preview-latency MEDIA STREAM [QUERIES]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    const char* path = argv[1];
    const int stream = std::atoi(argv[2]);
    const int queries = argc > 3 ? std::atoi(argv[3]) : 300;
    const double duration = durationSeconds(path);

    CIInput source{};
    // The zeroed struct and the size less one keep the path terminated; a longer path is cut.
    std::strncpy(source.path, path, sizeof source.path - 1);
    source.duration = duration;
    source.frameWidth = 720;
    source.frameHeight = 576;
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_INTERNAL_SUBTITLE;
    track.sourceInput = &source;
    track.subtitleStreamId = stream;
    SubtitleTrackOpt facade;
    facade.setTrackInfo(&track);

    // The fixed seed asks the same times on every run over the same file.
    std::mt19937 rng(7);
    // Keeps jumps a second away from both ends; a 5400 s file gives 1 to 5399. The 2.0 keeps the
    // range valid for short files.
    std::uniform_real_distribution<double> pick(1.0, std::max(2.0, duration - 1.0));
    std::vector<double> times;
    for (int i = 0; i < queries; ++i)
        times.push_back(pick(rng));

    int found = 0;
    std::vector<double> jump;
    for (double t : times) {
        const auto start = Clock::now();
        found += facade.getOutputSubtitle(t, 720, 576) != nullptr;
        jump.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::vector<double> scrub;
    // A fixed minute of the stream, about 1500 queries, run on the same facade after the jumps.
    for (double t = 600.0; t < 660.0; t += 0.04) {
        const auto start = Clock::now();
        facade.getOutputSubtitle(t, 720, 576);
        scrub.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The same times as the jumps, so the ratio printed last compares like with like.
    const std::vector<double> floor = demuxFloor(path, stream, times);
    const Stats j = stats(jump), s = stats(scrub), f = stats(floor);
    std::printf("jump:  %d queries, %d with a subtitle; mean %.3f ms, median %.3f ms, p95 %.3f ms\n", queries, found,
                j.mean, j.median, j.p95);
    std::printf("scrub: %zu queries in 40 ms steps; mean %.3f ms, median %.3f ms, p95 %.3f ms\n", scrub.size(), s.mean,
                s.median, s.p95);
    std::printf("floor: seek + next subtitle packet (libavformat); mean %.3f ms, median %.3f ms, p95 %.3f ms\n", f.mean,
                f.median, f.p95);
    std::printf("jump / floor (means): %.2f\n", j.mean / f.mean);
    return 0;
}
