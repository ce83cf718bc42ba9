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
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cache_aligned.h"
#include "column_sampler.h"
#include "painted_copy.h"
#include "pixel_rows.h"
#include "vector_clones.h"

namespace internalsub {

namespace {

int scaleSide(int frame, int side, int source)
{
    const long long v = static_cast<long long>(frame) * side / source;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Fills a w x h ARGB32 image with the pixels as a painter drawing them at
// their own size over a transparent image leaves them; false (the image
// filled all the same) for pixels whose value the painter rounds.
bool copyIntoImage(const uint32_t* pixels, QImage* image, int w, int h)
{
    // The library's images hold their rows back to back, as the source
    // does: one loop over them all. (Any other image is left to the
    // painter.)
    if (image->bytesPerLine() != w * 4)
        return false;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    return internalsub::copyAsPainted(pixels, reinterpret_cast<uint32_t*>(image->bits()), count);
}

} // namespace

// What the raster painter gives for the wrapped ARGB32 rectangle drawn over
// a transparent ARGB32 image of w x h without smoothing: each target pixel
// takes the source pixel under its centre, stepped in 16.16 fixed point as
// the painter steps it (restarted every 2048 pixels of a row, its span
// buffer), and passes through the painter's 16-bit premultiplied form and
// back. A source of one pixel (painted as a plain colour) and pixels of
// alpha 1 (rounded differently by the painter's vector code) are left to
// the painter.
namespace {

// The painter's pixel value for one source pixel: opaque and transparent
// ones directly, the others through the 16-bit premultiplied form and back,
// kept for the run of equal pixels that follows.
VECTOR_CLONES bool convertAsPainted(const uint32_t* pixels, size_t count, uint32_t* out)
{
    uint32_t partial = 0, alphaOne = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p >> 24;
        partial |= static_cast<uint32_t>(a != 0 && a != 255);
        alphaOne |= static_cast<uint32_t>(a == 1);
        out[i] = a == 255 ? p : 0u;
    }
    if (alphaOne)
        return false;
    if (partial) {
        uint32_t lastIn = 0, lastOut = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = pixels[i];
            const uint32_t a = p >> 24;
            if (a == 0 || a == 255)
                continue;
            if (p != lastIn) {
                lastIn = p;
                lastOut = qUnpremultiply(qPremultiply(QRgba64::fromArgb32(p))).toArgb32();
            }
            out[i] = lastOut;
        }
    }
    return true;
}

// The length of the run of pixels equal to src[0] (at most n), two at a time.
int runOf(const uint32_t* src, int n)
{
    const uint32_t v = src[0];
    const uint64_t pair = (static_cast<uint64_t>(v) << 32) | v;
    int i = 1;
    while (i + 2 <= n) {
        uint64_t two;
        std::memcpy(&two, src + i, 8);
        if (two != pair)
            return src[i] == v ? i + 1 : i;
        i += 2;
    }
    return i < n && src[i] == v ? i + 1 : i;
}

// One target row from one source row: each run of equal source pixels fills
// the target columns that sample it (`starts[s]`: the first target column of
// source column s; starts[sw] the row's width).
void fillRow(const uint32_t* src, int sw, const int* starts, QRgb* dst)
{
    int s = 0;
    while (s < sw) {
        const int e = s + runOf(src + s, sw - s);
        std::fill(dst + starts[s], dst + starts[e], src[s]);
        s = e;
    }
}

} // namespace

bool scaleAsPainted(const uint32_t* pixels, int sw, int sh, QImage* image, int w, int h)
{
    constexpr double kFixed = 65536.0;
    constexpr int kSpan = 2048;
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0 || (sw == 1 && sh == 1))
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
    // The source row, converted, with the readable pixels the sampler needs
    // after it.
    std::vector<uint32_t> row(static_cast<size_t>(sw) + ColumnSampler::kRowPadding);
    // The source column of each target column is the same for every row and
    // never goes back: each source column is sampled by one stretch of
    // target columns (empty when the scale skips it).
    std::vector<int> columns(static_cast<size_t>(w));
    const int fdx = static_cast<int>(m11 * kFixed);
    for (int x0 = 0; x0 < w; x0 += kSpan) {
        int fx = static_cast<int>((m11 * (x0 + 0.5) + dx) * kFixed);
        const int end = std::min(w, x0 + kSpan);
        for (int x = x0; x < end; ++x) {
            columns[static_cast<size_t>(x)] = std::min(std::max(fx >> 16, 0), sw - 1);
            fx += fdx;
        }
    }
    // The vector sampler where the processor has it; otherwise a narrower
    // target takes its pixels one by one, a wider one fills runs.
    const ColumnSampler sampler(columns);
    const bool narrower = w <= sw;
    std::vector<int> starts;
    if (!sampler.vectorised() && !narrower) {
        starts.assign(static_cast<size_t>(sw) + 1, w);
        int next = 0; // the first source column whose start is not set yet
        for (int x = 0; x < w; ++x)
            while (next <= columns[static_cast<size_t>(x)])
                starts[static_cast<size_t>(next++)] = x;
    }
    int previousRow = -1;
    for (int y = 0; y < h; ++y) {
        const int fy = static_cast<int>((m22 * (y + 0.5) + dy) * kFixed);
        const int py = std::min(std::max(fy >> 16, 0), sh - 1);
        QRgb* dst = reinterpret_cast<QRgb*>(image->scanLine(y));
        // A source row sampled again, or one that repeats the row sampled
        // before it (most rows of a subtitle do), gives the row above.
        const uint32_t* source = pixels + static_cast<size_t>(py) * sw;
        if (previousRow >= 0
            && (py == previousRow
                || project::samePixels(source, pixels + static_cast<size_t>(previousRow) * sw,
                                       static_cast<size_t>(sw)))) {
            project::copyPixels(reinterpret_cast<const uint32_t*>(image->constScanLine(y - 1)), dst,
                                static_cast<size_t>(w));
            previousRow = py;
            continue;
        }
        if (!convertAsPainted(source, static_cast<size_t>(sw), row.data()))
            return false;
        if (sampler.vectorised() || narrower)
            sampler.sample(row.data(), dst);
        else
            fillRow(row.data(), sw, starts.data(), dst);
        previousRow = py;
    }
    return true;
}

