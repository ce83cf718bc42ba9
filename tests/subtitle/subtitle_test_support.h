// Shared pieces of the external-subtitle tests: subtitle files written into
// a temporary folder, a type-16 track record, and a source object whose
// protected members the tests may read.
#ifndef TESTS_SUBTITLE_TEST_SUPPORT_H
#define TESTS_SUBTITLE_TEST_SUPPORT_H

#include "korvel.h"
#include "log.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

// A folder of subtitle files that lives as long as the test.
class SubtitleFiles {
public:
    SubtitleFiles() { EXPECT_TRUE(dir_.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

inline TrackInfo externalTrack(const QString& path, double delaySeconds = 0.0)
{
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = path;
    track.subtitleDelay = delaySeconds;
    return track;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The source object with its protected members in reach.
class ProbedSubtitle : public ExternalSubtitleTrackOpt {
public:
    using ExternalSubtitleTrackOpt::convertMicorDVDtoSrt;
    using ExternalSubtitleTrackOpt::convertSSAtoSrt;
    using ExternalSubtitleTrackOpt::convertSubRipDVDtoSrt;
    using ExternalSubtitleTrackOpt::getEndTime;
    using ExternalSubtitleTrackOpt::getSubtileFileType;
    using ExternalSubtitleTrackOpt::getTextCodecName;
    using ExternalSubtitleTrackOpt::isSupportFile;
    using ExternalSubtitleTrackOpt::Load;
    using ExternalSubtitleTrackOpt::MergeSubRIP;
    using ExternalSubtitleTrackOpt::Unload;

    int type() const { return fileType; }
    const SubtitleLines* store() const { return lines; }
    std::string line(int i) const { return lines && i < lines->count ? lines->at(i) : "<none>"; }
    int64_t lastEnd() const { return lastCueEnd; }
    int32_t resumeAt() const { return resumeLine; }
    uint32_t lastQuery() const { return lastQueryTime; }
    TrackInfo* boundTrack() const { return track; }
};

// One lookup on a source with a fresh record, as the facade makes it; the
// text comes back as a string ("<null>" for a null text).
struct Answer {
    bool result = false;
    std::string text;
    uint32_t start = 0;
    uint32_t end = 0;
};

inline Answer lookup(ExternalSubtitleTrackOpt& source, int64_t ms)
{
    OutputSubtitle out{0, nullptr, nullptr, 0, 0};
    Answer a;
    a.result = source.getOutputSubtitle(&out, ms);
    a.text = out.text ? out.text : "<null>";
    a.start = out.startTime;
    a.end = out.endTime;
    std::free(out.text);
    return a;
}

#endif
