// Requests the writer refuses, and the script file in the shared temporary
// folder: a refused or failed request leaves no script behind.
#include "avs_sandbox.h"
#include "avs_test_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>

namespace {

struct Refusal {
    const char* name;
    // Changes the valid request (and may set the working directory).
    std::function<void(AvsSandbox&, AvsRequest&, Korvel&, QString& media)> change;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

void workDir(Korvel& korvel, AvsSandbox& sandbox, const char* name)
{
    QString dir = sandbox.resolve(QStringLiteral("@ROOT@/") + QString::fromUtf8(name));
    QDir().mkpath(dir);
    ASSERT_TRUE(korvel.SetAVSWorkDir(dir));
}

const Refusal kRefusals[] = {
    {"type_0", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 0; }},
    {"type_9_subtitle", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 9; }},
    {"type_16_subtitle", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 16; }},
    {"type_negative", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = -1; }},
    {"type6_file_missing", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcPath += QStringLiteral(".gone");
     }},
    {"type7_file_missing", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.extPath += QStringLiteral(".gone");
     }},
    {"type7_path_empty", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extPath.clear(); }},
    {"type7_path_is_a_folder", [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         r.audio.extPath = s.resolve(QStringLiteral("@ROOT@/media"));
     }},
    {"type6_stream_not_set", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcStreamId = ID_NOT_SET;
     }},
    {"type7_stream_not_set", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.extStreamId = ID_NOT_SET;
     }},
    {"type6_no_input_descriptor", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcInput = nullptr;
     }},
    {"type6_no_output_descriptor", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcOutput = nullptr;
     }},
    {"type7_no_input_descriptor", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extInput = nullptr; }},
    {"type7_no_output_descriptor", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extOutput = nullptr; }},
    {"delay_not_a_number", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.extDelay = std::numeric_limits<double>::quiet_NaN();
     }},
    {"delay_infinite", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcDelay = -std::numeric_limits<double>::infinity();
     }},
    {"delay_beyond_32_bits", [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extDelay = 2147483648.0; }},
    // Paths that would end the script's string or statement.
    {"media_path_quote", [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         m = QStringLiteral("/videos/a\"); Eval(\"evil.avs\"); x=(\".mkv");
     }},
    {"media_path_line_feed", [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         m = QStringLiteral("/videos/a\nImport(\"evil.avs\")\n.mkv");
     }},
    {"media_path_carriage_return", [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         m = QStringLiteral("/videos/a\r.mkv");
     }},
    {"media_path_zero", [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         m = QStringLiteral("/videos/a") + QChar(0) + QStringLiteral(".mkv");
     }},
    {"media_path_quote_without_audio", [](AvsSandbox&, AvsRequest& r, Korvel&, QString& m) {
         r.withAudio = false;
         m = QStringLiteral("/videos/a\".mkv");
     }},
    {"fallback_source_path_quote", [](AvsSandbox&, AvsRequest& r, Korvel&, QString& m) {
         m.clear();
         r.audio.srcPath = QStringLiteral("/videos/a\".mkv");
     }},
    // The audio files exist: the name alone is refused.
    {"audio_path_quote", [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         r.audio.extPath = s.makeFile(QStringLiteral("@ROOT@/media/a\"b.wav"));
     }},
    {"audio_path_line_feed", [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcPath = s.makeFile(QStringLiteral("@ROOT@/media/a\nb.mkv"));
     }},
    {"workdir_quote", [](AvsSandbox& s, AvsRequest&, Korvel& k, QString&) { workDir(k, s, "work\"dir"); }},
    {"workdir_line_feed", [](AvsSandbox& s, AvsRequest&, Korvel& k, QString&) { workDir(k, s, "work\ndir"); }},
    {"workdir_line_feed_without_audio", [](AvsSandbox& s, AvsRequest& r, Korvel& k, QString&) {
         r.withAudio = false;
         workDir(k, s, "work\r\ndir");
     }},
};

class AvsRefusalTest : public ::testing::TestWithParam<Refusal> {};

} // namespace

TEST(AvsRefusal, BaselineRequestIsWritten)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    EXPECT_EQ(Korvel().GenerateAVSFile(request.mediaPath, &request.audio), sandbox.scriptPath());
}

TEST_P(AvsRefusalTest, GivesAnEmptyResultAndLeavesNoScript)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    Korvel korvel;
    QString media = request.mediaPath;
    GetParam().change(sandbox, request, korvel, media);

    sandbox.makeFile(sandbox.scriptPath(), "old script");
    EXPECT_TRUE(korvel.GenerateAVSFile(media, request.track()).isEmpty());
    EXPECT_FALSE(sandbox.scriptExists()) << sandbox.readScript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, AvsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A temporary folder whose name would break the cache file's string.
TEST(AvsRefusal, TemporaryFolderWithAQuote)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    const QString tmp = sandbox.resolve(QStringLiteral("@ROOT@/t\"mp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    EXPECT_TRUE(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp + QStringLiteral("/qetemp.avs")));
}

// Someone who can write the shared folder plants a link under the script's
// name: the link is replaced, never written through.
TEST(AvsScriptFile, PlantedLinkIsReplacedNotFollowed)
{
    for (const bool dangling : {false, true}) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        const QString victim = sandbox.resolve(QStringLiteral("@ROOT@/victim.txt"));
        if (!dangling)
            sandbox.makeFile(victim, "keep me");
        ASSERT_TRUE(QFile::link(victim, sandbox.scriptPath()));

        EXPECT_EQ(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr), sandbox.scriptPath());
        const QFileInfo script(sandbox.scriptPath());
        EXPECT_FALSE(script.isSymLink()) << "dangling " << dangling;
        EXPECT_TRUE(sandbox.readScript().endsWith("return video"));
        if (dangling) {
            EXPECT_FALSE(QFileInfo::exists(victim));
        } else {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("keep me"));
        }
    }
}

TEST(AvsScriptFile, OldScriptThatCannotBeRemovedGivesAnEmptyResult)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    ASSERT_TRUE(QDir().mkpath(sandbox.scriptPath() + QStringLiteral("/inside")));
    EXPECT_TRUE(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
    EXPECT_TRUE(QFileInfo(sandbox.scriptPath()).isDir());
}

TEST(AvsScriptFile, EveryCallReplacesThePreviousScript)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    Korvel korvel;
    ASSERT_FALSE(korvel.GenerateAVSFile(request.mediaPath, &request.audio).isEmpty());
    ASSERT_FALSE(korvel.GenerateAVSFile(QStringLiteral("/videos/b.mkv"), nullptr).isEmpty());
    const QByteArray script = sandbox.readScript();
    EXPECT_TRUE(script.contains("/videos/b.mkv"));
    EXPECT_FALSE(script.contains("audio"));
}

// A write that fails part-way (a full disk, a file size limit) must not give
// the path of a cut script. The file size limit makes the kernel refuse the
// bytes beyond it (EFBIG), which needs no privileges and no mounted file
// system; SIGXFSZ is ignored meanwhile so that the failure comes back as an
// error of the write.
TEST(AvsScriptFile, FailedWriteRemovesTheScript)
{
    for (const rlim_t limit : {rlim_t(0), rlim_t(60), rlim_t(300)}) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        AvsRequest request(sandbox);

        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = limit;
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString result = Korvel().GenerateAVSFile(request.mediaPath, &request.audio);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(result.isEmpty()) << "limit " << limit;
        EXPECT_FALSE(sandbox.scriptExists()) << "limit " << limit;
    }
}
