// Run-length coding of FFmpeg's 8-bit bitmap rectangles, and their
// conversion to one ARGB rectangle on the video frame: palette lookup (the
// palette is 0xAARRGGBB, not premultiplied, which is QImage's ARGB32), the
// rectangles merged into their union, the canvas scaled to the video frame.
#include "held_subtitle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

#include "palette_rows.h"
#include "pixel_rows.h"
#include "vector_clones.h"

namespace convert {

namespace {

void putLength(std::vector<uint8_t>& out, uint32_t n)
{
    while (n >= 0x80) {
        out.push_back(static_cast<uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<uint8_t>(n));
}

// How many bytes from p on (at most n, at least 1) equal v; eight at a time.
int runLength(const uint8_t* p, int n, uint8_t v)
{
    const uint64_t pattern = 0x0101010101010101ull * v;
    int i = 1;
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        const uint64_t diff = word ^ pattern;
        if (diff)
            return i + __builtin_ctzll(diff) / 8; // little-endian: the lowest byte comes first
        i += 8;
    }
    while (i < n && p[i] == v)
        ++i;
    return i;
}

// Runs of each row of a bitmap of w x h indices, `stride` apart.
void codeRuns(const uint8_t* bitmap, int stride, int w, int h, std::vector<uint8_t>* runs)
{
    runs->clear();
    runs->reserve(static_cast<size_t>(h) * 16);
    for (int row = 0; row < h; ++row) {
        const uint8_t* line = bitmap + static_cast<ptrdiff_t>(row) * stride;
        int col = 0;
        while (col < w) {
            const uint8_t v = line[col];
            const int n = runLength(line + col, w - col, v);
            runs->push_back(v);
            putLength(*runs, static_cast<uint32_t>(n));
            col += n;
        }
    }
    runs->shrink_to_fit();
}

// Paints a borrowed bitmap run by run (subtitle bitmaps are long runs of a
// few colours): one palette lookup and one fill a run.
VECTOR_CLONES void paintBitmap(const HeldRect& r, uint32_t* canvas, int canvasW, int originX, int originY,
                               bool opaqueOnly)
{
    const size_t width = static_cast<size_t>(r.box.w);
    const size_t colours = std::min<size_t>(r.palette.size(), 256);
    if (canExpandRows(static_cast<int>(colours))) {
        // A small palette: every row looked up whole, faster than runs.
        uint32_t small[kVectorPaletteColours] = {};
        std::copy(r.palette.begin(), r.palette.begin() + colours, small);
        for (int row = 0; row < r.box.h; ++row)
            expandRow(r.bitmap + static_cast<ptrdiff_t>(row) * r.stride, width, small, opaqueOnly,
                      canvas + static_cast<size_t>(r.box.y - originY + row) * canvasW + (r.box.x - originX));
        return;
    }
    // Every index has an entry: those past the palette are transparent black.
    uint32_t lut[256] = {};
    std::copy(r.palette.begin(), r.palette.begin() + colours, lut);
    for (int row = 0; row < r.box.h; ++row) {
        const uint8_t* src = r.bitmap + static_cast<ptrdiff_t>(row) * r.stride;
        uint32_t* line = canvas + static_cast<size_t>(r.box.y - originY + row) * canvasW + (r.box.x - originX);
        // Most rows of a subtitle repeat the one above: painted alone, such a
        // row is a copy of the row painted above it.
        if (!opaqueOnly && row > 0 && std::memcmp(src, src - r.stride, width) == 0) {
            project::copyPixels(line - canvasW, line, width);
            continue;
        }
        int col = 0;
        while (col < r.box.w) {
            const uint8_t v = src[col];
            const int n = runLength(src + col, r.box.w - col, v);
            const uint32_t argb = lut[v];
            if (!opaqueOnly || (argb >> 24)) // a transparent run over others leaves them
                std::fill(line + col, line + col + n, argb);
            col += n;
        }
    }
}

// Paints a held rectangle onto an ARGB canvas of canvasW x canvasH whose
// top-left corner is at (originX, originY) on the subtitle canvas.
void paintRect(const HeldRect& r, uint32_t* canvas, int canvasW, int originX, int originY, bool opaqueOnly)
{
    if (r.bitmap) {
        paintBitmap(r, canvas, canvasW, originX, originY, opaqueOnly);
        return;
    }
    const uint8_t* p = r.runs.data();
    const uint8_t* end = p + r.runs.size();
    for (int row = 0; row < r.box.h; ++row) {
        uint32_t* line = canvas + static_cast<size_t>(r.box.y - originY + row) * canvasW + (r.box.x - originX);
        int col = 0;
        while (col < r.box.w && p < end) {
            const uint8_t index = *p++;
            uint32_t n = 0;
            int shift = 0;
            while (p < end) {
                const uint8_t b = *p++;
                n |= static_cast<uint32_t>(b & 0x7f) << shift;
                shift += 7;
                if (!(b & 0x80) || shift > 28)
                    break;
            }
            n = std::min<uint32_t>(n, static_cast<uint32_t>(r.box.w - col));
            const uint32_t argb = index < r.palette.size() ? r.palette[index] : 0;
            if (!opaqueOnly || (argb >> 24)) // a transparent run over others leaves them
                std::fill(line + col, line + col + n, argb);
            col += static_cast<int>(n);
        }
    }
}

} // namespace

bool holdBitmapRect(const AVSubtitleRect& rect, HeldRect* out, bool borrow)
{
    // Canvases are at most 4096 pixels a side; the limit keeps the union of
    // several rectangles small enough to allocate.
    constexpr int kMaxSide = 8192;
    if (rect.w <= 0 || rect.h <= 0 || !rect.data[0] || rect.linesize[0] < rect.w || rect.w > kMaxSide
        || rect.h > kMaxSide || rect.x < 0 || rect.y < 0 || rect.x > kMaxSide || rect.y > kMaxSide)
        return false;
    out->box = {rect.x, rect.y, rect.w, rect.h};
    const int colours = rect.data[1] ? std::min(std::max(rect.nb_colors, 0), 256) : 0;
    out->palette.resize(static_cast<size_t>(colours));
    if (colours > 0)
        std::memcpy(out->palette.data(), rect.data[1], static_cast<size_t>(colours) * 4);
    out->runs.clear();
    if (borrow) {
        out->bitmap = rect.data[0];
        out->stride = rect.linesize[0];
        return true;
    }
    out->bitmap = nullptr;
    out->stride = 0;
    codeRuns(rect.data[0], rect.linesize[0], rect.w, rect.h, &out->runs);
    return true;
}

void keepOwnCopy(HeldSubtitle* sub)
{
    for (HeldRect& r : sub->rects) {
        if (!r.bitmap)
            continue;
        codeRuns(r.bitmap, r.stride, r.box.w, r.box.h, &r.runs);
        r.bitmap = nullptr;
        r.stride = 0;
    }
}

Geometry mergedBox(const HeldSubtitle& sub)
{
    if (sub.rects.empty())
        return {};
    long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
    for (const HeldRect& r : sub.rects) {
        x0 = std::min<long long>(x0, r.box.x);
        y0 = std::min<long long>(y0, r.box.y);
        x1 = std::max<long long>(x1, static_cast<long long>(r.box.x) + r.box.w);
        y1 = std::max<long long>(y1, static_cast<long long>(r.box.y) + r.box.h);
    }
    Geometry g;
    g.x = static_cast<int>(x0);
    g.y = static_cast<int>(y0);
    g.w = static_cast<int>(x1 - x0); // at most 16384: see holdBitmapRect
    g.h = static_cast<int>(y1 - y0);
    return g;
}

DecodedRecord::DecodedRecord() = default;

DecodedRecord::~DecodedRecord()
{
    sws_freeContext(sws_);
}

FFAVSubtitle* DecodedRecord::build(const HeldSubtitle& sub, int videoW, int videoH)
{
    paint(sub, videoW, videoH);
    return withTimes(sub);
}

FFAVSubtitle* DecodedRecord::withTimes(const HeldSubtitle& sub)
{
    record_.pts = sub.beginUs;
    record_.startDisplayTime = 0;
    const int64_t lengthMs = (sub.endUs - sub.beginUs) / 1000;
    record_.endDisplayTime = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(lengthMs, 0), UINT32_MAX));
    return &record_;
}

