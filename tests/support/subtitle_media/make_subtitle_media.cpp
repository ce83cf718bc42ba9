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

// Turns the command line into a submedia::MediaPlan and has submedia::writeMedia make the file
// from it. main first reads the options over the defaults, then checks them, and only then derives
// the cues and the duration, since both depend on the final values. Mistakes in the command end in
// usage(), whose return value 2 becomes the exit code; a failed write gives 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: make-subtitle-media [--codec dvd|dvb|pgs] [--container mkv|vob|ts|m2ts|sup]\n"
                 "       [--count N] [--first MS] [--period MS] [--length MS] [--size WxH]\n"
                 "       [--canvas WxH] [--fps N] OUT\n");
    return 2;
}

// Both numbers must be converted and lie in 1 to 4096: "640x" converts only one and fails. The
// targets may already be changed on failure, so callers must not go on with them.
bool parseSize(const char* text, int* w, int* h)
{
    return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 4096 && *h <= 4096;
}

} // namespace

int main(int argc, char** argv)
{
    submedia::MediaPlan plan;
    int count = 8;
    long long first = 500, period = 2000, length = 1500;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null for the last argument. The "&& v" tests then fail, and an option without its value
        // falls through to usage().
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps i past the value so that the loop does not read it as an argument; call it once
        // per option.
        auto next = [&]() {
            ++i;
            return v;
        };
        if (a == "--codec" && v) {
            const std::string c = next();
            if (c == "dvd")
                plan.codec = submedia::Codec::Dvd;
            else if (c == "dvb")
                plan.codec = submedia::Codec::Dvb;
            else if (c == "pgs")
                plan.codec = submedia::Codec::Pgs;
            else
                return usage();
        } else if (a == "--container" && v) {
            const std::string c = next();
            if (c == "mkv")
                plan.container = submedia::Container::Matroska;
            else if (c == "vob")
                plan.container = submedia::Container::Vob;
            else if (c == "ts")
                plan.container = submedia::Container::MpegTs;
            else if (c == "m2ts")
                plan.container = submedia::Container::M2ts;
            else if (c == "sup") {
                // A sup output is planned without video.
                plan.container = submedia::Container::Sup;
                plan.video = false;
            } else
                return usage();
        } else if (a == "--count" && v) {
            count = std::atoi(next());
        } else if (a == "--first" && v) {
            first = std::atoll(next());
        } else if (a == "--period" && v) {
            period = std::atoll(next());
        } else if (a == "--length" && v) {
            length = std::atoll(next());
        } else if (a == "--fps" && v) {
            plan.fpsNum = std::atoi(next());
            plan.fpsDen = 1;
        } else if (a == "--size" && v) {
            if (!parseSize(next(), &plan.videoW, &plan.videoH))
                return usage();
        } else if (a == "--canvas" && v) {
            if (!parseSize(next(), &plan.canvasW, &plan.canvasH))
                return usage();
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            // Only the first bare name gets here; a second one finds out already set and is bad
            // usage.
            out = a;
        } else {
            return usage();
        }
    }
    // atoi and atoll give 0 for text that is not a number, so such a --period, --length or --fps
    // is caught here. A count of 0 is allowed.
    if (out.empty() || count < 0 || period <= 0 || length <= 0 || plan.fpsNum <= 0)
        return usage();
    // Without --canvas, the boxes are laid out on the video's size.
    const int cw = plan.canvasW > 0 ? plan.canvasW : plan.videoW;
    const int ch = plan.canvasH > 0 ? plan.canvasH : plan.videoH;
    plan.cues = submedia::regularCues(count, first, period, length, cw, ch);
    // One period per cue plus a second at the end: the defaults give 500 + 8*2000 + 1000 = 17500
    // ms.
    plan.durationMs = first + count * period + 1000;
    std::string error;
    if (!submedia::writeMedia(out, plan, nullptr, &error)) {
        std::fprintf(stderr, "make-subtitle-media: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d %s subtitles, %lld ms\n", out.c_str(), count, submedia::codecName(plan.codec),
                static_cast<long long>(plan.durationMs));
    return 0;
}
