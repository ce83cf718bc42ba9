// A decoded subtitle as the engine keeps it between calls: its times and its
// rectangles as run-length coded 8-bit bitmaps with their palettes, a few
// kilobytes where ARGB would take a hundred; converted to one ARGB rectangle
// on the video frame when it is read back.
#ifndef CONVERT_HELD_SUBTITLE_H
#define CONVERT_HELD_SUBTITLE_H

#include "cache_aligned.h"
#include "convert_engine.h"

#include <cstdint>
#include <vector>

struct AVSubtitleRect;
struct SwsContext;

namespace convert {

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// One rectangle of an 8-bit bitmap subtitle: run-length coded when it is
// kept, or the decoder's own bitmap while the decoded subtitle it belongs to
// lives (the one pending subtitle of a pass).
struct HeldRect {
    Geometry box;                    // on the subtitle canvas
    std::vector<uint32_t> palette;   // 0xAARRGGBB, not premultiplied
    std::vector<uint8_t> runs;       // per row: (index, length as LEB128)...
    const uint8_t* bitmap = nullptr; // box.h rows of box.w indices, `stride` apart
    int stride = 0;
};

struct HeldSubtitle {
    int64_t beginUs = 0;       // source time line
    int64_t endUs = 0;         // finite
    int type = FFAV_RECT_NONE; // of the first rectangle
    int canvasW = 0, canvasH = 0;
    std::vector<HeldRect> rects; // bitmap subtitles only
};

// Codes one FFmpeg bitmap rectangle; false when it is malformed (no data,
// a negative size, a line size shorter than the width). With `borrow`, the
// rectangle's bitmap is used as it is (valid while the decoded subtitle is).
bool holdBitmapRect(const AVSubtitleRect& rect, HeldRect* out, bool borrow = false);

// Codes the borrowed bitmaps of sub in place, for keeping it after the
// decoded subtitle is freed.
void keepOwnCopy(HeldSubtitle* sub);

// The union of the rectangles on the canvas.
Geometry mergedBox(const HeldSubtitle& sub);

// Builds the record getDecodedSubtitle hands out: the rectangles merged into
// one ARGB rectangle, scaled from the subtitle canvas to the video frame when
// the two differ. Owns the pixel buffer the record points at.
class DecodedRecord {
public:
    DecodedRecord();
    ~DecodedRecord();
    DecodedRecord(const DecodedRecord&) = delete;
    DecodedRecord& operator=(const DecodedRecord&) = delete;

    // videoW/videoH 0: no video frame known, the canvas is the frame.
    FFAVSubtitle* build(const HeldSubtitle& sub, int videoW, int videoH);

    // build in two steps: the pixels (which may borrow from a decoded
    // subtitle freed afterwards), then, once its end is known, the times.
    void paint(const HeldSubtitle& sub, int videoW, int videoH);
    FFAVSubtitle* withTimes(const HeldSubtitle& sub);

private:
    FFAVSubtitle record_{};
    FFAVSubtitleRect rect_{};
    FFAVSubtitleRect* rectList_[1] = {&rect_};
    // On cache lines: the library reads them in 64-byte vectors.
    project::CacheAlignedVector<uint32_t> canvas_;
    project::CacheAlignedVector<uint32_t> scaled_;
    SwsContext* sws_ = nullptr;
};

} // namespace convert

#endif
