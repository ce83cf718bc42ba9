// The command-line host's video entries: the first video stream's size and
// the file's length, and one decoded video frame as ARGB32 pixels.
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

namespace {

struct Input {
    AVFormatContext* fmt = nullptr;
    ~Input()
    {
        if (fmt)
            avformat_close_input(&fmt);
    }
    bool open(const char* path)
    {
        av_log_set_level(AV_LOG_QUIET);
        convert::clearError();
        std::string why;
        if (!path || !convert::isReadableMediaFile(path, &why)) {
            convert::noteError(path ? why : "no path");
            return false;
        }
        const int opened = avformat_open_input(&fmt, path, nullptr, nullptr);
        if (opened < 0) {
            fmt = nullptr;
            convert::noteError(std::string("cannot open ") + path + " as media: " + convert::ffmpegError(opened));
            return false;
        }
        avformat_find_stream_info(fmt, nullptr);
        if (fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF) {
            convert::noteError(std::string("cannot read ") + path + ": " + convert::ffmpegError(fmt->pb->error));
            return false;
        }
        return true;
    }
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
    if (w <= 0 || h <= 0 || w > INT_MAX / 4)
        return nullptr;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (count > SIZE_MAX / sizeof(uint32_t))
        return nullptr;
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
    sws_freeContext(sws);
    return pixels;
}

} // namespace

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

int32_t convertDecodeVideoFrame(const char* path, int64_t timeUs, uint32_t** pixels, int32_t* width,
                                int32_t* height)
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
    const int64_t target = start + av_rescale_q(timeUs, AVRational{1, 1000000}, st->time_base);
    av_seek_frame(in.fmt, v, target, AVSEEK_FLAG_BACKWARD);

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* best = av_frame_alloc();
    bool have = false, done = false;
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            const int64_t ts = frame->best_effort_timestamp;
            if (!have || ts <= target) {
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
            avcodec_send_packet(dec, nullptr);
            take();
        }
    }
    int32_t result = CONVERT_MEDIA_NO_FRAME;
    const int ioError = in.fmt->pb && in.fmt->pb->error < 0 && in.fmt->pb->error != AVERROR_EOF ? in.fmt->pb->error
        : read < 0 && read != AVERROR_EOF && read > -4096 && read != AVERROR(EAGAIN)             ? read
                                                                                                  : 0;
    if (ioError) {
        // A frame read past a failed read is not the one asked for.
        convert::noteError(std::string("reading ") + path + " failed: " + convert::ffmpegError(ioError));
        have = false;
    }
    if (have) {
        *pixels = toArgb(best);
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
