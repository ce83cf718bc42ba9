// The script text: golden files for the main requests, tables for the
// values that are turned into text.
#include "avs_golden_cases.h"
#include "avs_sandbox.h"
#include "avs_test_request.h"

#include "test_paths.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

// Stands outside the unnamed namespace so that GoogleTest can find it through the type GoldenCase,
// which comes from a header, and print the case's name.
static void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

class GoldenScriptTest : public ::testing::TestWithParam<GoldenCase> {};

} // namespace

TEST_P(GoldenScriptTest, MatchesTheGoldenFileByteForByte)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    const QByteArray script = runGoldenCase(GetParam(), sandbox);
    // Stops here when nothing was written; otherwise the whole golden file would be reported as a
    // difference.
    ASSERT_FALSE(script.isEmpty()) << "no script was written";

    QFile golden(goldenFile(testpaths::sourceDir() + QStringLiteral("/tests/avs/golden"), GetParam()));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    // Both sides are turned into std::string because GoogleTest can print those as text and show a
    // line diff.
    EXPECT_EQ(script.toStdString(), golden.readAll().toStdString())
        << "regenerate with: cmake --build build --target avs-golden, then review the diff";
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenScriptTest, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AvsScriptValues, DelayIsTruncatedTowardZeroToWholeSeconds)
{
    // Truncation drops the fraction on both sides of zero: -2.7 gives -2, not -3, and -0.5 gives 0
    // without a sign. The last two rows show that the range is judged after truncation:
    // -2147483648.9 lies below the smallest 32-bit integer but becomes exactly that integer and is
    // accepted.
    const struct {
        double seconds;
        const char* line;
    } rows[] = {
        {1.9, "audio = audio.DelayAudio(1)"},
        {-0.5, "audio = audio.DelayAudio(0)"},
        {-2.7, "audio = audio.DelayAudio(-2)"},
        {0.0, "audio = audio.DelayAudio(0)"},
        {3600.999, "audio = audio.DelayAudio(3600)"},
        {-2147483648.9, "audio = audio.DelayAudio(-2147483648)"},
        {2147483647.9, "audio = audio.DelayAudio(2147483647)"},
    };
    for (const auto& row : rows) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        AvsRequest request(sandbox);
        request.audio.extDelay = row.seconds;
        ASSERT_FALSE(Korvel().GenerateAVSFile(request.mediaPath, &request.audio).isEmpty()) << row.seconds;
        // The list's contains() compares entire lines, so extra text before or after the call
        // would fail.
        EXPECT_TRUE(scriptLines(sandbox.readScript()).contains(QString::fromLatin1(row.line)))
            << row.seconds << "\n"
            << sandbox.readScript().toStdString();
    }
}

TEST(AvsScriptValues, LevelIsVolumeIn256thsWithTwoDecimals)
{
    // 3 / 256 is 0.0117 and prints as 0.01, 1 / 256 is 0.0039 and prints as 0.00. 640 / 256 gives
    // 2.50, so the level is not capped at 1.
    const struct {
        int volume;
        const char* line;
    } rows[] = {
        {256, "audio = audio.Normalize(1.00)"}, {128, "audio = audio.Normalize(0.50)"},
        {0, "audio = audio.Normalize(0.00)"},   {64, "audio = audio.Normalize(0.25)"},
        {3, "audio = audio.Normalize(0.01)"},   {1, "audio = audio.Normalize(0.00)"},
        {640, "audio = audio.Normalize(2.50)"},
    };
    for (const auto& row : rows) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        AvsRequest request(sandbox);
        // Selects the source group, whose descriptor gets the row's volume. The external one keeps
        // 256, so reading the wrong descriptor would print 1.00 and fail every row but the first.
        request.audio.type = TRACK_SOURCE_AUDIO;
        request.srcInput.audioVolume = row.volume;
        ASSERT_FALSE(Korvel().GenerateAVSFile(request.mediaPath, &request.audio).isEmpty()) << row.volume;
        EXPECT_TRUE(scriptLines(sandbox.readScript()).contains(QString::fromLatin1(row.line)))
            << row.volume << "\n"
            << sandbox.readScript().toStdString();
    }
}

TEST(AvsScriptValues, CalibrateCarriesTheSelectedOutputDescriptor)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    ASSERT_FALSE(Korvel().GenerateAVSFile(request.mediaPath, &request.audio).isEmpty());
    // The request starts with type 7, so these numbers come from extOutput. The two descriptors
    // differ in all three arguments, and a mix-up in any one of them would show.
    EXPECT_TRUE(scriptLines(sandbox.readScript())
                    .contains(QStringLiteral("audio = audio.CalibrateAudio(2, 44100, \"192000bit\")")));

    // Only the type changes; the same request must now yield the values of srcOutput.
    request.audio.type = TRACK_SOURCE_AUDIO;
    ASSERT_FALSE(Korvel().GenerateAVSFile(request.mediaPath, &request.audio).isEmpty());
    EXPECT_TRUE(scriptLines(sandbox.readScript())
                    .contains(QStringLiteral("audio = audio.CalibrateAudio(6, 48000, \"448000bit\")")));
}

// Paths are written in the local 8-bit encoding, and the cache is named
// after the digest of those same bytes.
TEST(AvsScriptValues, NonAsciiPathsUseTheLocal8BitEncoding)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    // The escapes are UTF-8 bytes, for example c3 a9 for an accented e. This file is not created,
    // while the audio file is, since a missing audio file is refused.
    const QString media = QString::fromUtf8("/vid\xc3\xa9os/\xc3\xa9t\xc3\xa9 \xe5\xa4\x8f.mkv");
    request.audio.extPath = sandbox.makeFile(QString::fromUtf8("@ROOT@/media/m\xc3\xbcsik.wav"));
    ASSERT_FALSE(Korvel().GenerateAVSFile(media, &request.audio).isEmpty());

    const QByteArray script = sandbox.readScript();
    // Hashes the local 8-bit bytes and not the QString's UTF-16 data, which would give another
    // digest and so another cache name.
    const QByteArray digest = QCryptographicHash::hash(media.toLocal8Bit(), QCryptographicHash::Md5).toHex();
    // The expected text runs up to the line feed, which pins the full statement: the order of its
    // arguments, the cache's folder and its digest name.
    const QByteArray video = "video = FFmpegSource2(\"" + media.toLocal8Bit()
        + "\", vtrack = -1, atrack = -2, "
          "seekmode = 1, cachefile = \""
        + QFile::encodeName(sandbox.tempDir()) + "/" + digest + ".ffindex\", colorspace = \"yv12\")\n";
    EXPECT_TRUE(script.contains(video)) << script.toStdString();
    EXPECT_TRUE(script.contains("audio = FFmpegSource2(\"" + request.audio.extPath.toLocal8Bit() + "\","));
}
