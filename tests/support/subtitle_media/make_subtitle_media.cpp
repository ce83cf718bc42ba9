// make-subtitle-media: writes a video with a bitmap subtitle stream of
// evenly spaced boxes, for the demo and the benchmarks.
//
//   make-subtitle-media [--codec dvd|dvb|pgs] [--container mkv|vob|ts|m2ts|sup]
//       [--count N] [--first MS] [--period MS] [--length MS] [--size WxH]
//       [--canvas WxH] [--fps N] OUT
#include "subtitle_media.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: make-subtitle-media [--codec dvd|dvb|pgs] [--container mkv|vob|ts|m2ts|sup]\n"
                 "       [--count N] [--first MS] [--period MS] [--length MS] [--size WxH]\n"
                 "       [--canvas WxH] [--fps N] OUT\n");
    return 2;
}

bool parseSize(const char* text, int* w, int* h)
{
    return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 4096 && *h <= 4096;
}

} // namespace

int main(int argc, char** argv)
{
    submedia::MediaSpec spec;
    int count = 8;
    long long first = 500, period = 2000, length = 1500;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto next = [&]() { ++i; return v; };
        if (a == "--codec" && v) {
            const std::string c = next();
            if (c == "dvd") spec.codec = submedia::Codec::Dvd;
            else if (c == "dvb") spec.codec = submedia::Codec::Dvb;
            else if (c == "pgs") spec.codec = submedia::Codec::Pgs;
            else return usage();
        } else if (a == "--container" && v) {
            const std::string c = next();
            if (c == "mkv") spec.container = submedia::Container::Matroska;
            else if (c == "vob") spec.container = submedia::Container::Vob;
            else if (c == "ts") spec.container = submedia::Container::MpegTs;
            else if (c == "m2ts") spec.container = submedia::Container::M2ts;
            else if (c == "sup") { spec.container = submedia::Container::Sup; spec.video = false; }
            else return usage();
        } else if (a == "--count" && v) {
            count = std::atoi(next());
        } else if (a == "--first" && v) {
            first = std::atoll(next());
        } else if (a == "--period" && v) {
            period = std::atoll(next());
        } else if (a == "--length" && v) {
            length = std::atoll(next());
        } else if (a == "--fps" && v) {
            spec.fpsNum = std::atoi(next());
            spec.fpsDen = 1;
        } else if (a == "--size" && v) {
            if (!parseSize(next(), &spec.videoW, &spec.videoH)) return usage();
        } else if (a == "--canvas" && v) {
            if (!parseSize(next(), &spec.canvasW, &spec.canvasH)) return usage();
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty() || count < 0 || period <= 0 || length <= 0 || spec.fpsNum <= 0)
        return usage();
    const int cw = spec.canvasW > 0 ? spec.canvasW : spec.videoW;
    const int ch = spec.canvasH > 0 ? spec.canvasH : spec.videoH;
    spec.cues = submedia::regularCues(count, first, period, length, cw, ch);
    spec.durationMs = first + count * period + 1000;
    std::string error;
    if (!submedia::writeMedia(out, spec, nullptr, &error)) {
        std::fprintf(stderr, "make-subtitle-media: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d %s subtitles, %lld ms\n", out.c_str(), count, submedia::codecName(spec.codec),
                static_cast<long long>(spec.durationMs));
    return 0;
}
