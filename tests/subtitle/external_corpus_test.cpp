// Real-world subtitle files (the shared corpus; skipped when absent): each
// is recognised as its format, the same text reads the same in every
// encoding, and a sweep of lookups and a conversion run over every file.
#include "subtitle_test_support.h"

#include "test_paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Runs the external subtitle sources over real sample files. The tests go from narrow to broad: a
// table of paths with expected format codes, a comparison of UTF-16 and UTF-32 files against a
// UTF-8 reference, then a sweep over whatever the corpus folder holds. Each test wraps a path in a
// TrackInfo, binds it with setTrackInfo and only then asks for the type, end time or cues. Lookups
// change a source's search state, so the encoding comparison takes a new source and a new copy of
// the reference for each file.
struct CorpusRow {
    const char* file;
    int code;
};

TEST(ExternalCorpus, EachSampleIsRecognised)
{
    const CorpusRow rows[] = {
        {"subtitles/gaupol--subrip.srt", SUBFILE_SUBRIP},
        {"subtitles/gaupol--subrip-extended.srt", SUBFILE_SUBRIP},
        {"subtitles/gaupol--microdvd.sub", SUBFILE_MICRODVD},
        {"subtitles/gaupol--ssa.ssa", SUBFILE_SSA4},
        {"subtitles/gaupol--ass.ass", SUBFILE_ASS},
        {"subtitles/gaupol--mpl2.txt", 10},
        {"subtitles/gaupol--subviewer2.sub", 8},
        {"subtitles/gaupol--tmplayer.txt", 6},
        {"subtitles/pysrt--bom-utf-8.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--bom-utf-16-le.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--bom-utf-16-be.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--bom-utf-32-le.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--bom-utf-32-be.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--windows-1252.srt", SUBFILE_SUBRIP},
        {"subtitles/pysrt--no-indexes.srt", SUBFILE_SUBRIP},
    };
    for (const CorpusRow& row : rows) {
        SCOPED_TRACE(row.file);
        REQUIRE_CORPUS(path, row.file);
        TrackInfo track = externalTrack(path);
        ProbedSubtitle s;
        EXPECT_TRUE(s.setTrackInfo(&track));
        EXPECT_EQ(s.type(), row.code);
        // The MicroDVD sample has no frame-rate line: all its times are 0.
        if (row.code >= SUBFILE_SUBRIP && row.code <= SUBFILE_ASS) {
            // An end of 0 would mean that the format was recognised but no cue end was read.
            EXPECT_GT(s.retriveEndTime(), 0);
        }
    }
}

TEST(ExternalCorpus, EveryEncodingReadsTheSameCues)
{
    REQUIRE_CORPUS(reference, "subtitles/pysrt--bom-utf-8.srt");
    TrackInfo refTrack = externalTrack(reference);
    ExternalSubtitleTrackOpt ref;
    ASSERT_TRUE(ref.setTrackInfo(&refTrack));
    for (const char* other : {"subtitles/pysrt--bom-utf-16-le.srt", "subtitles/pysrt--bom-utf-16-be.srt",
                              "subtitles/pysrt--bom-utf-32-le.srt", "subtitles/pysrt--bom-utf-32-be.srt"}) {
        SCOPED_TRACE(other);
        REQUIRE_CORPUS(path, other);
        TrackInfo track = externalTrack(path);
        ExternalSubtitleTrackOpt s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        EXPECT_EQ(s.retriveEndTime(), ref.retriveEndTime());
        // The sweep runs on a copy, so ref keeps its unsearched state and each encoding is
        // compared from the same starting point.
        ExternalSubtitleTrackOpt r(ref);
        for (int64_t ms = 0; ms <= ref.retriveEndTime(); ms += 250) {
            const Answer a = lookup(s, ms);
            const Answer b = lookup(r, ms);
            EXPECT_EQ(a.text, b.text) << ms;
            EXPECT_EQ(a.start, b.start) << ms;
        }
    }
}

TEST(ExternalCorpus, EveryFileSurvivesASweepAndAConversion)
{
    const QString folder = testpaths::corpus("subtitles");
    if (folder.isEmpty())
        GTEST_SKIP() << "corpus absent";
    QTemporaryDir out;
    int files = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(info.fileName().toStdString());
        TrackInfo track = externalTrack(info.absoluteFilePath());
        SubtitleTrackOpt facade;
        ASSERT_TRUE(facade.setTrackInfo(&track));
        const int end = facade.retriveEndTime();
        // Time is in seconds here and the end in milliseconds. Steps of 0.04 s (25 a second) run
        // until one second past the last cue.
        for (double t = 0; t * 1000 <= end + 1000.0; t += 0.04)
            facade.getOutputSubtitle(t, 720, 576);
        // After the sweep this is a jump back to the start, which a forward-only search would not
        // cover.
        facade.getOutputSubtitle(0.5, 720, 576);

        ExternalSubtitleTrackOpt s;
        if (s.setTrackInfo(&track)) {
            QString srt = out.filePath(info.fileName() + ".srt");
            const bool written = s.ConvertToSrtFile(0, static_cast<unsigned long>(end) + 1000, srt);
            // Whether a sample yields any cue is left open; the return value must only agree with
            // the file's existence.
            EXPECT_EQ(written, QFileInfo::exists(srt));
        }
        ++files;
    }
    // Without this an empty folder would pass with nothing tested.
    EXPECT_GT(files, 0);
}

} // namespace
