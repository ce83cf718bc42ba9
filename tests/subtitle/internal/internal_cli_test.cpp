// korvel-cli's commands over a subtitle stream inside a media file: what
// they answer for a stream the engine cannot open, and the default range of
// an export.
#include "internal_track_media.h"
#include "cli_run.h"
#include "test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CliRun korvelCli(const QStringList& args)
{
    return runCli(QStringLiteral("korvel-cli"), args);
}

TEST(SubtitleStreamCli, AStreamThatDoesNotOpenIsRefusedAndLeavesNothing)
{
    submedia::MediaStreams ids;
    const QString media = QString::fromStdString(
        tracktest::standardFile(submedia::Codec::Dvd, submedia::Container::Matroska, &ids));
    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("export"));
    // The video stream, and an index past the last stream.
    for (const int stream : {ids.video, 9}) {
        SCOPED_TRACE(stream);
        const QString id = QString::number(stream);
        const CliRun exported = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media,
                                           QStringLiteral("--stream"), id, QStringLiteral("--output-size"),
                                           QStringLiteral("360x288"), out});
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_TRUE(exported.errors.contains(QStringLiteral("cannot be opened as a subtitle stream")))
            << exported.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));

        const QString png = work.filePath(QStringLiteral("preview.png"));
        const CliRun preview = korvelCli({QStringLiteral("subtitle"), QStringLiteral("preview"), media,
                                          QStringLiteral("--stream"), id, QStringLiteral("--at"), QStringLiteral("1.5"),
                                          png});
        EXPECT_EQ(preview.exitCode, 1);
        EXPECT_FALSE(QFileInfo::exists(png));

        const CliRun show = korvelCli({QStringLiteral("subtitle"), QStringLiteral("show"), media,
                                       QStringLiteral("--stream"), id, QStringLiteral("1.5")});
        EXPECT_EQ(show.exitCode, 1);
    }

    // The subtitle stream itself still exports.
    const CliRun ok = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"),
                                 QString::number(ids.bitmap), QStringLiteral("--output-size"), QStringLiteral("360x288"),
                                 QStringLiteral("--dry-run"), out});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.last()[QStringLiteral("delivered")].toInt(), 3);
}

// A capture's subtitle-only stream keeps its broadcast clock: its times lie
// far past the file's length, and an export from a start without a duration
// still runs to the end of the stream.
TEST(SubtitleStreamCli, ExportFromAStartRunsToTheEndOfTheStream)
{
    REQUIRE_CORPUS(media, "bitmap/sample_TS_with_graphics.ts");
    QTemporaryDir work;
    const CliRun all = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"),
                                  QStringLiteral("0"), QStringLiteral("--start"), QStringLiteral("28753"),
                                  QStringLiteral("--output-size"), QStringLiteral("720x576"), QStringLiteral("--dry-run"),
                                  work.path()});
    EXPECT_EQ(all.exitCode, 0);
    const CliRun bounded = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media,
                                      QStringLiteral("--stream"), QStringLiteral("0"), QStringLiteral("--start"),
                                      QStringLiteral("28753"), QStringLiteral("--duration"), QStringLiteral("40"),
                                      QStringLiteral("--output-size"), QStringLiteral("720x576"),
                                      QStringLiteral("--dry-run"), work.path()});
    EXPECT_EQ(bounded.exitCode, 0);
    EXPECT_GT(bounded.last()[QStringLiteral("delivered")].toInt(), 0);
    EXPECT_EQ(all.last()[QStringLiteral("delivered")].toInt(), bounded.last()[QStringLiteral("delivered")].toInt());
}

} // namespace
