// Writes short videos with bitmap subtitle streams of known shapes, colours,
// positions and times, through FFmpeg's libraries: DVD and DVB subtitles
// through their encoders, PGS written segment by segment; into Matroska,
// MPEG program stream (VOB), MPEG-TS, M2TS and raw .sup.
#ifndef TESTS_SUBTITLE_MEDIA_H
#define TESTS_SUBTITLE_MEDIA_H

#include <cstdint>
#include <string>
#include <vector>

namespace submedia {

enum class Codec { Dvd, Dvb, Pgs };
enum class Container { Matroska, Vob, MpegTs, M2ts, Sup };

// A box filled with `fill`, with a centred box of half its size filled with
// `inner`; colours are 0xAARRGGBB. Coordinates on the subtitle canvas.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t fill = 0xffffffff;
    uint32_t inner = 0xff000000;
};

struct Cue {
    int64_t startMs = 0;
    int64_t endMs = 0;      // PGS and DVB: when the clearing event is written
    std::vector<Box> boxes; // one rectangle each (PGS: at most two)
    bool leaveOpen = false; // PGS: no clearing display set after it
};

struct TextCue {
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string text;
};

struct MediaPlan {
    Codec codec = Codec::Dvd;
    Container container = Container::Matroska;
    bool video = true; // a video stream before the subtitles (stream 0)
    int videoW = 720, videoH = 576;
    int fpsNum = 25, fpsDen = 1;
    int canvasW = 0, canvasH = 0; // subtitle canvas; 0: the video size
    int64_t durationMs = 4000;    // of the video
    std::vector<Cue> cues;
    std::vector<TextCue> textCues; // Matroska: a SubRip stream after the bitmaps
};

// Stream indexes of what writeMedia writes.
struct MediaStreams {
    int video = -1;
    int bitmap = -1;
    int text = -1;
};

// Writes the file; false with a reason when FFmpeg refuses something.
bool writeMedia(const std::string& path, const MediaPlan& plan, MediaStreams* streams, std::string* error);

const char* codecName(Codec codec);
const char* containerName(Container container);
std::string containerExtension(Container container);

// Evenly spaced cues with one box each, for long files (benchmarks).
std::vector<Cue> regularCues(int count, int64_t firstMs, int64_t periodMs, int64_t lengthMs, int canvasW, int canvasH);

} // namespace submedia

#endif
