// Decoding a range of a subtitle stream: open the file and the decoder, seek
// a little before the range, decode, give each subtitle a finite end (its
// own, the next event of the stream, the cap for subtitles left open), keep
// those whose shown interval touches the range, stop after it.
#include "subtitle_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};

void quietFfmpeg()
{
    // The engine prints nothing of its own; FFmpeg's complaints about damaged
    // streams stay quiet unless the host has chosen a level itself.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_QUIET);
}

thread_local std::string t_lastError;

} // namespace

void noteError(const std::string& why)
{
    t_lastError = why;
}

void clearError()
{
    t_lastError.clear();
}

const char* lastError()
{
    return t_lastError.empty() ? nullptr : t_lastError.c_str();
}

std::string ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

bool isReadableMediaFile(const std::string& path, std::string* why)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    int r;
    do {
        r = fstat(fd, &st);
    } while (r != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (r != 0) {
        *why = "cannot open " + path + ": " + std::strerror(err);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    const char* kind = S_ISDIR(st.st_mode) ? "a folder"
        : S_ISFIFO(st.st_mode)             ? "a FIFO (named pipe)"
        : S_ISCHR(st.st_mode)              ? "a character device"
        : S_ISBLK(st.st_mode)              ? "a block device"
        : S_ISSOCK(st.st_mode)             ? "a socket"
                                           : "not a regular file";
    *why = path + " is " + kind + ", not a media file";
    return false;
}

// One event of the stream. A pass reuses two of them in turn (the pending
// subtitle and the one being read), so that their rectangles, palettes and
// decoded subtitle take no memory of the heap's a subtitle.
struct SubtitleStream::Event {
    bool clear = true; // no rectangle: ends what is shown
    HeldSubtitle sub;  // beginUs always set
    std::optional<int64_t> ownEndUs;
    // The decoder's subtitle, whose bitmaps sub's rectangles borrow (a pass
    // renders them from there, without coding them first); held while
    // `holdsDecoded`.
    AVSubtitle decoded{};
    bool holdsDecoded = false;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { releaseDecoded(); }

    void releaseDecoded()
    {
        if (!holdsDecoded)
            return;
        avsubtitle_free(&decoded);
        holdsDecoded = false;
        for (HeldRect& r : sub.rects)
            if (r.bitmap) { // borrowed from it: nothing to draw from now
                r.bitmap = nullptr;
                r.stride = 0;
            }
    }

    // Empty again for the next packet; the rectangles' storage is kept for
    // readEvent to fill in place.
    void reset()
    {
        releaseDecoded();
        clear = true;
        ownEndUs.reset();
        sub.beginUs = sub.endUs = 0;
        sub.type = FFAV_RECT_NONE;
        sub.canvasW = sub.canvasH = 0;
    }
};

std::unique_ptr<SubtitleStream> SubtitleStream::open(const std::string& path, int streamId)
{
    if (streamId < 0 || path.empty())
        return nullptr;
    quietFfmpeg();
    std::unique_ptr<SubtitleStream> s(new SubtitleStream());
    s->path_ = path;
    s->index_ = streamId;
    if (!s->openFile())
        return nullptr;
    // Probing reads every stream (the video's start time is needed); only
    // afterwards are the other streams discarded. A failed probe leaves the
    // parameters of the header, which may still do.
    avformat_find_stream_info(s->fmt_, nullptr);
    if (s->fmt_->pb && s->fmt_->pb->error < 0 && s->fmt_->pb->error != AVERROR_EOF) {
        noteError("cannot read " + path + ": " + ffmpegError(s->fmt_->pb->error));
        return nullptr;
    }
    if (streamId >= static_cast<int>(s->fmt_->nb_streams)) {
        noteError(path + " has no stream " + std::to_string(streamId));
        return nullptr;
    }
    AVStream* st = s->fmt_->streams[streamId];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        noteError("stream " + std::to_string(streamId) + " of " + path + " is no subtitle stream");
        return nullptr;
    }

    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_TEXT_SUB)) {
        s->textType_ = (st->codecpar->codec_id == AV_CODEC_ID_ASS || st->codecpar->codec_id == AV_CODEC_ID_SSA)
            ? FFAV_RECT_ASS
            : FFAV_RECT_TEXT;
    } else {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return nullptr;
        s->dec_ = avcodec_alloc_context3(codec);
        if (!s->dec_ || avcodec_parameters_to_context(s->dec_, st->codecpar) < 0)
            return nullptr;
        // Without it the decoder leaves the subtitle's pts unset.
        s->dec_->pkt_timebase = st->time_base;
        // Subtitle canvases are at most 4096 pixels a side: a stream that
        // declares larger regions or objects is refused by the decoder
        // instead of making it allocate what the stream asks for.
        s->dec_->max_pixels = kMaxDecoderPixels;
        if (avcodec_open2(s->dec_, codec, nullptr) < 0)
            return nullptr;
        s->dvb_ = st->codecpar->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
        s->dvd_ = st->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE;
    }

    for (unsigned i = 0; i < s->fmt_->nb_streams; ++i) {
        const AVStream* v = s->fmt_->streams[i];
        if (v->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (v->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        s->videoW_ = v->codecpar->width;
        s->videoH_ = v->codecpar->height;
        if (v->start_time != AV_NOPTS_VALUE)
            s->offsetUs_ = av_rescale_q(v->start_time, v->time_base, kMicroseconds);
        else if (s->fmt_->start_time != AV_NOPTS_VALUE)
            s->offsetUs_ = s->fmt_->start_time;
        break;
    }
    s->discardOthers();
    return s;
}

bool SubtitleStream::openFile()
{
    if (fmt_)
        avformat_close_input(&fmt_);
    std::string why;
    if (!isReadableMediaFile(path_, &why)) {
        noteError(why);
        return false;
    }
    int opened;
    do { // the demuxer's own open is not retried when a signal interrupts it
        opened = avformat_open_input(&fmt_, path_.c_str(), nullptr, nullptr);
    } while (opened == AVERROR(EINTR));
    if (opened < 0) {
        fmt_ = nullptr;
        noteError("cannot open " + path_ + " as media: " + ffmpegError(opened));
        return false;
    }
    const char* name = fmt_->iformat->name;
    reopenToRewind_ = !std::strcmp(name, "sup") || !std::strcmp(name, "vobsub");
    return true;
}

void SubtitleStream::discardOthers()
{
    // Only the subtitle stream is read; the demuxers skip the others' data.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != index_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
}

SubtitleStream::~SubtitleStream()
{
    close();
}

void SubtitleStream::close()
{
    avcodec_free_context(&dec_);
    if (fmt_)
        avformat_close_input(&fmt_);
    held_.clear();
}

int64_t SubtitleStream::toSourceUs(int64_t ts) const
{
    return av_rescale_q(ts, fmt_->streams[index_]->time_base, kMicroseconds) - offsetUs_;
}

bool SubtitleStream::rewind()
{
    if (atStart_)
        return true;
    // A raw .sup has no index to seek by, and the VobSub demuxer refuses
    // time seeks on the whole file: these small subtitle-only files are read
    // again from the start. Any other file whose demuxer cannot go back to
    // its start (a Matroska file without cues) is opened again too.
    if (!reopenToRewind_
        && av_seek_frame(fmt_, -1, fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0, AVSEEK_FLAG_BACKWARD)
            >= 0)
        return true;
    if (!openFile())
        return false;
    discardOthers();
    atStart_ = true;
    return true;
}

bool SubtitleStream::seekBefore(int64_t startUs)
{
    const int64_t targetUs = startUs - kSeekPrerollUs;
    bool ok;
    if (targetUs <= 0 || reopenToRewind_) {
        ok = rewind();
    } else {
        const int64_t fileTs = targetUs + offsetUs_;
        ok = avformat_seek_file(fmt_, -1, INT64_MIN, fileTs, fileTs, 0) >= 0 || rewind();
    }
    if (dec_)
        avcodec_flush_buffers(dec_);
    return ok;
}

// The end a packet's duration gives, when it has a usable one (a Matroska
// block without duration reports INT64_MAX).
std::optional<int64_t> SubtitleStream::packetEndUs(const AVPacket* pkt, int64_t pktTs) const
{
    if (pkt->duration <= 0 || pktTs == AV_NOPTS_VALUE)
        return std::nullopt;
    const int64_t lengthUs = av_rescale_q(pkt->duration, fmt_->streams[index_]->time_base, kMicroseconds);
    if (lengthUs <= 0 || lengthUs > kLongestOwnLengthUs)
        return std::nullopt;
    return toSourceUs(pktTs) + lengthUs;
}

// Turns one packet of the stream into an event; false when it gives none.
bool SubtitleStream::readEvent(AVPacket* pkt, Event* event, bool borrow)
{
    const int64_t pktTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (textType_) {
        if (pktTs == AV_NOPTS_VALUE)
            return false;
        event->clear = false;
        event->sub.type = textType_;
        event->sub.beginUs = toSourceUs(pktTs);
        if (const auto end = packetEndUs(pkt, pktTs))
            event->ownEndUs = end;
        return true;
    }

    AVSubtitle& sub = event->decoded;
    sub = AVSubtitle{};
    event->holdsDecoded = true; // freed by the event's reset, or below
    int got = 0;
    if (avcodec_decode_subtitle2(dec_, &sub, &got, pkt) < 0 || !got) {
        event->releaseDecoded();
        event->sub.rects.clear();
        return false;
    }
    int64_t baseUs;
    if (sub.pts != AV_NOPTS_VALUE)
        baseUs = sub.pts - offsetUs_;
    else if (pktTs != AV_NOPTS_VALUE)
        baseUs = toSourceUs(pktTs);
    else {
        event->releaseDecoded();
        event->sub.rects.clear();
        return false;
    }
    event->sub.beginUs = baseUs + static_cast<int64_t>(sub.start_display_time) * 1000;
    // PGS reports no end as UINT32_MAX; a DVD subtitle without a stop time
    // reports the longest its 16-bit ticks of 1024/90 ms can say.
    const bool untilReplaced = sub.end_display_time == UINT32_MAX
        || (dvd_ && sub.end_display_time >= kDvdUntilReplacedMs);
    if (!untilReplaced && sub.end_display_time > sub.start_display_time)
        event->ownEndUs = baseUs + static_cast<int64_t>(sub.end_display_time) * 1000;
    if (const auto pktEnd = packetEndUs(pkt, pktTs))
        event->ownEndUs = event->ownEndUs ? std::min(*event->ownEndUs, *pktEnd) : *pktEnd;

    size_t held = 0; // rectangles of event->sub filled, in place
    if (sub.num_rects > 0 && sub.rects) {
        event->clear = false;
        const AVSubtitleRect* first = sub.rects[0];
        switch (first->type) {
        case SUBTITLE_BITMAP:
            event->sub.type = FFAV_RECT_BITMAP;
            break;
        case SUBTITLE_TEXT:
            event->sub.type = FFAV_RECT_TEXT;
            break;
        case SUBTITLE_ASS:
            event->sub.type = FFAV_RECT_ASS;
            break;
        default:
            event->sub.type = FFAV_RECT_NONE;
            break;
        }
        if (event->sub.type == FFAV_RECT_BITMAP) {
            std::vector<HeldRect>& rects = event->sub.rects;
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                if (!sub.rects[i] || sub.rects[i]->type != SUBTITLE_BITMAP)
                    continue;
                if (held == rects.size())
                    rects.emplace_back();
                if (holdBitmapRect(*sub.rects[i], &rects[held], borrow))
                    ++held;
            }
            // Nothing drawable left: the event only clears the screen.
            if (held == 0)
                event->clear = true;
        }
        event->sub.canvasW = dec_->width;
        event->sub.canvasH = dec_->height;
        if ((event->sub.canvasW <= 0 || event->sub.canvasH <= 0) && dvb_) {
            // A DVB page without a display definition is laid out on 720x576.
            event->sub.canvasW = 720;
            event->sub.canvasH = 576;
        }
    }
    event->sub.rects.resize(held);
    if (!borrow || held == 0)
        event->releaseDecoded(); // nothing borrows from it
    return true;
}

