// Rendering: the engine's ARGB rectangle is wrapped without a copy and drawn
// scaled over a transparent image of the frame's share; placement centres it
// above the bottom margin.
#include "internal_subtitle_render.h"

#include <QImage>
#include <QPainter>

#include <climits>
#include <cmath>

namespace internalsub {

namespace {

int scaleSide(int frame, int side, int source)
{
    const long long v = static_cast<long long>(frame) * side / source;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

} // namespace

// Built for the wider vector units too; the loader picks what the processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define KORVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORVEL_VECTOR_CLONES
#endif

KORVEL_VECTOR_CLONES bool copyAsPainted(const uint32_t* pixels, QImage* image, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * w;
        QRgb* dst = reinterpret_cast<QRgb*>(image->scanLine(y));
        uint32_t alphaOne = 0; // branch-free, so that the loop vectorises
        for (int x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            const uint32_t a = p >> 24;
            alphaOne |= static_cast<uint32_t>(a == 1);
            dst[x] = a ? p : 0u;
        }
        if (alphaOne)
            return false; // the painter's rounding differs there
    }
    return true;
}

void scaledSize(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH,
                int* scaledW, int* scaledH)
{
    if (sourceW == 0 || sourceH == 0) {
        *scaledW = rect.width;
        *scaledH = rect.height;
        return;
    }
    *scaledW = scaleSide(frameW, rect.width, sourceW);
    *scaledH = scaleSide(frameH, rect.height, sourceH);
}

QImage* renderRect(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH)
{
    if (!rect.pixels || rect.width <= 0 || rect.height <= 0)
        return nullptr;
    int w = 0, h = 0;
    scaledSize(rect, frameW, frameH, sourceW, sourceH, &w, &h);
    if (w <= 0 || h <= 0)
        return nullptr;
    const QImage wrapped(reinterpret_cast<const uchar*>(rect.pixels), rect.width, rect.height,
                         rect.width * 4, QImage::Format_ARGB32);
    QImage* image = new QImage(w, h, QImage::Format_ARGB32);
    if (image->isNull()) {
        delete image;
        return nullptr;
    }
    // Drawn at its own size over transparency, a pixel comes out of the
    // painter as it went in (a transparent one as 0); the copy gives the
    // same values without the painter's per-line conversions.
    if (w == rect.width && h == rect.height && copyAsPainted(rect.pixels, image, w, h))
        return image;
    image->fill(0);
    QPainter painter(image);
    painter.drawImage(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), wrapped);
    painter.end();
    return image;
}

void placement(int frameW, int frameH, int scaledW, int scaledH, double bottomMargin, int* x, int* y)
{
    *x = static_cast<int>((static_cast<long long>(frameW) - scaledW) / 2);
    const double top = (1.0 - bottomMargin) * frameH - scaledH;
    *y = std::isfinite(top) && top > INT_MIN && top < INT_MAX ? static_cast<int>(std::trunc(top)) : 0;
}

} // namespace internalsub
