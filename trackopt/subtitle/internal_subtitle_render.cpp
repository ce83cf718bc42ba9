// Rendering: the engine's ARGB rectangle is wrapped without a copy and drawn
// scaled over a transparent image of the frame's share; placement centres it
// above the bottom margin.
#include "internal_subtitle_render.h"

#include <QImage>
#include <QPainter>
#include <QRgba64>

#include <algorithm>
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
#define KORVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), visibility("hidden")))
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

// What the raster painter gives for the wrapped ARGB32 rectangle drawn over
// a transparent ARGB32 image of w x h without smoothing: each target pixel
// takes the source pixel under its centre, stepped in 16.16 fixed point as
// the painter steps it (restarted every 2048 pixels of a row, its span
// buffer), and passes through the painter's 16-bit premultiplied form and
// back. A source of one pixel (painted as a plain colour) and pixels of
// alpha 1 (rounded differently by the painter's vector code) are left to
// the painter.
bool scaleAsPainted(const uint32_t* pixels, int sw, int sh, QImage* image, int w, int h)
{
    constexpr double kFixed = 65536.0;
    constexpr int kSpan = 2048;
    if (sw <= 0 || sh <= 0 || (sw == 1 && sh == 1))
        return false;
    uint32_t alphaOne = 0;
    const size_t count = static_cast<size_t>(sw) * static_cast<size_t>(sh);
    for (size_t i = 0; i < count; ++i)
        alphaOne |= static_cast<uint32_t>((pixels[i] >> 24) == 1);
    if (alphaOne)
        return false;
    // The painter inverts its transform, the scale after a shift of 1/65536
    // that makes exact pixel edges round down: 1 / (target / source), and
    // the shift taken back through the same arithmetic.
    const double sx = static_cast<double>(w) / sw, sy = static_cast<double>(h) / sh;
    const double shift = 1.0 / kFixed;
    const double m11 = 1.0 / sx, m22 = 1.0 / sy;
    const double dx = -(shift * sx) * m11, dy = -(shift * sy) * m22;
    if (!(m11 * (w + 0.5) * kFixed < 2147483647.0) || !(m22 * (h + 0.5) * kFixed < 2147483647.0))
        return false; // beyond the painter's fixed-point range
    const int fdx = static_cast<int>(m11 * kFixed);
    // Subtitle pixels come in runs of one colour: the last conversion is kept.
    uint32_t lastIn = 0, lastOut = 0;
    for (int y = 0; y < h; ++y) {
        const int fy = static_cast<int>((m22 * (y + 0.5) + dy) * kFixed);
        const int py = std::min(std::max(fy >> 16, 0), sh - 1);
        const uint32_t* src = pixels + static_cast<size_t>(py) * sw;
        QRgb* dst = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x0 = 0; x0 < w; x0 += kSpan) {
            int fx = static_cast<int>((m11 * (x0 + 0.5) + dx) * kFixed);
            const int end = std::min(w, x0 + kSpan);
            for (int x = x0; x < end; ++x) {
                const uint32_t p = src[std::min(std::max(fx >> 16, 0), sw - 1)];
                fx += fdx;
                if (p != lastIn) {
                    lastIn = p;
                    lastOut = qUnpremultiply(qPremultiply(QRgba64::fromArgb32(p))).toArgb32();
                }
                dst[x] = lastOut;
            }
        }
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
    if ((w != rect.width || h != rect.height) && scaleAsPainted(rect.pixels, rect.width, rect.height, image, w, h))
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
