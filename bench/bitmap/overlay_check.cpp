// bitmap-overlay-check MEDIA STREAM TIME_MS PLAIN.png OVERLAID.png
//
// Places the engine's subtitle shown at TIME_MS at the position the engine
// reports on PLAIN.png (the video frame as FFmpeg converted it to RGB) and
// compares the result with OVERLAID.png (FFmpeg's own [0:v][0:s]overlay of
// the same frame). Prints the number of differing pixels; exit 1 if any.
#include "convert_engine.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bitmap-overlay-check MEDIA STREAM TIME_MS PLAIN.png OVERLAID.png\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::vector<char> input(2616, 0);
    std::strncpy(input.data(), argv[1], 511);
    void* h = openSubtitleStream(reinterpret_cast<const CIInput*>(input.data()), std::atoi(argv[2]));
    if (!h) {
        std::fprintf(stderr, "cannot open the stream\n");
        return 2;
    }
    const long long t = std::atoll(argv[3]);
    const int n = decodeSubtitleRange(h, t * 1000, t * 1000, nullptr, nullptr);
    FFAVSubtitle* sub = n > 0 ? getDecodedSubtitle(h, 0) : nullptr;
    QImage plain = QImage(QString::fromLocal8Bit(argv[4])).convertToFormat(QImage::Format_RGB32);
    const QImage overlaid = QImage(QString::fromLocal8Bit(argv[5])).convertToFormat(QImage::Format_RGB32);
    if (!sub || plain.isNull() || overlaid.isNull() || plain.size() != overlaid.size()) {
        std::fprintf(stderr, "nothing to compare\n");
        return 2;
    }
    long changedByOverlay = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            changedByOverlay += plain.pixel(x, y) != overlaid.pixel(x, y);
    const FFAVSubtitleRect& r = *sub->rects[0];
    // Straight alpha blending, channel by channel, rounded as FFmpeg's
    // overlay does (exact for the opaque and the transparent pixels).
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int fx = r.x + x, fy = r.y + y;
            if (fx < 0 || fy < 0 || fx >= plain.width() || fy >= plain.height())
                continue;
            const uint32_t s = r.pixels[static_cast<size_t>(y) * r.width + x];
            const uint32_t a = s >> 24;
            const QRgb d = plain.pixel(fx, fy);
            auto mix = [a](uint32_t sc, uint32_t dc) {
                const uint32_t v = sc * a + dc * (255 - a);
                return ((v + 128) * 257) >> 16;
            };
            plain.setPixel(fx, fy,
                           qRgb(static_cast<int>(mix((s >> 16) & 0xff, qRed(d))),
                                static_cast<int>(mix((s >> 8) & 0xff, qGreen(d))),
                                static_cast<int>(mix(s & 0xff, qBlue(d)))));
        }
    }
    long differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differing += plain.pixel(x, y) != overlaid.pixel(x, y);
    std::printf("%ld of %d pixels differ (subtitle %dx%d at %d,%d; FFmpeg's overlay changed %ld pixels)\n", differing,
                plain.width() * plain.height(), r.width, r.height, r.x, r.y, changedByOverlay);
    closeSubtitleStream(h);
    releaseSubtitleStream(h);
    return differing ? 1 : 0;
}
