// Rendering a bitmap subtitle for a frame and placing it on the frame.
#ifndef KORVEL_INTERNAL_SUBTITLE_RENDER_H
#define KORVEL_INTERNAL_SUBTITLE_RENDER_H

#include "convert_engine.h"

#include <cstdint>

class QImage;

namespace internalsub {

// The size a rectangle takes on a frameW x frameH picture: it keeps its
// share of the source frame. A source frame of 0 width or height leaves the
// rectangle unscaled.
void scaledSize(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH, int* scaledW,
                int* scaledH);

// A new ARGB32 image of the scaled size with the rectangle's pixels drawn
// over it; null when there is nothing to draw (no pixels, an empty size) or
// the image cannot be allocated.
QImage* renderRect(const FFAVSubtitleRect& rect, int frameW, int frameH, int sourceW, int sourceH);

// Fills a w x h ARGB32 image with the sw x sh pixels scaled as a painter
// drawing them into it without smoothing leaves them; false for sizes
// beyond the painter's fixed-point range.
bool scaleAsPainted(const uint32_t* pixels, int sw, int sh, QImage* image, int w, int h);

// Centred, with the bottom edge the margin's share of the frame height above
// the frame's bottom.
void placement(int frameW, int frameH, int scaledW, int scaledH, double bottomMargin, int* x, int* y);

} // namespace internalsub

#endif
