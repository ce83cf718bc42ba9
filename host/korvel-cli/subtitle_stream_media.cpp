#include "subtitle_stream_media.h"

#include <QBuffer>
#include <QFileInfo>

#include "utility.h"

#include "convert_engine.h"

#include "atomic_output.h"
#include "cli.h"
#include "file_name.h"
#include "runtime_library.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace streamcli {

namespace {

const char kEngineFileName[] = "libconvert.so";

// The engine's video entries, bound by the program itself: the conversion
// engine beside the real libkorvel.so (the one the library loads), or, when
// the loader cannot say where that is, in the program's lib folder. Bound at
// the first use, so that commands that never read a media file do not load
// the engine and its decoders.
struct VideoEngine {
    decltype(&::convertProbeMedia) probe = nullptr;
    decltype(&::convertDecodeVideoFrame) decode = nullptr;
    decltype(&::convertLastError) lastError = nullptr; // optional
    // The engine's cause of the last failure, or `fallback`.
    QString cause(const QString& fallback) const
    {
        const char* why = lastError ? lastError() : nullptr;
        return why ? QString::fromUtf8(why) : fallback;
    }
    // Null with an engine older than the stream listing.
    decltype(&::convertListSubtitleStreams) list = nullptr;
    QString error; // why the engine cannot be used
};

const VideoEngine& videoEngine()
{
    static const VideoEngine bound = [] {
        VideoEngine e;
        std::string folder = runtime::folderOf(reinterpret_cast<const void*>(&CTrackInfo::InitTrackInfo));
        if (folder.empty()) {
            folder = runtime::folderOf(reinterpret_cast<const void*>(&videoEngine));
            if (!folder.empty())
                folder += "../lib/";
        }
        std::string why;
        void* module = runtime::openBeside(folder, kEngineFileName, &why, runtime::Binding::Lazy);
        const runtime::Entry entries[] = {
            {"convertProbeMedia", reinterpret_cast<void**>(&e.probe)},
            {"convertDecodeVideoFrame", reinterpret_cast<void**>(&e.decode)},
        };
        if (!module || !runtime::bindAll(module, entries, sizeof entries / sizeof entries[0], &why)) {
            e.error =
                QStringLiteral("the conversion engine could not be loaded: %1").arg(filename::decode(why.c_str()));
        } else {
            e.lastError = reinterpret_cast<decltype(e.lastError)>(dlsym(module, "convertLastError"));
            const runtime::Entry listing[] = {{"convertListSubtitleStreams", reinterpret_cast<void**>(&e.list)}};
            std::string none;
            if (!runtime::bindAll(module, listing, 1, &none))
                e.list = nullptr;
        }
        return e;
    }();
    return bound;
}

} // namespace

bool probeMedia(const QString& path, MediaFacts* facts, QString* error)
{
    const VideoEngine& engine = videoEngine();
    if (!engine.probe) {
        *error = engine.error;
        return false;
    }
    int32_t width = 0, height = 0;
    int64_t durationUs = 0;
    if (engine.probe(filename::encode(path).constData(), &width, &height, &durationUs) != CONVERT_MEDIA_OK) {
        *error = engine.cause(QStringLiteral("cannot open %1").arg(filename::display(path)));
        return false;
    }
    facts->width = width;
    facts->height = height;
    // A file that does not tell its length (a VobSub pair) is taken as a day
    // long, so that a pass without --duration still covers it.
    facts->durationSeconds = durationUs > 0 ? durationUs / 1e6 : 86400.0;
    return true;
}

