// A bitmap subtitle drawn for a picture of another size than the source's
// gives, pixel for pixel, what Qt's painter gives drawing the engine's
// rectangle scaled over a transparent image (the track's own scaling pass
// stands in for the painter, so the two must never drift apart).
#include "internal_track_media.h"

#include <QPainter>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tracktest;

namespace {

QImage paintedReference(const std::vector<uint32_t>& pixels, int sw, int sh, int tw, int th)
{
    const QImage wrapped(reinterpret_cast<const uchar*>(pixels.data()), sw, sh, sw * 4, QImage::Format_ARGB32);
    QImage image(tw, th, QImage::Format_ARGB32);
    image.fill(0);
    QPainter painter(&image);
    painter.drawImage(QRect(QPoint(0, 0), QPoint(tw - 1, th - 1)), wrapped);
    painter.end();
    return image;
}

TEST(InternalScaling, scaledImagesAreThePaintersPixels)
{
    struct Case {
        const char* name;
        int sw, sh, tw, th;
        bool alphaOne;     // also pixels of alpha 1
        int rowRepeat = 1; // each source row given this many times, as subtitles have them
    };
    const Case cases[] = {
        {"half", 432, 72, 216, 36, false},
        {"to 360x288 from 720x576", 200, 40, 100, 20, false},
        {"up to 1280x720", 432, 72, 768, 90, false},
        {"odd down", 431, 73, 97, 29, false},
        {"odd up", 37, 11, 301, 77, false},
        {"one column", 1, 5, 9, 3, false},
        {"to one pixel", 64, 64, 1, 1, false},
        {"wide, past one span", 1500, 4, 2600, 6, false},
        {"width kept, height scaled", 120, 30, 120, 45, false},
        {"from one pixel", 1, 1, 7, 5, false},
        {"with alpha 1", 432, 72, 768, 90, true},
        {"repeated rows, widened", 432, 72, 768, 90, false, 5},
        {"repeated rows, narrowed", 432, 72, 216, 36, false, 3},
        {"same size", 432, 72, 432, 72, false},
        {"same size, with alpha 1", 431, 73, 431, 73, true},
        {"same size, repeated rows", 432, 72, 432, 72, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every alpha value, with colours that do not repeat in step with it,
        // in runs of a few pixels as subtitles have them.
        std::vector<uint32_t> pixels(static_cast<size_t>(c.sw) * c.sh);
        uint32_t seed = 12345;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % 3 == 0)
                seed = seed * 1103515245u + 12345u;
            uint32_t alpha = static_cast<uint32_t>(i / 3 % 256);
            if (alpha == 1 && !c.alphaOne)
                alpha = 2;
            pixels[i] = (alpha << 24) | (seed >> 8 & 0xffffffu);
        }
        for (int y = 0; y < c.sh; ++y)
            if (y % c.rowRepeat)
                std::copy_n(&pixels[static_cast<size_t>(y - 1) * c.sw], c.sw, &pixels[static_cast<size_t>(y) * c.sw]);
        HandSubtitle hand(1000, 2000, c.sw, c.sh);
        hand.pixels = pixels;
        hand.rect.pixels = hand.pixels.data();
        TestTrack track;
        track.sourceWidth = c.sw;
        track.sourceHeight = c.sh;
        track.targetWidth = c.tw;
        track.targetHeight = c.th;
        OutputSubtitle out{};
        track.setOutputSubtitleValue(&out, &hand.sub);
        ASSERT_NE(out.image, nullptr);
        const QImage expected = paintedReference(pixels, c.sw, c.sh, c.tw, c.th);
        ASSERT_EQ(out.image->size(), expected.size());
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (out.image->pixel(x, y) != expected.pixel(x, y) && differing++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << out.image->pixel(x, y)
                                  << " instead of " << expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
        delete out.image;
    }
}

} // namespace
