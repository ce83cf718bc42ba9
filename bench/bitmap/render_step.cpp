// bitmap-render-step [WxH [SUBTITLES]]
//
// korvel's render step alone, on a subtitle-like 32-bit rectangle (rows of
// transparent, outline and fill runs, as decoded DVD text gives): the new
// image at the source size with the transparency rule applied pixel by
// pixel, against a plain copy of the same bytes into a new buffer (what the
// step would cost without the rule). Both over the same number of
// subtitles, medians of alternating rounds.
#include "subtitle/internal/internal_subtitle_render.h"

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

// Text-like rows: a transparent margin, then words of outline and fill
// runs; every third row repeats the one above, as glyph stems do.
std::vector<uint32_t> textLikeRect(int w, int h)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0u);
    for (int y = 4; y < h - 4; ++y) {
        uint32_t* row = pixels.data() + static_cast<size_t>(y) * w;
        if (y % 3 == 0) {
            std::memcpy(row, row - w, static_cast<size_t>(w) * 4);
            continue;
        }
        for (int x = 8 + (y * 7) % 5; x + 12 < w - 8; x += 14 + (x * 3 + y) % 9) {
            std::fill(row + x, row + x + 2, 0xff101010u);      // outline
            std::fill(row + x + 2, row + x + 8, 0xffe8e8e8u);  // fill
            std::fill(row + x + 8, row + x + 10, 0xff101010u); // outline
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv)
{
    int w = 432, h = 72;
    if (argc > 1 && (std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 4096 || h > 4096)) {
        std::fprintf(stderr, "usage: bitmap-render-step [WxH [SUBTITLES]]\n");
        return 2;
    }
    const int subtitles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    std::vector<uint32_t> pixels = textLikeRect(w, h);
    FFAVSubtitleRect rect{};
    rect.width = w;
    rect.height = h;
    rect.type = 1;
    rect.pixels = pixels.data();
    const size_t bytes = pixels.size() * 4;

    std::vector<double> render, copy;
    unsigned sink = 0;
    for (int round = 0; round < 8; ++round) { // the first round warms the caches
        const auto a = Clock::now();
        for (int i = 0; i < subtitles; ++i) {
            QImage* image = internalsub::renderRect(rect, w, h, w, h);
            sink += image ? image->constBits()[static_cast<size_t>(i) % bytes] : 1;
            delete image;
        }
        const auto b = Clock::now();
        for (int i = 0; i < subtitles; ++i) {
            unsigned char* image = static_cast<unsigned char*>(std::malloc(bytes));
            std::memcpy(image, pixels.data(), bytes);
            sink += image[static_cast<size_t>(i) % bytes];
            std::free(image);
        }
        const auto c = Clock::now();
        if (round == 0)
            continue;
        render.push_back(std::chrono::duration<double, std::micro>(b - a).count() / subtitles);
        copy.push_back(std::chrono::duration<double, std::micro>(c - b).count() / subtitles);
    }
    const double r = median(render), k = median(copy);
    std::printf("result box=%dx%d render_us=%.2f copy_us=%.2f rule_us=%.2f sink=%u\n", w, h, r, k, r - k, sink & 1);
    return 0;
}
