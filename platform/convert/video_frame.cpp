// The command-line host's media entries: the first video stream's size and
// the file's length, one decoded video frame as ARGB32 pixels, and the list
// of the subtitle streams.
#include "convert_engine.h"
#include "subtitle_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <cstring>

namespace {

// Owns the demuxer context for the length of one entry call. The destructor closes it, so the
// callers can return early at any point after open() without cleaning up. Whatever points into
// fmt, such as streams or tags, is gone once this object leaves scope.
struct Input {
    AVFormatContext* fmt = nullptr;
    ~Input()
    {
        if (fmt)
            avformat_close_input(&fmt);
    }
    bool open(const char* path)
    {
        // The log level is a setting of the whole process, not of this context.
        av_log_set_level(AV_LOG_QUIET);
        // Clearing first means that a cause noted after this call belongs to this file and not to
        // an earlier one.
        convert::clearError();
        std::string why;
        if (!path || !convert::isReadableMediaFile(path, &why)) {
            convert::noteError(path ? why : "no path");
            return false;
        }
        int opened;
        do { // the demuxer's own open is not retried when a signal interrupts it
            opened = avformat_open_input(&fmt, path, nullptr, nullptr);
        } while (opened == AVERROR(EINTR));
        if (opened < 0) {
            fmt = nullptr;
            convert::noteError(std::string("cannot open ") + path + " as media: " + convert::ffmpegError(opened));
            return false;
        }
        avformat_find_stream_info(fmt, nullptr);
        // The result of probing the streams is not what decides here; the state of the byte reader
        // is. Reaching the end is normal, since a short file is read whole while probing. pb is
        // tested because some formats do their own I/O and have none.
        if (fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF) {
            convert::noteError(std::string("cannot read ") + path + ": " + convert::ffmpegError(fmt->pb->error));
            return false;
        }
        return true;
    }
    // Index of the first real video stream, or -1. Cover art is stored as a video stream too, so
    // streams flagged as attached pictures are passed over. Needs a successful open(), as fmt is
    // used unchecked.
    int video() const
    {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
                return static_cast<int>(i);
        return -1;
    }
};

// The frame converted to ARGB32 rows back to back, malloc'ed; null when it
// cannot be.
uint32_t* toArgb(const AVFrame* frame)
{
    const int w = frame->width;
    const int h = frame->height;
    // The row stride handed to swscale is w * 4 in an int, which this bound keeps from
    // overflowing.
    if (w <= 0 || h <= 0 || w > INT_MAX / 4)
        return nullptr;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (count > SIZE_MAX / sizeof(uint32_t))
        return nullptr;
    // Source and target size are the same, so only the pixel format changes. A 1920x1080 frame
    // becomes rows of 7680 bytes, 8294400 bytes in all.
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    auto* pixels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    if (pixels) {
        // BGRA bytes are the 0xAARRGGBB words of a little-endian machine.
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
        const int dstStride[4] = {w * 4, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
    }
    // Reached with or without a buffer, so the context is freed either way and a failed malloc
    // simply returns null.
    sws_freeContext(sws);
    return pixels;
}

} // namespace

// Each output may be null and is zeroed before anything can fail. A file without a video stream is
// still a success: it reports 0 x 0 and its duration.
int32_t convertProbeMedia(const char* path, int32_t* width, int32_t* height, int64_t* durationUs)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (durationUs)
        *durationUs = 0;
    Input in;
    if (!in.open(path))
        return CONVERT_MEDIA_CANNOT_OPEN;
    const int v = in.video();
    if (v >= 0) {
        if (width)
            *width = in.fmt->streams[v]->codecpar->width;
        if (height)
            *height = in.fmt->streams[v]->codecpar->height;
    }
    // AV_TIME_BASE is a microsecond; AV_NOPTS_VALUE (unknown) is negative.
    if (durationUs)
        *durationUs = in.fmt->duration;
    return CONVERT_MEDIA_OK;
}

