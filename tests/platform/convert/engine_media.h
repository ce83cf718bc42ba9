// Generated media for the engine tests, written once per process into a
// temporary folder, and small helpers to open and read streams.
#ifndef TESTS_CONVERT_ENGINE_MEDIA_H
#define TESTS_CONVERT_ENGINE_MEDIA_H

#include "convert_engine.h"
#include "subtitle_media.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace enginetest {

// The standard cues: A one box, B two boxes (merged into one rectangle),
// C a last one (left open in PGS: its end is the cap).
extern const submedia::Box kBoxA;
extern const submedia::Box kBoxB1;
extern const submedia::Box kBoxB2;
extern const submedia::Box kBoxC;
std::vector<submedia::Cue> standardCues(submedia::Codec codec);

struct Variant {
    const char* name;
    submedia::Codec codec;
    submedia::Container container;
};
extern const Variant kVariants[7];
inline void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

// Writes (once) and returns the path of a generated file; fails the test
// when the generator refuses.
std::string mediaFile(const std::string& name, const submedia::MediaPlan& plan,
                      submedia::MediaStreams* streams = nullptr);
std::string standardFile(const Variant& v, submedia::MediaStreams* streams);
// A plan for the variant's codec and container (a video stream unless the
// container is a raw .sup), with no cues yet.
submedia::MediaPlan variantPlan(const Variant& v, int64_t durationMs);
// Writes (once) the variant's file of a plan under NAME_variant.ext.
std::string variantFile(const std::string& name, const Variant& v, const submedia::MediaPlan& plan,
                        submedia::MediaStreams* streams);

// A source descriptor for a path (the engine reads only its path).
struct Source {
    std::vector<char> bytes;
    explicit Source(const std::string& path);
    const CIInput* input() const { return reinterpret_cast<const CIInput*>(bytes.data()); }
};

struct StreamCloser {
    void operator()(void* h) const
    {
        closeSubtitleStream(h);
        releaseSubtitleStream(h);
    }
};
using Stream = std::unique_ptr<void, StreamCloser>;
Stream openStream(const std::string& path, int streamId);

struct Decoded {
    int64_t beginMs, endMs;
    int type;
    int x, y, w, h;
    std::vector<uint32_t> pixels;
    uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * w + px]; }
};
Decoded copyOut(const FFAVSubtitle& s);
std::vector<Decoded> decodeAll(void* h, int64_t startMs, int64_t endMs);

// Channel-wise distance of two ARGB values.
int colourDistance(uint32_t a, uint32_t b);

} // namespace enginetest

#endif