void DecodedRecord::paint(const HeldSubtitle& sub, int videoW, int videoH)
{
    record_ = FFAVSubtitle{};
    rect_ = FFAVSubtitleRect{};
    record_.num_rects = 1;
    record_.rects = rectList_;
    rect_.type = sub.type;
    if (sub.type != FFAV_RECT_BITMAP || sub.rects.empty())
        return;

    const Geometry box = mergedBox(sub);
    const size_t pixels = static_cast<size_t>(box.w) * box.h;
    if (sub.rects.size() == 1) {
        // One rectangle covers the whole box: every pixel is written.
        if (canvas_.size() < pixels)
            canvas_.resize(pixels);
        paintRect(sub.rects[0], canvas_.data(), box.w, box.x, box.y, false);
    } else {
        canvas_.assign(pixels, 0);
        for (const HeldRect& r : sub.rects)
            paintRect(r, canvas_.data(), box.w, box.x, box.y, true);
    }

    const bool scale = videoW > 0 && videoH > 0 && sub.canvasW > 0 && sub.canvasH > 0
        && (videoW != sub.canvasW || videoH != sub.canvasH);
    if (!scale) {
        rect_.x = box.x;
        rect_.y = box.y;
        rect_.width = box.w;
        rect_.height = box.h;
        rect_.pixels = canvas_.data();
        return;
    }

    // The share of the canvas the subtitle covers is kept on the frame.
    const int64_t x0 = static_cast<int64_t>(box.x) * videoW / sub.canvasW;
    const int64_t y0 = static_cast<int64_t>(box.y) * videoH / sub.canvasH;
    const int64_t x1 = (static_cast<int64_t>(box.x) + box.w) * videoW / sub.canvasW;
    const int64_t y1 = (static_cast<int64_t>(box.y) + box.h) * videoH / sub.canvasH;
    const int w = static_cast<int>(std::max<int64_t>(x1 - x0, 1));
    const int h = static_cast<int>(std::max<int64_t>(y1 - y0, 1));
    scaled_.assign(static_cast<size_t>(w) * h, 0);
    // ARGB32 in memory on a little-endian machine is B, G, R, A.
    sws_ = sws_getCachedContext(sws_, box.w, box.h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr,
                                nullptr);
    if (sws_) {
        const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(canvas_.data()), nullptr, nullptr, nullptr};
        const int srcStride[4] = {box.w * 4, 0, 0, 0};
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(scaled_.data()), nullptr, nullptr, nullptr};
        const int dstStride[4] = {w * 4, 0, 0, 0};
        sws_scale(sws_, src, srcStride, 0, box.h, dst, dstStride);
    } else {
        // Nearest neighbour when the scaler refuses the sizes.
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                scaled_[static_cast<size_t>(yy) * w + xx] =
                    canvas_[static_cast<size_t>(yy * box.h / h) * box.w + xx * box.w / w];
    }
    rect_.x = static_cast<int32_t>(x0);
    rect_.y = static_cast<int32_t>(y0);
    rect_.width = w;
    rect_.height = h;
    rect_.pixels = scaled_.data();
}

} // namespace convert