namespace {

// Copies text into a buffer of `size` bytes, NUL-terminated, cut before a
// UTF-8 sequence that does not fit whole.
void copyText(char* out, size_t size, const char* text)
{
    // Written before text is looked at, so a null text gives an empty string. size must be at
    // least 1.
    out[0] = '\0';
    if (!text)
        return;
    size_t n = std::strlen(text);
    if (n >= size) {
        // With size 4 and the bytes 61 62 C3 A9, n starts at 3; A9 is a continuation byte, so n
        // drops to 2, where C3 starts a sequence. Only "ab" is copied.
        n = size - 1;
        // Back to the start of the sequence that was cut.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The value of a tag, or null when it is absent, which copyText turns into an empty string. The
// text belongs to the dictionary and must be copied before the input closes.
const char* tag(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

// The subtitle count a file states without the stream being read: the
// stream header's packet count, or the statistics tag some muxers write;
// only for codecs whose packet is one subtitle (a DVD picture, a text cue),
// not those that clear the screen with packets of their own (PGS and DVB
// display sets, MOV text's empty samples between cues). -1 when unknown.
int64_t statedCount(const AVStream* st)
{
    const AVCodecID id = st->codecpar->codec_id;
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    const bool onePerSubtitle = id == AV_CODEC_ID_DVD_SUBTITLE
        || (d && (d->props & AV_CODEC_PROP_TEXT_SUB) && id != AV_CODEC_ID_MOV_TEXT);
    if (!onePerSubtitle)
        return -1;
    if (st->nb_frames > 0)
        return st->nb_frames;
    const AVDictionaryEntry* e = nullptr;
    // Keys that merely begin with this name match too, such as one with a language suffix. Passing
    // the previous entry back in continues the search behind it.
    while ((e = av_dict_get(st->metadata, "NUMBER_OF_FRAMES", e, AV_DICT_IGNORE_SUFFIX))) {
        char* end = nullptr;
        const long long n = std::strtoll(e->value, &end, 10);
        // The whole value has to be a number: "812" is taken, while "812 lines" or an empty value
        // moves on to the next matching tag.
        if (end != e->value && *end == '\0' && n >= 0)
            return n;
    }
    return -1;
}

// The bitmap kinds are told by codec id, text by the descriptor's property, so text codecs need no
// list here. An id without a descriptor counts as other.
int32_t subtitleKind(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_DVD_SUBTITLE:
        return CONVERT_SUBTITLE_DVD;
    case AV_CODEC_ID_DVB_SUBTITLE:
        return CONVERT_SUBTITLE_DVB;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
        return CONVERT_SUBTITLE_PGS;
    default:
        break;
    }
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB) ? CONVERT_SUBTITLE_TEXT : CONVERT_SUBTITLE_OTHER;
}

} // namespace

// Fills at most capacity entries but counts every subtitle stream, so a caller can pass null
// streams to learn the size needed, or see from count that its array was too short.
int32_t convertListSubtitleStreams(const char* path, ConvertSubtitleStream* streams, int32_t capacity, int32_t* count)
{
    if (count)
        *count = 0;
    Input in;
    if (!in.open(path))
        return CONVERT_MEDIA_CANNOT_OPEN;
    int32_t n = 0;
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i) {
        const AVStream* st = in.fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (streams && n < capacity) {
            ConvertSubtitleStream& s = streams[n];
            std::memset(&s, 0, sizeof s);
            // The index within the file, not among the subtitles: with video 0, audio 1 and
            // subtitles 2 and 3, entries 0 and 1 carry the ids 2 and 3.
            s.streamId = static_cast<int32_t>(i);
            s.kind = subtitleKind(st->codecpar->codec_id);
            const AVCodecDescriptor* d = avcodec_descriptor_get(st->codecpar->codec_id);
            copyText(s.codec, sizeof s.codec, d ? d->name : "unknown");
            copyText(s.codecName, sizeof s.codecName, d && d->long_name ? d->long_name : "");
            copyText(s.language, sizeof s.language, tag(st->metadata, "language"));
            copyText(s.title, sizeof s.title, tag(st->metadata, "title"));
            s.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) ? 1 : 0;
            s.isForced = (st->disposition & AV_DISPOSITION_FORCED) ? 1 : 0;
            s.count = statedCount(st);
        }
        ++n;
    }
    if (count)
        *count = n;
    return CONVERT_MEDIA_OK;
}

