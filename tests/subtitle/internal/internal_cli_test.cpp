// korvel-cli's commands over a subtitle stream inside a media file: what
// they answer for a stream the engine cannot open, and the default range of
// an export.
#include "internal_track_media.h"
#include "cli_run.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    const CliRun ok = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media,
                                 QStringLiteral("--stream"), QString::number(ids.bitmap),
                                 QStringLiteral("--output-size"), QStringLiteral("360x288"),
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
    const CliRun all = korvelCli({QStringLiteral("subtitle"), QStringLiteral("export"), media,
                                  QStringLiteral("--stream"), QStringLiteral("0"), QStringLiteral("--start"),
                                  QStringLiteral("28753"), QStringLiteral("--output-size"), QStringLiteral("720x576"),
                                  QStringLiteral("--dry-run"), work.path()});
    EXPECT_EQ(all.exitCode, 0);
    const CliRun bounded = korvelCli(
        {QStringLiteral("subtitle"), QStringLiteral("export"), media, QStringLiteral("--stream"), QStringLiteral("0"),
         QStringLiteral("--start"), QStringLiteral("28753"), QStringLiteral("--duration"), QStringLiteral("40"),
         QStringLiteral("--output-size"), QStringLiteral("720x576"), QStringLiteral("--dry-run"), work.path()});
    EXPECT_EQ(bounded.exitCode, 0);
    EXPECT_GT(bounded.last()[QStringLiteral("delivered")].toInt(), 0);
    EXPECT_EQ(all.last()[QStringLiteral("delivered")].toInt(), bounded.last()[QStringLiteral("delivered")].toInt());
}

