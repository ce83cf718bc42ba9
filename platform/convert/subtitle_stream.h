// One opened subtitle stream of a media file: the demuxer, the decoder, the
// time line of the source, and the subtitles of the last decoded range.
#ifndef CONVERT_SUBTITLE_STREAM_H
#define CONVERT_SUBTITLE_STREAM_H

#include "convert_engine.h"
#include "held_subtitle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

namespace convert {

// A subtitle ends at its own end (the decoder's end, a block duration, a DVB
// page time-out) or at a clearing event, whichever comes first, however long
// after it began. One left open (a PGS display set never cleared, a DVD
// subtitle "until replaced") ends when the next subtitle replaces it, and at
// the latest this long after it began.
constexpr int64_t kOpenSubtitleCapUs = 10'000'000;
// What the DVD decoder reports as the end of a subtitle without a stop
// time: 0xffff ticks of 1024/90 ms.
constexpr uint32_t kDvdUntilReplacedMs = (0xffffu << 10) / 90;
// A length beyond this is no length: demuxers report "unknown" as huge ones.
constexpr int64_t kLongestOwnLengthUs = 24LL * 3600 * 1'000'000;
// How far before a range the reading starts: a subtitle that began up to
// this long earlier and is still shown is found, plus a second for seeks
// that land late. (One shown longer that began earlier is not.)
constexpr int64_t kSeekPrerollUs = kOpenSubtitleCapUs + 1'000'000;
// Largest bitmap area a decoder may allocate for one region or object.
constexpr int64_t kMaxDecoderPixels = 4096LL * 4096LL;

// The cause of this thread's last failure in the engine (convertLastError).
void noteError(const std::string& why);
void clearError();
const char* lastError();
// Whether path names a regular file that can be opened for reading; false
// with why (a FIFO, a device or a folder is never opened by the demuxer,
// which would wait for a FIFO's writer or read a device without end).
bool isReadableMediaFile(const std::string& path, std::string* why);
// The sentence of an FFmpeg error code.
std::string ffmpegError(int code);

class SubtitleStream {
public:
    // Null when the file cannot be opened or streamId is no subtitle stream.
    static std::unique_ptr<SubtitleStream> open(const std::string& path, int streamId);
    ~SubtitleStream();
    SubtitleStream(const SubtitleStream&) = delete;
    SubtitleStream& operator=(const SubtitleStream&) = delete;

    void close();
    // Ends on the end of the range or of the stream; when reading failed
    // instead, the cause is noted (noteError) and what was decoded before
    // is handed out all the same.
    int decodeRange(int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback, void* user);
    FFAVSubtitle* decoded(int index);

private:
    SubtitleStream() = default;
    bool openFile();
    void discardOthers();
    bool rewind();
    bool seekBefore(int64_t startUs);
    struct Event;
    bool readEvent(AVPacket* pkt, Event* event, bool borrow);
    std::optional<int64_t> packetEndUs(const AVPacket* pkt, int64_t pktTs) const;
    int64_t toSourceUs(int64_t ts) const;

    std::string path_;
    int index_ = -1;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    int textType_ = 0; // 2 or 3 for text streams, 0 for bitmaps
    bool dvb_ = false;
    bool dvd_ = false;
    bool reopenToRewind_ = false; // raw .sup, VobSub: time seeks are unreliable
    bool atStart_ = true;         // nothing read since the file was opened
    int64_t offsetUs_ = 0;        // the first video stream's start, in file time
    int videoW_ = 0, videoH_ = 0;
    std::vector<HeldSubtitle> held_;
    DecodedRecord record_;
};

} // namespace convert

#endif