int SubtitleStream::decodeRange(int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback, void* user)
{
    held_.clear();
    if (!fmt_ || endUs < startUs)
        return 0;
    if (!seekBefore(startUs))
        return 0;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return 0;
    // The pending subtitle (null when there is none) and the event read
    // after it, in the two slots by turns.
    Event slots[2];
    Event* pending = nullptr;
    int delivered = 0;
    bool stop = false;

    // Ends the pending subtitle at nextUs (the next event's begin, if any;
    // nextClears: that event is a clear), keeps it when it touches the range
    // and hands it to the callback.
    auto finish = [&](std::optional<int64_t> nextUs, bool nextClears) {
        Event& e = *pending;
        pending = nullptr;
        HeldSubtitle& s = e.sub;
        int64_t end;
        if (e.ownEndUs)
            end = *e.ownEndUs;
        else if (nextUs && nextClears)
            end = *nextUs;
        else
            end = s.beginUs + kOpenSubtitleCapUs; // left open
        if (nextUs)
            end = std::min(end, *nextUs);
        // Times before the start of the source are not on its time line.
        if (end <= 0 || end <= s.beginUs)
            return;
        s.beginUs = std::max<int64_t>(s.beginUs, 0);
        s.endUs = end;
        if (s.endUs < startUs || s.beginUs > endUs)
            return;
        if (!callback) {
            held_.push_back(std::move(s));
            return;
        }
        // A pass hands each subtitle over as it is complete and keeps only
        // the first (what a type query asks for): a two-hour pass does not
        // pile up. Its pixels were painted when it became the pending one.
        FFAVSubtitle* record = record_.withTimes(s);
        if (held_.empty())
            held_.push_back(s); // coded when it was painted
        if (callback(record, delivered++, user) == 0)
            stop = true;
    };

    // The next pending subtitle. A pass paints it now, after the one before
    // it was handed over, and frees its decoded subtitle before the next
    // packet is decoded, as FFmpeg's own readers do: the decoder's buffers
    // are freed and taken again in turn instead of two at a time, which
    // keeps the heap from being trimmed and grown again around them.
    auto hold = [&](Event& e) {
        pending = &e;
        if (!callback)
            return;
        record_.paint(e.sub, videoW_, videoH_);
        if (held_.empty())
            keepOwnCopy(&e.sub); // it may be the first handed over, which is kept
        e.releaseDecoded();
    };

    atStart_ = false;
    int read = 0;
    while (!stop && (read = av_read_frame(fmt_, pkt)) >= 0) {
        if (pkt->stream_index != index_) {
            // A stream the demuxer found only now.
            if (pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(fmt_->nb_streams))
                fmt_->streams[pkt->stream_index]->discard = AVDISCARD_ALL;
            av_packet_unref(pkt);
            continue;
        }
        Event& event = pending == &slots[0] ? slots[1] : slots[0];
        event.reset();
        const bool got = readEvent(pkt, &event, callback != nullptr);
        av_packet_unref(pkt);
        if (!got)
            continue;
        if (pending) {
            // Events come in time order; one that begins earlier than the
            // pending subtitle does not end it.
            if (event.sub.beginUs >= pending->sub.beginUs)
                finish(event.sub.beginUs, event.clear);
            else
                finish(std::nullopt, false);
        }
        if (stop)
            break;
        if (event.sub.beginUs > endUs)
            break;
        if (!event.clear)
            hold(event);
    }
    // The end of the stream, or a failed read (told apart: the demuxer may
    // report a read error as the end, the file's reader keeps it). Damaged
    // data ends the stream as before.
    const int ioError = fmt_->pb && fmt_->pb->error < 0 && fmt_->pb->error != AVERROR_EOF ? fmt_->pb->error
        : read < 0 && read != AVERROR_EOF && read > -4096 && read != AVERROR(EAGAIN)      ? read
                                                                                          : 0;
    if (ioError) {
        noteError("reading " + path_ + " failed: " + ffmpegError(ioError));
        if (fmt_->pb)
            fmt_->pb->error = 0; // a later range reads again
    }
    if (pending && !stop && !ioError)
        finish(std::nullopt, false);
    av_packet_free(&pkt);
    return callback ? delivered : static_cast<int>(held_.size());
}

FFAVSubtitle* SubtitleStream::decoded(int index)
{
    if (index < 0 || index >= static_cast<int>(held_.size()))
        return nullptr;
    return record_.build(held_[static_cast<size_t>(index)], videoW_, videoH_);
}

} // namespace convert