// Every subtitle stream with the index --stream takes: each bitmap codec by
// its disc format, a text codec by name, the language, title and flags the
// file holds, the count where the file states it; and the index listed is
// one the other commands open.
TEST(SubtitleStreamCli, StreamsListsWhatStreamTakes)
{
    const struct {
        submedia::Codec codec;
        submedia::Container container;
        const char* name;
    } bitmaps[] = {{submedia::Codec::Dvd, submedia::Container::Matroska, "dvd"},
                   {submedia::Codec::Dvb, submedia::Container::MpegTs, "dvb"},
                   {submedia::Codec::Pgs, submedia::Container::Matroska, "pgs"}};
    for (const auto& c : bitmaps) {
        SCOPED_TRACE(c.name);
        submedia::MediaStreams ids;
        const QString media = QString::fromStdString(tracktest::standardFile(c.codec, c.container, &ids));
        const CliRun run = korvelCli({QStringLiteral("subtitle"), QStringLiteral("streams"), media});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QJsonArray streams = run.last()[QStringLiteral("streams")].toArray();
        ASSERT_EQ(streams.size(), 1) << run.output.toStdString();
        const QJsonObject s = streams[0].toObject();
        EXPECT_EQ(s[QStringLiteral("stream")].toInt(), ids.bitmap);
        EXPECT_EQ(s[QStringLiteral("codec")].toString().toStdString(), std::string(c.name));
        // The index opens in the other commands.
        const CliRun shown = korvelCli({QStringLiteral("subtitle"), QStringLiteral("show"), media,
                                        QStringLiteral("--stream"),
                                        QString::number(s[QStringLiteral("stream")].toInt()), QStringLiteral("1.5")});
        EXPECT_EQ(shown.exitCode, 0) << shown.errors.toStdString();
        EXPECT_FALSE(shown.last()[QStringLiteral("subtitle")].isNull());
    }

    // A DVD and a SubRip stream, given a language, a title, flags and the
    // statistics tag some muxers write (a count of one packet per cue).
    submedia::MediaStreams ids;
    const QString plain = QString::fromStdString(tracktest::textFile(&ids));
    QTemporaryDir work;
    const QString tagged = work.filePath(QStringLiteral("tagged.mkv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), plain, QStringLiteral("-map"),
                  QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:s:1"),
                  QStringLiteral("language=fre"), QStringLiteral("-metadata:s:s:1"), QStringLiteral("title=Commentary"),
                  QStringLiteral("-metadata:s:s:1"), QStringLiteral("NUMBER_OF_FRAMES=2"),
                  QStringLiteral("-disposition:s:0"), QStringLiteral("0"), QStringLiteral("-disposition:s:1"),
                  QStringLiteral("default+forced"), tagged});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    const CliRun run = korvelCli({QStringLiteral("subtitle"), QStringLiteral("streams"), tagged});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QJsonArray streams = run.last()[QStringLiteral("streams")].toArray();
    ASSERT_EQ(streams.size(), 2) << run.output.toStdString();
    const QJsonObject dvd = streams[0].toObject();
    const QJsonObject text = streams[1].toObject();
    EXPECT_EQ(dvd[QStringLiteral("stream")].toInt(), ids.bitmap);
    EXPECT_EQ(dvd[QStringLiteral("codec")].toString(), QStringLiteral("dvd"));
    EXPECT_TRUE(dvd[QStringLiteral("language")].isNull());
    EXPECT_TRUE(dvd[QStringLiteral("title")].isNull());
    EXPECT_EQ(dvd[QStringLiteral("default")].toBool(true), false);
    EXPECT_EQ(dvd[QStringLiteral("forced")].toBool(true), false);
    EXPECT_EQ(text[QStringLiteral("stream")].toInt(), ids.text);
    EXPECT_EQ(text[QStringLiteral("codec")].toString(), QStringLiteral("subrip"));
    EXPECT_EQ(text[QStringLiteral("language")].toString(), QStringLiteral("fre"));
    EXPECT_EQ(text[QStringLiteral("title")].toString(), QStringLiteral("Commentary"));
    EXPECT_EQ(text[QStringLiteral("default")].toBool(false), true);
    EXPECT_EQ(text[QStringLiteral("forced")].toBool(false), true);
    EXPECT_EQ(text[QStringLiteral("count")].toInt(), 2);
    // Without the tag the DVD stream's count is not cheap to know.
    EXPECT_TRUE(dvd[QStringLiteral("count")].isNull());

    const CliRun shown = runCliText(QStringLiteral("korvel-cli"),
                                    {QStringLiteral("subtitle"), QStringLiteral("streams"), tagged});
    EXPECT_TRUE(shown.output.contains(
        QStringLiteral("stream %1: subrip, fre, \"Commentary\", default, forced, 2 subtitles").arg(ids.text)))
        << shown.output.toStdString();

    // What is not media, or not there.
    const CliRun missing = korvelCli(
        {QStringLiteral("subtitle"), QStringLiteral("streams"), work.filePath(QStringLiteral("none.mkv"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.last()[QStringLiteral("error")].toObject()[QStringLiteral("kind")].toString(),
              QStringLiteral("notFound"));
    const QString words = work.filePath(QStringLiteral("words.txt"));
    QFile file(words);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("hello\n") == 6);
    file.close();
    const CliRun notMedia = korvelCli({QStringLiteral("subtitle"), QStringLiteral("streams"), words});
    EXPECT_EQ(notMedia.exitCode, 1);
    EXPECT_EQ(notMedia.last()[QStringLiteral("error")].toObject()[QStringLiteral("kind")].toString(),
              QStringLiteral("input"));
}

// A media file and output names that are not UTF-8 are used as given: the
// export's folder, a PNG folder made on the way, a preview.
TEST(SubtitleStreamCli, NamesThatAreNotUtf8AreUsedAsGiven)
{
    submedia::MediaStreams ids;
    const QString media = QString::fromStdString(
        tracktest::standardFile(submedia::Codec::Dvd, submedia::Container::Matroska, &ids));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QByteArray dir = QFile::encodeName(work.path());
    ASSERT_EQ(::symlink(QFile::encodeName(media).constData(), (dir + "/m\xe9.mkv").constData()), 0);
    const QByteArray stream = QByteArray::number(ids.bitmap);
    const QByteArray script = "set -e; m=\"$(printf 'm\\351.mkv')\"\n"
                              "\"$0\" subtitle export \"$m\" --stream "
        + stream
        + " --output-size 360x288 \"$(printf 'o\\351')\"\n"
          "\"$0\" subtitle export \"$m\" --stream "
        + stream
        + " --output-size 360x288 \"$(printf 'o\\351')\"\n"
          "\"$0\" subtitle show \"$m\" --stream "
        + stream
        + " --png \"$(printf 'q\\351/x')\" 1.5\n"
          "\"$0\" subtitle preview \"$m\" --stream "
        + stream + " --at 1.5 \"$(printf 'p\\351.png')\"\n";
    QProcess sh;
    sh.setWorkingDirectory(work.path());
    sh.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QString::fromLatin1(script),
              testpaths::binaryDir() + QStringLiteral("/bin/korvel-cli")});
    ASSERT_TRUE(sh.waitForFinished(120000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    struct stat st {};
    for (const char* made :
         {"/o\xe9/index.json", "/o\xe9/subtitle-00001.png", "/q\xe9/x/show-00001500.png", "/p\xe9.png"})
        EXPECT_EQ(::stat((dir + made).constData(), &st), 0) << made;
    // Nothing under a name the bytes were dropped or replaced from.
    EXPECT_NE(::stat((dir + "/o").constData(), &st), 0);
    EXPECT_NE(::stat((dir + "/o\xef\xbf\xbd").constData(), &st), 0);
}

} // namespace