bool listSubtitleStreams(const QString& path, std::vector<ConvertSubtitleStream>* streams, QString* error)
{
    const VideoEngine& engine = videoEngine();
    if (!engine.probe) {
        *error = engine.error;
        return false;
    }
    if (!engine.list) {
        *error = QStringLiteral("this conversion engine cannot list a file's streams");
        return false;
    }
    const QByteArray name = filename::encode(path);
    int32_t count = 0;
    // Twice when the first guess is short: the list, then the whole list.
    for (int32_t capacity = 16;;) {
        streams->assign(static_cast<size_t>(capacity), ConvertSubtitleStream{});
        if (engine.list(name.constData(), streams->data(), capacity, &count) != CONVERT_MEDIA_OK) {
            streams->clear();
            *error = engine.cause(QStringLiteral("cannot open %1 as media").arg(filename::display(path)));
            return false;
        }
        if (count <= capacity)
            break;
        capacity = count;
    }
    streams->resize(static_cast<size_t>(count));
    return true;
}

QImage decodeFrame(const QString& path, double seconds, QString* error)
{
    const VideoEngine& engine = videoEngine();
    if (!engine.decode) {
        *error = engine.error;
        return QImage();
    }
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    const int32_t result = engine.decode(filename::encode(path).constData(),
                                         static_cast<int64_t>(std::llround(seconds * 1e6)), &pixels, &width, &height);
    QImage image;
    if (result == CONVERT_MEDIA_OK && pixels && width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_ARGB32);
        // QImage pads its rows; the engine's are back to back.
        const size_t row = static_cast<size_t>(width) * sizeof(uint32_t);
        if (!image.isNull() && static_cast<size_t>(image.bytesPerLine()) >= row)
            for (int y = 0; y < height; ++y)
                std::memcpy(image.scanLine(y), pixels + static_cast<size_t>(y) * static_cast<size_t>(width), row);
        else
            image = QImage();
    }
    std::free(pixels);
    switch (result) {
    case CONVERT_MEDIA_OK:
        break;
    case CONVERT_MEDIA_CANNOT_OPEN:
        *error = engine.cause(QStringLiteral("cannot open %1").arg(filename::display(path)));
        return QImage();
    case CONVERT_MEDIA_NO_VIDEO:
        *error = QStringLiteral("%1 has no video").arg(filename::display(path));
        return QImage();
    case CONVERT_MEDIA_NO_DECODER:
        *error = QStringLiteral("no decoder for the video of %1").arg(filename::display(path));
        return QImage();
    default:
        break;
    }
    if (image.isNull())
        *error = engine.cause(QStringLiteral("no video frame at %1 s").arg(seconds));
    return image;
}

