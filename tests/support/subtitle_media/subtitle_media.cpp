// The generator behind subtitle_media.h. Video: MPEG-2 frames of a grey ramp.
// DVD and DVB subtitles: 8-bit rectangles through avcodec_encode_subtitle
// (DVB gets a clearing page at each end, as FFmpeg's own tools do). PGS:
// display sets built here segment by segment (composition, window, palette,
// object, end), a clearing display set at each end.
#include "subtitle_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace submedia {

namespace {

// Turns a media plan into a finished file: boxes are painted as palette images, encoded into timed
// packets in memory, then merged by time with the video and text packets and handed to one FFmpeg
// muxer. writeMedia drives a single-use Writer, whose run method opens the streams and encoders,
// writes the header, merges the packets and writes the trailer, in that order. Plan times are in
// milliseconds and are converted to a stream's time base only when a packet is written. The
// Writer's FFmpeg pointers are shared by its methods, and the first error ends the run with a text
// for the caller.
constexpr AVRational kMs = {1, 1000};

// Pixels are row by row with no padding, so a row starts at y * w. paintBox fills in the three
// palette entries; pgsShow later rewrites the pixels to the indexes of a shared palette.
struct Indexed {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;   // index per pixel
    std::vector<uint32_t> palette; // [0] transparent, [1] fill, [2] inner
};

// Starts with every pixel at index 1 and then overwrites the centred half-size area with index 2,
// so index 0 is in the palette but not in the picture. Halves round down: a box 10 wide gets iw =
// 5 and ix = 2, so the inner box covers columns 2 to 6. A box 1 pixel wide or high has no inner
// part.
Indexed paintBox(const Box& b)
{
    Indexed im;
    im.w = b.w;
    im.h = b.h;
    im.palette = {0x00000000u, b.fill, b.inner};
    im.pixels.assign(static_cast<size_t>(b.w) * b.h, 1);
    const int iw = b.w / 2, ih = b.h / 2;
    const int ix = (b.w - iw) / 2, iy = (b.h - ih) / 2;
    for (int y = iy; y < iy + ih; ++y)
        for (int x = ix; x < ix + iw; ++x)
            im.pixels[static_cast<size_t>(y) * b.w + x] = 2;
    return im;
}

std::string ffError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Big-endian, as PGS stores its numbers: 720 (0x02D0) becomes 02 D0. Only the low 16 bits are
// kept.
void put16(std::vector<uint8_t>& v, int x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// Layout is type, 16-bit body length, body, so a body has to stay below 65536 bytes. The "PG" mark
// and the timestamps that precede a segment in a .sup file are left to FFmpeg's muxer.
void segment(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& body)
{
    out.push_back(type);
    put16(out, static_cast<int>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// PGS run-length coding of one object.
std::vector<uint8_t> pgsRle(const Indexed& im)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < im.h; ++y) {
        // Runs do not cross lines: each line is coded on its own and closed by its own end mark.
        const uint8_t* line = &im.pixels[static_cast<size_t>(y) * im.w];
        int x = 0;
        while (x < im.w) {
            const uint8_t c = line[x];
            int n = 1;
            // 16383 (0x3fff) is the longest run that the 14-bit count below can hold; a longer one
            // is split into several.
            while (x + n < im.w && line[x + n] == c && n < 16383)
                ++n;
            // One or two coloured pixels are cheaper as plain bytes. Index 0 cannot be written
            // that way, because a 0 byte introduces an escape, so even a single transparent pixel
            // becomes 00 01.
            if (c != 0 && n <= 2) {
                for (int i = 0; i < n; ++i)
                    out.push_back(c);
            } else {
                // Escape form: 0, then flags and count, then the colour unless it is 0. Bit 0x80
                // says a colour follows and 0x40 says the count has 14 bits. A run of 300 pixels
                // of index 1 (300 = 0x012C) becomes 00 C1 2C 01; five transparent pixels become 00
                // 05.
                out.push_back(0);
                const int flag = c ? 0x80 : 0;
                if (n < 64) {
                    out.push_back(static_cast<uint8_t>(flag | n));
                } else {
                    out.push_back(static_cast<uint8_t>(flag | 0x40 | (n >> 8)));
                    out.push_back(static_cast<uint8_t>(n));
                }
                if (c)
                    out.push_back(c);
            }
            x += n;
        }
        // 00 00 ends the line. It cannot be mistaken for a run, since n is at least 1 and the byte
        // after an escape is therefore never 0.
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// Converts to limited-range YCbCr, ignoring alpha: luma runs from 16 to 235 and chroma from 16 to
// 240 around 128. White gives 235, 128, 128 with either matrix; pure red with the BT.601 weights
// gives Y 81 and Cr 240.
void rgbToYcc(uint32_t argb, bool bt709, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    const double r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double yy = kr * r + kg * g + kb * b;
    // Rounds to the nearest integer as well as limiting to 0..255.
    const auto clamp = [](double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); };
    *y = clamp(16.0 + yy * 219.0 / 255.0);
    *cb = clamp(128.0 + (b - yy) / (2.0 * (1.0 - kb)) * 224.0 / 255.0);
    *cr = clamp(128.0 + (r - yy) / (2.0 * (1.0 - kr)) * 224.0 / 255.0);
}

// One PGS display set showing the cue's boxes; composition number n.
std::vector<uint8_t> pgsShow(const Cue& cue, int canvasW, int canvasH, int n)
{
    // Canvases taller than 576 lines count as HD and get the BT.709 matrix, the others BT.601.
    const bool bt709 = canvasH > 576;
    std::vector<Indexed> objects;
    // A PGS composition shows at most two objects, so boxes after the second are left out.
    for (size_t i = 0; i < cue.boxes.size() && i < 2; ++i)
        objects.push_back(paintBox(cue.boxes[i]));

    std::vector<uint8_t> out, b;
    put16(b, canvasW);
    put16(b, canvasH);
    // The frame rate byte, which sits between the canvas size and the composition number.
    b.push_back(0x10);
    put16(b, n);
    b.push_back(0x80); // epoch start
    b.push_back(0);    // no palette update
    b.push_back(0);    // palette id
    b.push_back(static_cast<uint8_t>(objects.size()));
    // Object i is shown in window i at the box's own corner. The same index is the id in the
    // composition, window and object segments, so the three loops must keep the same order.
    for (size_t i = 0; i < objects.size(); ++i) {
        put16(b, static_cast<int>(i));
        b.push_back(static_cast<uint8_t>(i)); // window id
        // Object flags: neither cropped nor forced.
        b.push_back(0);
        put16(b, cue.boxes[i].x);
        put16(b, cue.boxes[i].y);
    }
    segment(out, 0x16, b);

    b.clear();
    b.push_back(static_cast<uint8_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        b.push_back(static_cast<uint8_t>(i));
        put16(b, cue.boxes[i].x);
        put16(b, cue.boxes[i].y);
        put16(b, cue.boxes[i].w);
        put16(b, cue.boxes[i].h);
    }
    segment(out, 0x17, b);

    // One palette for the display set: entry 0 transparent, then the
    // colours of each object.
    b.clear();
    // Palette id 0, the one the composition names, followed by its version.
    b.push_back(0);
    b.push_back(0);
    std::map<uint32_t, uint8_t> entries;
    // Returns the palette index of a colour and, on first sight, appends its entry to the segment
    // body b. Indexes count up from 1, as 0 is the transparent entry. Two boxes that are both
    // white with a black centre share entries 1 and 2; two boxes with four different colours use 1
    // to 4.
    auto entry = [&](uint32_t argb) {
        auto it = entries.find(argb);
        if (it != entries.end())
            return it->second;
        const uint8_t id = static_cast<uint8_t>(entries.size() + 1);
        entries[argb] = id;
        uint8_t y, cb, cr;
        rgbToYcc(argb, bt709, &y, &cb, &cr);
        b.push_back(id);
        b.push_back(y);
        // Cr comes before Cb in a PGS palette entry.
        b.push_back(cr);
        b.push_back(cb);
        b.push_back(static_cast<uint8_t>(argb >> 24));
        return id;
    };
    // Entry 0: index, Y, Cr, Cb and an alpha of 0.
    b.push_back(0);
    b.push_back(16);
    b.push_back(128);
    b.push_back(128);
    b.push_back(0);
    for (Indexed& o : objects) {
        // This has to come before pgsRle, which codes the final indexes. Each pixel is mapped in
        // one step from its old value: with two passes, a pixel turned from 1 into a fill index of
        // 2 would be taken for an inner pixel and changed again.
        const uint8_t f = entry(o.palette[1]), in = entry(o.palette[2]);
        for (uint8_t& p : o.pixels)
            p = p == 1 ? f : p == 2 ? in : 0;
    }
    segment(out, 0x14, b);

    for (size_t i = 0; i < objects.size(); ++i) {
        const std::vector<uint8_t> rle = pgsRle(objects[i]);
        b.clear();
        put16(b, static_cast<int>(i));
        b.push_back(0);    // version
        b.push_back(0xc0); // first and last fragment
        // The 24-bit data length also counts the four bytes of width and height that follow it.
        const size_t len = rle.size() + 4;
        b.push_back(static_cast<uint8_t>(len >> 16));
        b.push_back(static_cast<uint8_t>(len >> 8));
        b.push_back(static_cast<uint8_t>(len));
        put16(b, objects[i].w);
        put16(b, objects[i].h);
        b.insert(b.end(), rle.begin(), rle.end());
        segment(out, 0x15, b);
    }
    // The end segment has no body: 80 00 00.
    segment(out, 0x80, {});
    return out;
}

// The display set that clears what the previous one showed.
std::vector<uint8_t> pgsClear(const Cue& cue, int canvasW, int canvasH, int n)
{
    std::vector<uint8_t> out, b;
    put16(b, canvasW);
    put16(b, canvasH);
    b.push_back(0x10);
    put16(b, n);
    b.push_back(0x00);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    segment(out, 0x16, b);
    b.clear();
    // The same limit of two as in pgsShow, so only windows that were defined there are repeated.
    const size_t windows = std::min<size_t>(cue.boxes.size(), 2);
    b.push_back(static_cast<uint8_t>(windows));
    for (size_t i = 0; i < windows; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        put16(b, cue.boxes[i].x);
        put16(b, cue.boxes[i].y);
        put16(b, cue.boxes[i].w);
        put16(b, cue.boxes[i].h);
    }
    segment(out, 0x17, b);
    segment(out, 0x80, {});
    return out;
}

// One encoded subtitle or text event before it reaches the muxer. A durationMs of 0 means that no
// duration is stated.
struct Packet {
    int64_t ms;
    int64_t durationMs;
    std::vector<uint8_t> data;
};

// Good for one run: run fills the raw FFmpeg pointers without releasing earlier ones. The
// destructor releases what was opened, also after a run that stopped halfway, except the picture,
// which freeFrame handles.
class Writer {
public:
    ~Writer()
    {
        for (AVPacket* p : gopCache_)
            av_packet_free(&p);
        avcodec_free_context(&venc_);
        avcodec_free_context(&senc_);
        // The output is closed before the context goes, since avformat_free_context does not close
        // pb. The AVFMT_NOFILE test mirrors the one at avio_open. The streams belong to fmt_ and
        // go with it.
        if (fmt_) {
            if (fmt_->pb && !(fmt_->oformat->flags & AVFMT_NOFILE))
                avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
        }
    }

    // Returns false at the first failure, with the reason in error. The stream indexes reach the
    // caller only after the trailer has been written.
    bool run(const std::string& path, const MediaPlan& plan, MediaStreams* streams, std::string* error)
    {
        plan_ = plan;
        // The muxers' complaints about buffer sizes say nothing about the
        // file's use here.
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_FATAL);
        // One missing dimension replaces both: a canvas of 1920x0 with 720x576 video becomes
        // 720x576. The result is stored in plan_, so later code must read the canvas there and not
        // in plan.
        if (plan_.canvasW <= 0 || plan_.canvasH <= 0) {
            plan_.canvasW = plan_.videoW;
            plan_.canvasH = plan_.videoH;
        }
        const bool sup = plan.container == Container::Sup;
        // MediaPlan has video on by default, so a .sup plan has to switch it off explicitly.
        if (sup && (plan.codec != Codec::Pgs || plan.video))
            return fail(error, "a .sup file holds one PGS stream and nothing else");
        // FFmpeg's MPEG-TS muxer does not tag DVD subtitles: a reader sees
        // an unknown data stream.
        if (plan.codec == Codec::Dvd && (plan.container == Container::MpegTs || plan.container == Container::M2ts))
            return fail(error, "DVD subtitles go in Matroska or VOB, not in MPEG-TS");
        const char* format = nullptr;
        switch (plan.container) {
        case Container::Matroska:
            format = "matroska";
            break;
        case Container::Vob:
            format = "vob";
            break;
        case Container::MpegTs:
        case Container::M2ts:
            format = "mpegts";
            break;
        case Container::Sup:
            format = "sup";
            break;
        }
        int err = avformat_alloc_output_context2(&fmt_, nullptr, format, path.c_str());
        if (err < 0)
            return fail(error, "output format: " + ffError(err));
        // A private option of the MPEG-TS muxer, so it is set on priv_data, and before the header
        // is written.
        if (plan.container == Container::M2ts)
            av_opt_set_int(fmt_->priv_data, "mpegts_m2ts_mode", 1, 0);

        MediaStreams idx;
        // The order of creation fixes the stream indexes: video 0, bitmaps 1, text 2, or bitmaps 0
        // and text 1 without video.
        if (plan.video && !openVideo(error))
            return false;
        if (vst_)
            idx.video = vst_->index;
        if (!openSubtitles(error))
            return false;
        idx.bitmap = sst_->index;
        if (!plan.textCues.empty()) {
            if (plan.container != Container::Matroska)
                return fail(error, "text cues only in Matroska");
            // SubRip needs no encoder: the cue's text bytes are the packet.
            tst_ = avformat_new_stream(fmt_, nullptr);
            tst_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
            tst_->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
            tst_->time_base = kMs;
            idx.text = tst_->index;
        }
        if (!(fmt_->oformat->flags & AVFMT_NOFILE) && (err = avio_open(&fmt_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
            return fail(error, "open " + path + ": " + ffError(err));
        // All streams have to exist by now. The muxer may also replace their time bases here,
        // which is why packets are rescaled with st->time_base when they are written.
        if ((err = avformat_write_header(fmt_, nullptr)) < 0)
            return fail(error, "header: " + ffError(err));

        std::vector<Packet> subs;
        if (!encodeSubtitles(&subs, error))
            return false;
        // An end before the start gives a negative length here, which writeSubPacket turns into 0.
        std::vector<Packet> texts;
        for (const TextCue& c : plan.textCues)
            texts.push_back({c.startMs, c.endMs - c.startMs, std::vector<uint8_t>(c.text.begin(), c.text.end())});

        // Interleave by time: video frames, subtitle packets, text packets.
        size_t si = 0, ti = 0;
        int64_t frame = 0;
        // Rounded down to whole frames: 4000 ms at 25/1 gives 100 frames, at 30000/1001 it gives
        // 119.
        const int64_t frames = vst_ ? plan.durationMs * plan.fpsNum / (1000LL * plan.fpsDen) : 0;
        while (true) {
            // INT64_MAX marks a source that has run out, and the loop ends when all three have.
            // Only the head of each list is compared and nothing is sorted, so the plan's cues
            // have to be in time order.
            const int64_t vms = frame < frames ? frame * 1000 * plan.fpsDen / plan.fpsNum : INT64_MAX;
            const int64_t sms = si < subs.size() ? subs[si].ms : INT64_MAX;
            const int64_t tms = ti < texts.size() ? texts[ti].ms : INT64_MAX;
            if (vms == INT64_MAX && sms == INT64_MAX && tms == INT64_MAX)
                break;
            // At equal times video goes first, then the bitmap, then the text.
            if (vms <= sms && vms <= tms) {
                if (!writeFrame(frame++, error))
                    return false;
            } else if (sms <= tms) {
                if (!writeSubPacket(sst_, subs[si++], error))
                    return false;
            } else {
                if (!writeSubPacket(tst_, texts[ti++], error))
                    return false;
            }
        }
        // Frames the encoder may still hold must be out before the trailer.
        if (vst_ && !writeFrame(-1, error))
            return false;
        if ((err = av_write_trailer(fmt_)) < 0)
            return fail(error, "trailer: " + ffError(err));
        if (streams)
            *streams = idx;
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement; error may be null.
    static bool fail(std::string* error, const std::string& why)
    {
        if (error)
            *error = why;
        return false;
    }

    bool openVideo(std::string* error)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        if (!codec)
            return fail(error, "no MPEG-2 video encoder");
        venc_ = avcodec_alloc_context3(codec);
        venc_->width = plan_.videoW;
        venc_->height = plan_.videoH;
        // One tick is one frame, so a frame's number serves directly as its pts.
        venc_->time_base = AVRational{plan_.fpsDen, plan_.fpsNum};
        venc_->framerate = AVRational{plan_.fpsNum, plan_.fpsDen};
        venc_->pix_fmt = AV_PIX_FMT_YUV420P;
        // Also the length of the cycle in gopCache_. Without B-frames packets come out in frame
        // order with pts equal to dts, which writeFrame relies on when it repeats them.
        venc_->gop_size = 12;
        venc_->max_b_frames = 0;
        venc_->bit_rate = 400000;
        // Matroska, for one, wants the sequence header in the stream parameters and not in the
        // packets. The flag only works if set before avcodec_open2, and the parameters are copied
        // after it to include that header.
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER)
            venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(venc_, codec, nullptr);
        if (err < 0)
            return fail(error, "video encoder: " + ffError(err));
        vst_ = avformat_new_stream(fmt_, nullptr);
        avcodec_parameters_from_context(vst_->codecpar, venc_);
        vst_->time_base = venc_->time_base;
        // One picture serves for all frames. Format and size must be set before
        // av_frame_get_buffer, which derives the planes from them. The ramp goes from 40 at the
        // left edge to 200 at the right; std::max avoids a division by zero for a video 1 pixel
        // wide.
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = plan_.videoW;
        frame_->height = plan_.videoH;
        if (av_frame_get_buffer(frame_, 0) < 0)
            return fail(error, "frame buffer");
        // A grey ramp from left to right, neutral chroma.
        for (int y = 0; y < plan_.videoH; ++y)
            for (int x = 0; x < plan_.videoW; ++x)
                frame_->data[0][y * frame_->linesize[0] + x] = static_cast<uint8_t>(
                    40 + 160 * x / std::max(1, plan_.videoW - 1));
        // The chroma planes of 4:2:0 have half the width and half the height.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < plan_.videoH / 2; ++y)
                std::memset(frame_->data[p] + y * frame_->linesize[p], 128, static_cast<size_t>(plan_.videoW / 2));
        return true;
    }

    bool openSubtitles(std::string* error)
    {
        sst_ = avformat_new_stream(fmt_, nullptr);
        sst_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        // PGS uses no encoder, so senc_ stays null and the canvas size goes straight into the
        // stream parameters.
        if (plan_.codec == Codec::Pgs) {
            sst_->codecpar->codec_id = AV_CODEC_ID_HDMV_PGS_SUBTITLE;
            sst_->codecpar->width = plan_.canvasW;
            sst_->codecpar->height = plan_.canvasH;
            sst_->time_base = AVRational{1, 90000};
            return true;
        }
        const AVCodecID id = plan_.codec == Codec::Dvd ? AV_CODEC_ID_DVD_SUBTITLE : AV_CODEC_ID_DVB_SUBTITLE;
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec)
            return fail(error, "no subtitle encoder");
        senc_ = avcodec_alloc_context3(codec);
        senc_->width = plan_.canvasW;
        senc_->height = plan_.canvasH;
        senc_->time_base = kMs;
        int err = avcodec_open2(senc_, codec, nullptr);
        if (err < 0)
            return fail(error, "subtitle encoder: " + ffError(err));
        // Copied after opening, because the encoder may fill in extradata while it opens.
        avcodec_parameters_from_context(sst_->codecpar, senc_);
        sst_->time_base = AVRational{1, 90000};
        return true;
    }

    // Encodes one subtitle event into out->data. A null cue gives an event without rectangles, the
    // DVB page that clears the screen. out->ms has to be set beforehand, as the timestamp is taken
    // from it.
    bool encodeOne(const Cue* cue, int64_t durationMs, Packet* out, std::string* error)
    {
        std::vector<Indexed> images;
        std::vector<AVSubtitleRect> rects;
        std::vector<AVSubtitleRect*> rectPtrs;
        if (cue) {
            for (const Box& b : cue->boxes)
                images.push_back(paintBox(b));
            // Sized once before any address is taken, so the pointers in rectPtrs stay valid. The
            // rectangles borrow their pixels and palettes from images; the local vectors own
            // everything, so avsubtitle_free must not be called on sub.
            rects.resize(images.size());
            for (size_t i = 0; i < images.size(); ++i) {
                AVSubtitleRect& r = rects[i];
                std::memset(&r, 0, sizeof r);
                r.x = cue->boxes[i].x;
                r.y = cue->boxes[i].y;
                r.w = images[i].w;
                r.h = images[i].h;
                r.type = SUBTITLE_BITMAP;
                r.nb_colors = 4;
                // paintBox gives three colours; a fourth, transparent one is added so that the
                // nb_colors entries announced above really exist.
                images[i].palette.resize(4, 0);
                r.data[0] = images[i].pixels.data();
                r.linesize[0] = images[i].w;
                r.data[1] = reinterpret_cast<uint8_t*>(images[i].palette.data());
                rectPtrs.push_back(&r);
            }
        }
        AVSubtitle sub;
        std::memset(&sub, 0, sizeof sub);
        sub.start_display_time = 0;
        // Display times are milliseconds relative to pts, while pts itself is in microseconds: a
        // cue at 1500 ms gets 1500000.
        sub.end_display_time = static_cast<uint32_t>(durationMs);
        sub.num_rects = static_cast<unsigned>(rectPtrs.size());
        sub.rects = rectPtrs.empty() ? nullptr : rectPtrs.data();
        sub.pts = out->ms * 1000;
        std::vector<uint8_t> buf(1 << 20);
        const int n = avcodec_encode_subtitle(senc_, buf.data(), static_cast<int>(buf.size()), &sub);
        if (n < 0)
            return fail(error, "subtitle encoding: " + ffError(n));
        // Copied out at its size: the 1 MB scratch buffer is not kept for
        // every packet of a long plan.
        out->data.assign(buf.begin(), buf.begin() + n);
        return true;
    }

    // Produces the packets in cue order. PGS and DVB need a second packet to take the picture
    // away; a DVD subtitle carries its display length itself. A cue that ends at or before its
    // start is given a length of 1 ms.
    bool encodeSubtitles(std::vector<Packet>* out, std::string* error)
    {
        int n = 0;
        for (const Cue& c : plan_.cues) {
            const int64_t length = std::max<int64_t>(c.endMs - c.startMs, 1);
            if (plan_.codec == Codec::Pgs) {
                // n counts display sets, not cues: two closed cues use 0 to 3. A cue left open has
                // no clearing set and no stated duration, so the next cue follows with the next
                // number.
                out->push_back({c.startMs, c.leaveOpen ? 0 : length, pgsShow(c, plan_.canvasW, plan_.canvasH, n++)});
                if (!c.leaveOpen)
                    out->push_back({c.endMs, 0, pgsClear(c, plan_.canvasW, plan_.canvasH, n++)});
                continue;
            }
            Packet p{c.startMs, length, {}};
            if (!encodeOne(&c, length, &p, error))
                return false;
            out->push_back(std::move(p));
            if (plan_.codec == Codec::Dvb) {
                Packet clear{c.endMs, 0, {}};
                if (!encodeOne(nullptr, 0, &clear, error))
                    return false;
                out->push_back(std::move(clear));
            }
        }
        return true;
    }

    bool writeSubPacket(AVStream* st, const Packet& p, std::string* error)
    {
        AVPacket* pkt = av_packet_alloc();
        if (av_new_packet(pkt, static_cast<int>(p.data.size())) < 0) {
            av_packet_free(&pkt);
            return fail(error, "packet");
        }
        if (!p.data.empty())
            std::memcpy(pkt->data, p.data.data(), p.data.size());
        // For example, 1500 ms is 135000 in a 90 kHz time base.
        pkt->pts = pkt->dts = av_rescale_q(p.ms, kMs, st->time_base);
        pkt->duration = p.durationMs > 0 ? av_rescale_q(p.durationMs, kMs, st->time_base) : 0;
        pkt->stream_index = st->index;
        pkt->flags |= AV_PKT_FLAG_KEY;
        // The call takes over the packet's data even when it fails; only the empty packet
        // structure is left to free.
        const int err = av_interleaved_write_frame(fmt_, pkt);
        av_packet_free(&pkt);
        return err < 0 ? fail(error, "write subtitle: " + ffError(err)) : true;
    }

    // frame < 0: drain the encoder. Every frame is the same picture, so the
    // first group of pictures (no B-frames, so each group stands alone) is encoded once and
    // its packets are written again for every later group: hours of video
    // take a moment.
    bool writeFrame(int64_t frame, std::string* error)
    {
        const int gop = venc_->gop_size;
        // From the second group on, frame 12 reuses packet 0 and frame 30 packet 6. A video of
        // fewer than 12 frames never fills the cache and goes wholly through the encoder,
        // including a real drain at the end.
        if (frame >= gop && static_cast<int>(gopCache_.size()) == gop) {
            AVPacket* pkt = av_packet_clone(gopCache_[static_cast<size_t>(frame % gop)]);
            if (!pkt)
                return fail(error, "packet");
            // The clone shares its data with the cached packet but still has the first group's
            // times, so they are set anew, in frames, before rescaling.
            pkt->pts = pkt->dts = frame;
            pkt->duration = 1;
            av_packet_rescale_ts(pkt, venc_->time_base, vst_->time_base);
            pkt->stream_index = vst_->index;
            const int err = av_interleaved_write_frame(fmt_, pkt);
            av_packet_free(&pkt);
            return err < 0 ? fail(error, "write video: " + ffError(err)) : true;
        }
        if (frame < 0 && static_cast<int>(gopCache_.size()) == gop)
            return true; // the encoder holds nothing (no B-frames)
        if (frame >= 0) {
            // The encoder may still hold a reference to the picture from the previous call; this
            // makes a private copy if so.
            if (av_frame_make_writable(frame_) < 0)
                return fail(error, "frame");
            frame_->pts = frame;
        }
        int err = avcodec_send_frame(venc_, frame >= 0 ? frame_ : nullptr);
        if (err < 0)
            return fail(error, "video encoding: " + ffError(err));
        AVPacket* pkt = av_packet_alloc();
        // One frame may yield no packet or several; the loop ends when the encoder wants more
        // input or is drained.
        while ((err = avcodec_receive_packet(venc_, pkt)) >= 0) {
            // Cloned before the two steps below: rescaling changes the times, and writing leaves
            // pkt empty.
            if (frame >= 0 && static_cast<int>(gopCache_.size()) < gop)
                gopCache_.push_back(av_packet_clone(pkt));
            av_packet_rescale_ts(pkt, venc_->time_base, vst_->time_base);
            pkt->stream_index = vst_->index;
            if ((err = av_interleaved_write_frame(fmt_, pkt)) < 0) {
                av_packet_free(&pkt);
                return fail(error, "write video: " + ffError(err));
            }
        }
        av_packet_free(&pkt);
        return true;
    }

    // A copy of the caller's plan with the canvas size resolved.
    MediaPlan plan_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* venc_ = nullptr;
    AVCodecContext* senc_ = nullptr;
    // The three streams are owned by fmt_; vst_ and tst_ stay null when the plan has no video or
    // no text cues.
    AVStream* vst_ = nullptr;
    AVStream* sst_ = nullptr;
    AVStream* tst_ = nullptr;
    AVFrame* frame_ = nullptr;
    // Owned packets of the first group, with packet i belonging to frame i and times still in the
    // encoder's time base.
    std::vector<AVPacket*> gopCache_;

public:
    // Works after any run, as av_frame_free accepts a null frame.
    void freeFrame() { av_frame_free(&frame_); }
};

} // namespace

// The picture is freed after success and failure alike. The file is closed when w is destroyed on
// return, so it should be read only after this call.
bool writeMedia(const std::string& path, const MediaPlan& plan, MediaStreams* streams, std::string* error)
{
    Writer w;
    const bool ok = w.run(path, plan, streams, error);
    w.freeFrame();
    return ok;
}

const char* codecName(Codec codec)
{
    switch (codec) {
    case Codec::Dvd:
        return "dvd";
    case Codec::Dvb:
        return "dvb";
    case Codec::Pgs:
        return "pgs";
    }
    return "?";
}

// These short names double as file extensions and differ from the format names run gives FFmpeg:
// "mkv" against "matroska", "ts" against "mpegts".
const char* containerName(Container container)
{
    switch (container) {
    case Container::Matroska:
        return "mkv";
    case Container::Vob:
        return "vob";
    case Container::MpegTs:
        return "ts";
    case Container::M2ts:
        return "m2ts";
    case Container::Sup:
        return "sup";
    }
    return "?";
}

std::string containerExtension(Container container)
{
    return std::string(".") + containerName(container);
}

// Widths repeat every seven cues and colours every three, so the same box returns after 21 cues.
// count must not be negative, and lengthMs should not exceed periodMs, or cues overlap.
std::vector<Cue> regularCues(int count, int64_t firstMs, int64_t periodMs, int64_t lengthMs, int canvasW, int canvasH)
{
    std::vector<Cue> cues;
    cues.reserve(static_cast<size_t>(count));
    const uint32_t colours[] = {0xffffffffu, 0xffffff00u, 0xff00ffffu};
    for (int i = 0; i < count; ++i) {
        Cue c;
        c.startMs = firstMs + i * periodMs;
        c.endMs = c.startMs + lengthMs;
        Box b;
        // On a 720x576 canvas the widths go from 432 to 480; the first box is 72 high and sits at
        // x 144, y 456. A canvas 120 wide just holds the widest box (72 + 48).
        b.w = canvasW * 3 / 5 + (i % 7) * 8;
        // The division comes first, then the lowest bit is cleared to make the height even: 1080 /
        // 8 = 135 becomes 134.
        b.h = canvasH / 8 & ~1;
        b.x = (canvasW - b.w) / 2;
        b.y = canvasH - b.h - canvasH / 12;
        b.fill = colours[i % 3];
        b.inner = 0xff000000u;
        c.boxes.push_back(b);
        cues.push_back(c);
    }
    return cues;
}

} // namespace submedia
