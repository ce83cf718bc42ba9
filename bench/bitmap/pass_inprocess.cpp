// bitmap-pass-inprocess MEDIA STREAM WxH [ROUNDS [pass]]
//
// The conversion pass inside one process, start-ups off: korvel's pass over
// the whole stream (each subtitle decoded by the engine, rendered at WxH and
// handed to a receiver that deletes it), beside the two floors any pass
// must pay in the same process: reading the stream's packets with
// libavformat (FFmpeg's demux) and, below the pass, also decoding them with
// libavcodec; and what the interface alone moves per subtitle (the
// engine's 32-bit rectangle written, then a new image of the output's
// share written), both in a loop of its own and inside the decoding loop
// (where the copies and FFmpeg's work share the caches, as in a pass). Rounds
// alternate; the medians are printed, with the work per subtitle above each
// floor. With "pass", only korvel's pass runs (for a profiler).
#include "korvel.h"
#include "utility.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Media {
    double duration = 0;
    int width = 0, height = 0;
};

Media probe(const char* path)
{
    Media m;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0)
        return m;
    avformat_find_stream_info(f, nullptr);
    m.duration = f->duration > 0 ? f->duration / double(AV_TIME_BASE) : 0;
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            m.width = f->streams[i]->codecpar->width;
            m.height = f->streams[i]->codecpar->height;
            break;
        }
    avformat_close_input(&f);
    return m;
}

// The two 32-bit copies the interface makes every pass move for a
// subtitle: the engine writes its rectangle of inW x inH, and the library
// writes a new image of outW x outH (a copy of the rectangle at the same
// size) that the receiver frees. `canvas` holds inW x inH pixels.
struct InterfaceCopies {
    int inW = 0, inH = 0, outW = 0, outH = 0;
    std::vector<unsigned char> canvas;
    unsigned sink = 0; // what is read keeps the copies from being left out

    void run(int i)
    {
        const size_t in = static_cast<size_t>(inW) * inH * 4, out = static_cast<size_t>(outW) * outH * 4;
        std::memset(canvas.data(), i & 0xff, in);
        unsigned char* image = static_cast<unsigned char*>(std::malloc(out));
        if (in == out)
            std::memcpy(image, canvas.data(), out);
        else
            std::memset(image, i & 0xff, out);
        sink += image[static_cast<size_t>(i) % out];
        std::free(image);
    }
};