// Gives the last frame at or before timeUs, or the first one decoded if all are later. On success
// the malloc'ed pixels pass to the caller; on failure the outputs stay null and zero.
int32_t convertDecodeVideoFrame(const char* path, int64_t timeUs, uint32_t** pixels, int32_t* width, int32_t* height)
{
    if (pixels)
        *pixels = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!pixels || !width || !height)
        return CONVERT_MEDIA_NO_FRAME;
    Input in;
    if (!in.open(path))
        return CONVERT_MEDIA_CANNOT_OPEN;
    const int v = in.video();
    if (v < 0)
        return CONVERT_MEDIA_NO_VIDEO;
    AVStream* st = in.fmt->streams[v];
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i)
        if (static_cast<int>(i) != v)
            in.fmt->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec || avcodec_parameters_to_context(dec, st->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        return CONVERT_MEDIA_NO_DECODER;
    }
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // timeUs counts from the stream's start, while packets carry stream ticks. With a start of
    // 1000 and a time base of 1/90000, 2000000 us becomes 1000 + 180000 = 181000.
    const int64_t target = start + av_rescale_q(timeUs, AVRational{1, 1000000}, st->time_base);
    // Backward lands on a key frame at or before the target, from which the decoder can work its
    // way forward.
    av_seek_frame(in.fmt, v, target, AVSEEK_FLAG_BACKWARD);

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* best = av_frame_alloc();
    bool have = false, done = false;
    // Empties the decoder, keeping the best candidate so far. With target 100 and frames at 40, 80
    // and 120, best becomes 40, then 80; 120 is dropped but sets done. If 120 came first, it would
    // be kept for want of an earlier one.
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            const int64_t ts = frame->best_effort_timestamp;
            if (!have || ts <= target) {
                // av_frame_move_ref overwrites its destination without releasing it, so the old
                // picture has to go first.
                av_frame_unref(best);
                av_frame_move_ref(best, frame);
                have = true;
            } else {
                av_frame_unref(frame);
            }
            if (ts >= target)
                done = true;
        }
    };
    int read = 0;
    if (pkt && frame && best) {
        while (!done && (read = av_read_frame(in.fmt, pkt)) >= 0) {
            if (pkt->stream_index == v)
                avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            take();
        }
        if (!done) {
            // A null packet makes the decoder hand out the frames it held back for reordering;
            // without it the last frames of a file would never be seen.
            avcodec_send_packet(dec, nullptr);
            take();
        }
    }
    int32_t result = CONVERT_MEDIA_NO_FRAME;
    // The reader's own error comes first, then the code from av_read_frame. Codes above -4096 are
    // system errors such as EIO; FFmpeg's own codes, invalid data among them, lie far below and
    // leave the frame found so far valid.
    const int ioError = in.fmt->pb && in.fmt->pb->error < 0 && in.fmt->pb->error != AVERROR_EOF ? in.fmt->pb->error
        : read < 0 && read != AVERROR_EOF && read > -4096 && read != AVERROR(EAGAIN)            ? read
                                                                                                : 0;
    if (ioError) {
        // A frame read past a failed read is not the one asked for.
        convert::noteError(std::string("reading ") + path + " failed: " + convert::ffmpegError(ioError));
        have = false;
    }
    if (have) {
        *pixels = toArgb(best);
        // The size is set only once pixels exist, so a failed conversion leaves 0 x 0 and reports
        // no frame.
        if (*pixels) {
            *width = best->width;
            *height = best->height;
            result = CONVERT_MEDIA_OK;
        }
    }
    av_frame_free(&best);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return result;
}
