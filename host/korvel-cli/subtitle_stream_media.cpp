#include "subtitle_stream_media.h"

#include <QBuffer>
#include <QFileInfo>

#include "utility.h"

#include "subtitle/convert_imports.h"

#include "atomic_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace streamcli {

// The conversion engine reads the media; korvel binds it at the first call,
// so that the commands that never read a media file do not load it.
bool probeMedia(const QString& path, MediaFacts* facts, QString* error)
{
    int32_t width = 0, height = 0;
    int64_t durationUs = 0;
    if (korvel_internal_convertProbeMedia(QFile::encodeName(path).constData(), &width, &height, &durationUs)
        != CONVERT_MEDIA_OK) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    facts->width = width;
    facts->height = height;
    // A file that does not tell its length (a VobSub pair) is taken as a day
    // long, so that a pass without --duration still covers it.
    facts->durationSeconds = durationUs > 0 ? durationUs / 1e6 : 86400.0;
    return true;
}

QImage decodeFrame(const QString& path, double seconds, QString* error)
{
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    const int32_t result =
        korvel_internal_convertDecodeVideoFrame(QFile::encodeName(path).constData(),
                                                static_cast<int64_t>(std::llround(seconds * 1e6)), &pixels,
                                                &width, &height);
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
        *error = QStringLiteral("cannot open %1").arg(path);
        return QImage();
    case CONVERT_MEDIA_NO_VIDEO:
        *error = QStringLiteral("%1 has no video").arg(path);
        return QImage();
    case CONVERT_MEDIA_NO_DECODER:
        *error = QStringLiteral("no decoder for the video of %1").arg(path);
        return QImage();
    default:
        break;
    }
    if (image.isNull())
        *error = QStringLiteral("no video frame at %1 s").arg(seconds);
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

bool streamOpens(StreamTrack& track)
{
    StreamTrackOpt probe;
    probe.setTrackInfo(&track.info);
    return probe.opened();
}

QString streamNotOpenedError(const QString& path, int stream)
{
    return QStringLiteral("stream %1 of %2 cannot be opened as a subtitle stream").arg(stream).arg(path);
}

void placeOnPicture(int pictureW, int pictureH, int imageW, int imageH, double bottomMargin, int* x, int* y)
{
    *x = (pictureW - imageW) / 2;
    *y = static_cast<int>(std::trunc((1.0 - bottomMargin) * pictureH - imageH));
}

bool writePng(const QImage& image, const QString& path, QString* error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = QStringLiteral("cannot write %1: the image cannot be encoded as PNG").arg(path);
        return false;
    }
    std::string why;
    if (!fileout::writeWholeFile(QFile::encodeName(path).toStdString(), bytes.constData(),
                                 static_cast<size_t>(bytes.size()), &why)) {
        *error = QString::fromLocal8Bit(why.c_str());
        return false;
    }
    return true;
}

} // namespace streamcli