std::unique_ptr<StreamTrack> makeTrack(const QString& path, int stream, const MediaFacts& facts, double startSeconds,
                                       double durationSeconds, double delaySeconds, int outW, int outH, QString* error)
{
    auto t = std::make_unique<StreamTrack>();
    // The name's bytes (a name need not be UTF-8), made absolute.
    const QByteArray utf8 = filename::encode(filename::absolute(path));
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

LogFilter::LogFilter()
{
    cli::setLogListener(&LogFilter::listen, this);
}

LogFilter::~LogFilter()
{
    cli::setLogListener(nullptr, nullptr);
}

void LogFilter::listen(int level, const char* line, void* user)
{
    LogFilter* self = static_cast<LogFilter*>(user);
    if (level >= 2) {
        // What the library reports of a stream it could not open.
        static const char kOpenFailed[] = "open file: ";
        // What it reports of an engine it could not load ("... is missing:
        // why") or not bind ("... FILE cannot be used: why").
        static const char kEngineMissing[] = "the conversion engine is missing: ";
        static const char kEngine[] = "the conversion engine ";
        // The engine's causes of a stream that did not open and of a
        // decode that ended on a read error.
        static const char kOpenCause[] = "The subtitle stream cannot be opened: ";
        static const char kReadError[] = "The subtitle stream ended on a read error: ";
        if (std::strncmp(line, kOpenFailed, sizeof kOpenFailed - 1) == 0)
            ++self->refusedOpens_;
        else if (std::strncmp(line, kOpenCause, sizeof kOpenCause - 1) == 0)
            self->openProblem_ = QString::fromUtf8(line + sizeof kOpenCause - 1);
        else if (std::strncmp(line, kReadError, sizeof kReadError - 1) == 0 && self->readError_.isEmpty())
            self->readError_ = QString::fromUtf8(line + sizeof kReadError - 1);
        else if (std::strncmp(line, kEngineMissing, sizeof kEngineMissing - 1) == 0)
            self->engineProblem_ = QString::fromUtf8(line + sizeof kEngineMissing - 1);
        else if (std::strncmp(line, kEngine, sizeof kEngine - 1) == 0)
            self->engineProblem_ = QString::fromUtf8(line + sizeof kEngine - 1);
    }
}

QString streamNotOpenedError(const QString& path, int stream, const LogFilter& log)
{
    if (!log.engineProblem().isEmpty())
        return QStringLiteral("the conversion engine could not be loaded: %1").arg(log.engineProblem());
    // A file that cannot be read is not said to hold no subtitle stream.
    if (!log.openProblem().isEmpty() && !log.openProblem().contains(QStringLiteral("no subtitle stream"))
        && !log.openProblem().contains(QStringLiteral(" has no stream ")))
        return QStringLiteral("stream %1 of %2 cannot be opened: %3").arg(stream).arg(path, log.openProblem());
    return QStringLiteral("stream %1 of %2 cannot be opened as a subtitle stream")
        .arg(stream)
        .arg(filename::display(path));
}

bool StreamFacade::open(StreamTrack& t, const LogFilter& log)
{
    const int refusedBefore = log.refusedOpens();
    setTrackInfo(&t.info);
    return internalTrack && log.refusedOpens() == refusedBefore;
}

namespace {

// Takes the subtitle of a pass whose pixels are those of the image looked for.
struct Placed {
    const QImage* image = nullptr;
    bool found = false;
    int x = 0, y = 0;

    static int receive(INTERNALSUBINFO* info, int, void* user)
    {
        Placed* p = static_cast<Placed*>(user);
        const std::unique_ptr<QImage> image(info->image);
        if (image && *image == *p->image) {
            p->found = true;
            p->x = info->x;
            p->y = info->y;
            return 0;
        }
        return 1;
    }
};

} // namespace

bool StreamFacade::placementOf(const OutputSubtitle& sub, StreamTrack& t, int* x, int* y)
{
    if (!internalTrack || !sub.image || sub.endTime < sub.startTime)
        return false;
    // A pass over the subtitle's own interval, from a millisecond before it
    // (so that even a subtitle shorter than a millisecond ends after the
    // pass's start), with no delay: the output picture and the margin are
    // the track's, as in a conversion.
    const double start = t.source.startTime, duration = t.source.duration, delay = t.info.subtitleDelay;
    const uint32_t from = sub.startTime > 0 ? sub.startTime - 1 : 0;
    t.source.startTime = (from + 0.5) / 1000.0;
    t.source.duration = (sub.endTime - from) / 1000.0;
    t.info.subtitleDelay = 0.0;
    Placed placed;
    placed.image = sub.image;
    internalTrack->startSubtitleConvert(&Placed::receive, &placed);
    t.source.startTime = start;
    t.source.duration = duration;
    t.info.subtitleDelay = delay;
    *x = placed.x;
    *y = placed.y;
    return placed.found;
}

bool writePng(const QImage& image, const QString& path, QString* error, bool syncLater)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = QStringLiteral("cannot write %1: the image cannot be encoded as PNG").arg(filename::display(path));
        return false;
    }
    fileout::AtomicOutput out;
    out.setSyncOnCommit(!syncLater);
    if (!out.open(filename::encode(path).toStdString())
        || !out.write(bytes.constData(), static_cast<size_t>(bytes.size())) || !out.commit()) {
        *error = filename::decode(out.error().c_str());
        return false;
    }
    // A replaced file's other names keep the old picture: said at level 2.
    if (!out.notice().empty())
        Log(2, "%s", out.notice().c_str());
    return true;
}

} // namespace streamcli