void scaledSize(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH, int* scaledW,
                int* scaledH)
{
    if (sourceW == 0 || sourceH == 0) {
        *scaledW = rect.width;
        *scaledH = rect.height;
        return;
    }
    *scaledW = scaleSide(frameW, rect.width, sourceW);
    *scaledH = scaleSide(frameH, rect.height, sourceH);
}

namespace {

// The memory of the images a pass hands out, recycled: a receiver deletes
// each image as it always has, and its pixels go back here instead of to
// the heap, so that a long pass or the next pass in the same process takes
// them again instead of growing the heap and giving it back (a trim and a
// page fault a page, a subtitle) around every image. A few buffers are kept
// (by count and by bytes); the others are freed. Images may be deleted on
// any thread, and after the library's statics are gone: the pool itself
// is never destroyed.
class ImageBuffers {
public:
    static ImageBuffers& instance()
    {
        static ImageBuffers* pool = new ImageBuffers; // never destroyed: see above
        return *pool;
    }

    // A new ARGB32 image of w x h over a recycled buffer (its pixels
    // unset), or null when it cannot be allocated.
    QImage* take(int w, int h)
    {
        if (w <= 0 || h <= 0 || static_cast<size_t>(w) > (SIZE_MAX / 4 - 2 * sizeof(Block)) / static_cast<size_t>(h))
            return nullptr;
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        if (bytes > static_cast<size_t>(INT_MAX))
            return nullptr; // larger than an image takes: as QImage refuses it
        Block* block = reuse(bytes);
        if (!block) {
            // The pixels start on a cache line, after the block's own line.
            void* memory = std::aligned_alloc(project::kCacheLine, sizeof(Block) + roundedUp(bytes));
            if (!memory)
                return nullptr;
            block = new (memory) Block{bytes};
        }
        QImage* image = nullptr;
        try {
            image = new QImage(reinterpret_cast<uchar*>(block + 1), w, h, w * 4, QImage::Format_ARGB32,
                               &ImageBuffers::giveBack, block);
        } catch (const std::bad_alloc&) {
            giveBack(block);
            throw; // as a new image of its own would
        }
        if (image->isNull()) {
            delete image; // a null image does not call the clean-up
            giveBack(block);
            return nullptr;
        }
        return image;
    }

private:
    struct alignas(project::kCacheLine) Block {
        size_t capacity; // bytes of pixels after the block
    };
    static_assert(sizeof(Block) == project::kCacheLine, "the pixels follow on the next cache line");

    // aligned_alloc takes whole multiples of the alignment.
    static size_t roundedUp(size_t bytes)
    {
        return (bytes + project::kCacheLine - 1) / project::kCacheLine * project::kCacheLine;
    }
    static constexpr size_t kKeptBuffers = 16;
    static constexpr size_t kKeptBytes = 16u << 20;

    // A kept buffer of at least `bytes` and not much more (a small image
    // must not hold a large buffer), or null.
    Block* reuse(size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = kept_.size(); i-- > 0;) {
            Block* b = kept_[i];
            if (b->capacity >= bytes && b->capacity / 4 <= bytes) {
                kept_[i] = kept_.back();
                kept_.pop_back();
                keptBytes_ -= b->capacity;
                return b;
            }
        }
        return nullptr;
    }

    static void giveBack(void* info)
    {
        Block* block = static_cast<Block*>(info);
        ImageBuffers& pool = instance();
        {
            std::lock_guard<std::mutex> lock(pool.mutex_);
            if (pool.kept_.size() < kKeptBuffers && pool.keptBytes_ + block->capacity <= kKeptBytes) {
                pool.kept_.push_back(block);
                pool.keptBytes_ += block->capacity;
                return;
            }
        }
        std::free(block);
    }

    ImageBuffers() { kept_.reserve(kKeptBuffers); }

    std::mutex mutex_;
    std::vector<Block*> kept_;
    size_t keptBytes_ = 0;
};

} // namespace

QImage* renderRect(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH)
{
    if (!rect.pixels || rect.width <= 0 || rect.height <= 0)
        return nullptr;
    int w = 0, h = 0;
    scaledSize(rect, frameW, frameH, sourceW, sourceH, &w, &h);
    if (w <= 0 || h <= 0)
        return nullptr;
    QImage* image = ImageBuffers::instance().take(w, h);
    if (!image)
        return nullptr;
    // Drawn at its own size over transparency, a pixel comes out of the
    // painter as it went in (a transparent one as 0); the copy gives the
    // same values without the painter's per-line conversions.
    if (w == rect.width && h == rect.height && copyIntoImage(rect.pixels, image, w, h))
        return image;
    if ((w != rect.width || h != rect.height) && scaleAsPainted(rect.pixels, rect.width, rect.height, image, w, h))
        return image;
    const QImage wrapped(reinterpret_cast<const uchar*>(rect.pixels), rect.width, rect.height, rect.width * 4,
                         QImage::Format_ARGB32);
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
