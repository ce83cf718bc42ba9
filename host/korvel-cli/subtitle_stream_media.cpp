#include "subtitle_stream_media.h"

#include <QFileInfo>

#include "utility.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace streamcli {

namespace {

struct Input {
    AVFormatContext* fmt = nullptr;
    ~Input()
    {
        if (fmt)
            avformat_close_input(&fmt);
    }
    bool open(const QString& path, QString* error)
    {
        av_log_set_level(AV_LOG_QUIET);
        if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
            fmt = nullptr;
            *error = QStringLiteral("cannot open %1").arg(path);
            return false;
        }
        avformat_find_stream_info(fmt, nullptr);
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

} // namespace

bool probeMedia(const QString& path, MediaFacts* facts, QString* error)
{
    Input in;
    if (!in.open(path, error))
        return false;
    const int v = in.video();
    if (v >= 0) {
        facts->width = in.fmt->streams[v]->codecpar->width;
        facts->height = in.fmt->streams[v]->codecpar->height;
    }
    // A file that does not tell its length (a VobSub pair) is taken as a day
    // long, so that a pass without --duration still covers it.
    facts->durationSeconds = in.fmt->duration > 0 ? in.fmt->duration / double(AV_TIME_BASE) : 86400.0;
    return true;
}

QImage decodeFrame(const QString& path, double seconds, QString* error)
{
    Input in;
    if (!in.open(path, error))
        return QImage();
    const int v = in.video();
    if (v < 0) {
        *error = QStringLiteral("%1 has no video").arg(path);
        return QImage();
    }
    AVStream* st = in.fmt->streams[v];
    for (unsigned i = 0; i < in.fmt->nb_streams; ++i)
        if (static_cast<int>(i) != v)
            in.fmt->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec || avcodec_parameters_to_context(dec, st->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        *error = QStringLiteral("no decoder for the video of %1").arg(path);
        return QImage();
    }
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t target = start + av_rescale_q(static_cast<int64_t>(std::llround(seconds * 1e6)), AVRational{1, 1000000}, st->time_base);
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
    while (!done && av_read_frame(in.fmt, pkt) >= 0) {
        if (pkt->stream_index == v)
            avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        take();
    }
    if (!done) {
        avcodec_send_packet(dec, nullptr);
        take();
    }
    QImage image;
    if (have) {
        image = QImage(best->width, best->height, QImage::Format_ARGB32);
        SwsContext* sws = sws_getContext(best->width, best->height, static_cast<AVPixelFormat>(best->format),
                                         best->width, best->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
        if (sws && !image.isNull()) {
            uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, best->data, best->linesize, 0, best->height, dst, dstStride);
        } else {
            image = QImage();
        }
        sws_freeContext(sws);
    }
    if (image.isNull())
        *error = QStringLiteral("no video frame at %1 s").arg(seconds);
    av_frame_free(&best);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return image;
}

std::unique_ptr<StreamTrack> makeTrack(const QString& path, int stream, const MediaFacts& facts,
                                       double startSeconds, double durationSeconds, double delaySeconds,
                                       int outW, int outH, QString* error)
{
    auto t = std::make_unique<StreamTrack>();
    const QByteArray utf8 = QFileInfo(path).absoluteFilePath().toUtf8();
    if (utf8.size() >= static_cast<int>(sizeof t->source.path)) {
        *error = QStringLiteral("the path is longer than the source descriptor holds (511 bytes)");
        return nullptr;
    }
    std::memcpy(t->source.path, utf8.constData(), static_cast<size_t>(utf8.size()));
    t->source.startTime = startSeconds;
    t->source.duration = durationSeconds;
    t->source.frameWidth = facts.width;
    t->source.frameHeight = facts.height;
    t->source.subtitleStreamId = stream;
    t->output.frameWidth = outW;
    t->output.frameHeight = outH;
    CTrackInfo::InitTrackInfo(t->info);
    t->info.type = TRACK_INTERNAL_SUBTITLE;
    t->info.sourceInput = &t->source;
    t->info.targetOutput = &t->output;
    t->info.subtitleStreamId = stream;
    t->info.subtitleDelay = delaySeconds;
    return t;
}

LogFilter::LogFilter(bool all) : all_(all)
{
    UtilitySetLogSink(&LogFilter::sink, this);
}

LogFilter::~LogFilter()
{
    UtilitySetLogSink(nullptr, nullptr);
}

void LogFilter::sink(int level, const char* line, void* user)
{
    if (level >= 2 || static_cast<LogFilter*>(user)->all_)
        std::fprintf(stderr, "%d %s\n", level, line);
}

void placeOnPicture(int pictureW, int pictureH, int imageW, int imageH, double bottomMargin, int* x, int* y)
{
    *x = (pictureW - imageW) / 2;
    *y = static_cast<int>(std::trunc((1.0 - bottomMargin) * pictureH - imageH));
}

} // namespace streamcli
