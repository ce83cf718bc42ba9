// Media files of any content through an internal subtitle track: the
// engine opens, decodes, merges and scales what FFmpeg finds; the track
// counts, renders, saves and answers previews.
#include "korvel.h"

#include "utility.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

namespace {

void quiet(int, const char*, void*) {}

// Owns the image it is handed and frees it whatever it answers. The answer is true for n up to 15
// and false from 16 on.
int receive(INTERNALSUBINFO* info, int n, void*)
{
    delete info->image;
    return n < 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One folder serves every run of the process; each run truncates and rewrites the same file in
    // it.
    static QTemporaryDir dir;
    UtilitySetLogSink(&quiet, nullptr);
    const QString input = QDir(dir.path()).filePath(QStringLiteral("input"));
    {
        // The block closes the file, so that all bytes are on disk before the track opens it by
        // its path.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Both stream numbers are tried on the same bytes, whether or not the file has such streams.
    for (int stream : {0, 1}) {
        CIInput source{};
        const QByteArray path = input.toUtf8();
        // The copy stops one byte short of the array, and the zeroed struct supplies the
        // terminator.
        std::strncpy(source.path, path.constData(), sizeof source.path - 1);
        source.duration = 3600.0;
        source.frameWidth = 720;
        source.frameHeight = 576;
        COOutput output{};
        output.frameWidth = 360;
        output.frameHeight = 288;
        TrackInfo track;
        CTrackInfo::InitTrackInfo(track);
        track.type = TRACK_INTERNAL_SUBTITLE;
        // The track keeps pointers to these two locals; declared before the readers below, they
        // are destroyed after them.
        track.sourceInput = &source;
        track.targetOutput = &output;
        track.subtitleStreamId = stream;

        InternalSubtitleTrackOpt t;
        t.setTrackInfo(&track);
        const int n = t.getSubtitleCount();
        t.getSubtitleType();
        for (int i = 0; i < n && i < 4; ++i) {
            InteralSubtitleInfo info{};
            const QByteArray out = QDir(dir.path()).filePath(QStringLiteral("out.png")).toLocal8Bit();
            std::strncpy(info.fileName, out.constData(), sizeof info.fileName - 1);
            t.getSingleSubtitleInfo(&info, i);
        }
        t.startSubtitleConvert(&receive, nullptr);
        t.getSubtitleConvertType();

        SubtitleTrackOpt facade;
        facade.setTrackInfo(&track);
        // Asks once at the output's frame size and once at the source's.
        facade.getOutputSubtitle(0.6, 360, 288);
        facade.getOutputSubtitle(2.6, 720, 576);
    }
    UtilitySetLogSink(nullptr, nullptr);
    return 0;
}