// Reads every packet of the stream, decoding the subtitles when asked and
// also making the interface's two copies for each when `copies` is given;
// returns the number of packets (or subtitles) of the stream.
int readStream(const char* path, int stream, bool decode, InterfaceCopies* copies = nullptr)
{
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(f, nullptr);
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            f->streams[i]->discard = AVDISCARD_ALL;
    AVCodecContext* c = nullptr;
    if (decode) {
        const AVCodecParameters* par = f->streams[stream]->codecpar;
        c = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        avcodec_parameters_to_context(c, par);
        avcodec_open2(c, c->codec, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    int n = 0;
    while (av_read_frame(f, pkt) >= 0) {
        if (pkt->stream_index == stream) {
            if (c) {
                AVSubtitle sub;
                int got = 0;
                if (avcodec_decode_subtitle2(c, &sub, &got, pkt) >= 0 && got) {
                    if (copies && sub.num_rects > 0)
                        copies->run(n);
                    ++n;
                    avsubtitle_free(&sub);
                }
            } else {
                ++n;
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return n;
}

struct Received {
    int count = 0;
    int width = 0, height = 0; // of the first image
};

void dropLine(int, const char*, void*) {}

int receive(INTERNALSUBINFO* info, int, void* user)
{
    Received* r = static_cast<Received*>(user);
    if (info->image && r->count == 0) {
        r->width = info->image->width();
        r->height = info->image->height();
    }
    delete info->image;
    ++r->count;
    return 1;
}

// The interface's copies alone, in a loop of their own (the caches hold
// nothing else).
double interfaceFloor(InterfaceCopies* copies, int subtitles)
{
    const auto a = Clock::now();
    for (int i = 0; i < subtitles; ++i)
        copies->run(i);
    const auto b = Clock::now();
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bitmap-pass-inprocess MEDIA STREAM WxH [ROUNDS [pass]]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    UtilitySetLogSink(dropLine, nullptr); // the log lines are the sink's cost, not the pass's
    const char* path = argv[1];
    const int stream = std::atoi(argv[2]);
    int outW = 0, outH = 0;
    if (std::sscanf(argv[3], "%dx%d", &outW, &outH) != 2 || outW <= 0 || outH <= 0) {
        std::fprintf(stderr, "bitmap-pass-inprocess: the size must be WxH\n");
        return 2;
    }
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    const bool passOnly = argc > 5 && std::strcmp(argv[5], "pass") == 0;
    const Media media = probe(path);

    CIInput source{};
    std::strncpy(source.path, path, sizeof source.path - 1);
    source.duration = media.duration;
    source.frameWidth = media.width;
    source.frameHeight = media.height;
    source.subtitleStreamId = stream;
    COOutput output{};
    output.frameWidth = outW;
    output.frameHeight = outH;
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_INTERNAL_SUBTITLE;
    track.sourceInput = &source;
    track.targetOutput = &output;
    track.subtitleStreamId = stream;
    InternalSubtitleTrackOpt pass;
    pass.setTrackInfo(&track);

    std::vector<double> korvel, demux, decode, floor, together;
    Received delivered;
    InterfaceCopies copies;
    int packets = 0, decoded = 0;
    for (int r = 0; r < rounds + 1; ++r) { // the first round warms the caches
        auto a = Clock::now();
        delivered = Received();
        pass.startSubtitleConvert(&receive, &delivered);
        auto b = Clock::now();
        if (passOnly) {
            std::printf("pass: %d subtitles in %.4f s\n", delivered.count,
                        std::chrono::duration<double>(b - a).count());
            continue;
        }
        // The engine's rectangle is the image's share of the source frame.
        copies.inW = static_cast<int>(static_cast<long long>(delivered.width) * media.width / outW);
        copies.inH = static_cast<int>(static_cast<long long>(delivered.height) * media.height / outH);
        copies.outW = delivered.width;
        copies.outH = delivered.height;
        copies.canvas.resize(static_cast<size_t>(copies.inW) * copies.inH * 4);
        packets = readStream(path, stream, false);
        auto c = Clock::now();
        decoded = readStream(path, stream, true);
        auto d = Clock::now();
        readStream(path, stream, true, &copies);
        auto e = Clock::now();
        if (r == 0)
            continue;
        korvel.push_back(std::chrono::duration<double>(b - a).count());
        demux.push_back(std::chrono::duration<double>(c - b).count());
        decode.push_back(std::chrono::duration<double>(d - c).count());
        together.push_back(std::chrono::duration<double>(e - d).count());
        floor.push_back(interfaceFloor(&copies, delivered.count));
    }
    if (passOnly)
        return delivered.count > 0 ? 0 : 1;
    if (delivered.count <= 0 || packets <= 0) {
        std::fprintf(stderr, "bitmap-pass-inprocess: no subtitles were delivered\n");
        return 1;
    }
    const double k = median(korvel), m = median(demux), dd = median(decode), fl = median(floor);
    const double t = median(together);
    const double n = delivered.count;
    std::printf("result subtitles=%d box=%dx%d packets=%d decoded=%d pass_s=%.4f demux_s=%.4f decode_s=%.4f "
                "us_over_demux=%.2f us_decoding=%.2f us_interface_floor=%.2f us_over_decode=%.2f "
                "pass_over_demux=%.2f us_decoding_with_copies=%.2f sink=%u\n",
                delivered.count, delivered.width, delivered.height, packets, decoded, k, m, dd, (k - m) / n * 1e6,
                (dd - m) / n * 1e6, fl / n * 1e6, (k - dd) / n * 1e6, k / m, (t - m) / n * 1e6, copies.sink & 1);
    return 0;
}
