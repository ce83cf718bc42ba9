// Arbitrary bytes as an external subtitle file: loading, detection, end
// time, lookups forward and backward through the facade (with a delay), a
// conversion of the whole time line and one of a window, and copies.
//
// The first byte picks the extension and the delay, so that every reader
// and both directions of the delay are reached; the rest is the file.
#include "korvel.h"
#include "utility.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void dropLine(int, const char*, void*) {}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (UtilitySetLogSink(dropLine, nullptr), true);
    (void)quiet;
    if (!folder().isValid())
        return 0;

    const uint8_t selector = size > 0 ? data[0] : 0;
    static const char* const names[] = {"in.srt", "in.sub", "in.ssa", "in.ass"};
    const QString path = folder().filePath(QString::fromLatin1(names[selector & 3]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        if (size > 1)
            file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }

    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = path;
    const double delays[] = {0.0, 1.5, -2.25, 1e12};
    track.subtitleDelay = delays[(selector >> 2) & 3];

    SubtitleTrackOpt facade;
    facade.setTrackInfo(&track);
    const int64_t end = static_cast<uint32_t>(facade.retriveEndTime());
    const double span = static_cast<double>(end) / 1000.0 + 2.0;

    // Forward in steps, with a jump back now and then, then far beyond.
    const double step = span / 97.0 > 0.04 ? span / 97.0 : 0.04;
    int n = 0;
    for (double t = -1.0; t <= span && n < 400; t += step, ++n) {
        const OutputSubtitle* out = facade.getOutputSubtitle(t, 720, 576);
        if (out && out->text)
            (void)std::strlen(out->text);
        if (n % 17 == 16)
            facade.getOutputSubtitle(t / 3.0, 720, 576);
    }
    facade.getOutputSubtitle(4294967.296 * 2, 720, 576);
    facade.getOutputSubtitle(0.0, 720, 576);

    SubtitleTrackOpt copy(facade);
    copy.getOutputSubtitle(span / 2.0, 720, 576);

    ExternalSubtitleTrackOpt source;
    if (source.setTrackInfo(&track)) {
        QString out = folder().filePath(QStringLiteral("out.srt"));
        source.ConvertToSrtFile(0, static_cast<unsigned long>(end) + 5000, out);
        source.ConvertToSrtFile(static_cast<unsigned long>(end / 3), static_cast<unsigned long>(end / 2), out);
        CIInput input{};
        input.startTime = static_cast<double>(end) / 4000.0;
        input.duration = static_cast<double>(end) / 2000.0;
        track.sourceInput = &input;
        ExteralSubtitleInfo info{};
        const QByteArray local = out.toLocal8Bit();
        if (static_cast<size_t>(local.size()) < sizeof info.outputFile) {
            memcpy(info.outputFile, local.constData(), static_cast<size_t>(local.size()));
            source.getSingleSubtitleInfo(&info, 0);
        }
        track.sourceInput = nullptr;
        QFile::remove(out);
    }
    return 0;
}
