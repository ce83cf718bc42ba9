// Requests the writer refuses, and the script file in the shared temporary
// folder: a refused or failed request leaves no script behind.
#include "avs_sandbox.h"
#include "avs_test_request.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>

namespace {

// One row of the refusal table. The change runs on a request that would otherwise be written, and
// the cause must match the logged text exactly once "@ROOT@" is resolved. The name becomes the
// last part of the test's name, so it has to be unique and may hold only letters, digits and
// underscores.
struct Refusal {
    const char* name;
    // The cause logged at level 2, after "Cannot write the script: "
    // ("@ROOT@" for the sandbox).
    const char* cause;
    // Changes the valid request (and may set the working directory).
    std::function<void(AvsSandbox&, AvsRequest&, Korvel&, QString& media)> change;
};

// GoogleTest finds this through the namespace of Refusal and prints the row's name when a test
// fails; without it the row would appear as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

// Makes the folder first and then hands it to the writer. The function returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves only this function: the calling row still
// runs on, with the failure recorded.
void workDir(Korvel& korvel, AvsSandbox& sandbox, const char* name)
{
    QString dir = sandbox.resolve(QStringLiteral("@ROOT@/") + QString::fromUtf8(name));
    QDir().mkpath(dir);
    ASSERT_TRUE(korvel.SetAVSWorkDir(dir));
}

// The valid request has type 7 (external audio), so a row that breaks a field of the source group
// switches the type to 6 first, while rows for the external group leave the type alone. Without
// the switch the broken source field would belong to the group that is not selected.
const Refusal kRefusals[] = {
    {"type_0", "audio type 0 is neither 6 (source audio) nor 7 (external audio)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 0; }},
    {"type_9_subtitle", "audio type 9 is neither 6 (source audio) nor 7 (external audio)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 9; }},
    {"type_16_subtitle", "audio type 16 is neither 6 (source audio) nor 7 (external audio)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = 16; }},
    {"type_negative", "audio type -1 is neither 6 (source audio) nor 7 (external audio)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.type = -1; }},
    {"type6_file_missing", "the audio file '@ROOT@/media/movie.mkv.gone' does not exist",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         // srcPath starts as a copy of mediaPath, and QString copies on write, so only the audio
         // path gains the ending. The media argument still names the real movie.mkv, which leaves
         // the audio file as the one thing missing.
         r.audio.srcPath += QStringLiteral(".gone");
     }},
    {"type7_file_missing", "the audio file '@ROOT@/media/music.wav.gone' does not exist",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extPath += QStringLiteral(".gone"); }},
    {"type7_path_empty", "the audio track names no file",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extPath.clear(); }},
    {"type7_path_is_a_folder", "the audio file '@ROOT@/media' is a folder",
     [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         // The folder exists because the request's files were created inside it, so the expected
         // cause is "is a folder" and not "does not exist".
         r.audio.extPath = s.resolve(QStringLiteral("@ROOT@/media"));
     }},
    {"type6_stream_not_set", "the audio track's stream id is not set (-2)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcStreamId = ID_NOT_SET;
     }},
    {"type7_stream_not_set", "the audio track's stream id is not set (-2)",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extStreamId = ID_NOT_SET; }},
    {"type6_no_input_descriptor", "the audio track has no input descriptor",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         // Only the pointer in the track is cleared; the descriptor it pointed to stays in the
         // request.
         r.audio.srcInput = nullptr;
     }},
    {"type6_no_output_descriptor", "the audio track has no output descriptor",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         r.audio.srcOutput = nullptr;
     }},
    {"type7_no_input_descriptor", "the audio track has no input descriptor",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extInput = nullptr; }},
    {"type7_no_output_descriptor", "the audio track has no output descriptor",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extOutput = nullptr; }},
    {"delay_not_a_number", "the audio delay nan s has no whole-second value",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         // Together the three delay rows cover no number, infinity and a value one past the
         // largest 32-bit integer. 2147483648 is 2^31 and is refused, whereas 2147483647.9 still
         // truncates to 2147483647 and is written.
         r.audio.extDelay = std::numeric_limits<double>::quiet_NaN();
     }},
    {"delay_infinite", "the audio delay -inf s has no whole-second value",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) {
         r.audio.type = 6;
         // Uses the source group's delay, so the check is exercised for both groups and not just
         // for extDelay.
         r.audio.srcDelay = -std::numeric_limits<double>::infinity();
     }},
    {"delay_beyond_32_bits", "the audio delay 2.14748e+09 s has no whole-second value",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString&) { r.audio.extDelay = 2147483648.0; }},
    // Paths that would end the script's string or statement.
    {"media_path_quote",
     "the media path '/videos/a\"); Eval(\"evil.avs\"); x=(\".mkv' holds a double quote, a line break or a zero "
     "character",
     [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         // The first double quote would close the script's string after "/videos/a", and the Eval
         // call behind it would then stand as a statement of its own. The file need not exist,
         // since the refusal rests on the characters alone.
         m = QStringLiteral("/videos/a\"); Eval(\"evil.avs\"); x=(\".mkv");
     }},
    {"media_path_line_feed",
     "the media path '/videos/a\nImport(\"evil.avs\")\n.mkv' holds a double quote, a line break or a zero character",
     [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         m = QStringLiteral("/videos/a\nImport(\"evil.avs\")\n.mkv");
     }},
    {"media_path_carriage_return",
     "the media path '/videos/a\r.mkv' holds a double quote, a line break or a zero character",
     [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) { m = QStringLiteral("/videos/a\r.mkv"); }},
    {"media_path_zero", "the media path '/videos/a",
     [](AvsSandbox&, AvsRequest&, Korvel&, QString& m) {
         // The zero is added as a QChar so that it really sits inside the length-counted QString.
         // The expected cause has no closing quote because the logged text is expected to end
         // where the zero stands.
         m = QStringLiteral("/videos/a") + QChar(0) + QStringLiteral(".mkv");
     }},
    {"media_path_quote_without_audio",
     "the media path '/videos/a\".mkv' holds a double quote, a line break or a zero character",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString& m) {
         // With no audio the track handed over is null, which shows that the media path is checked
         // on its own and not as part of the audio checks.
         r.withAudio = false;
         m = QStringLiteral("/videos/a\".mkv");
     }},
    {"fallback_source_path_quote",
     "the media path '/videos/a\".mkv' holds a double quote, a line break or a zero character",
     [](AvsSandbox&, AvsRequest& r, Korvel&, QString& m) {
         // An empty media argument makes the writer fall back to the track's srcPath, even though
         // the type is still 7. The cause therefore speaks of the media path although the text
         // came from the audio record.
         m.clear();
         r.audio.srcPath = QStringLiteral("/videos/a\".mkv");
     }},
    // The audio files exist: the name alone is refused.
    {"audio_path_quote",
     "the audio file '@ROOT@/media/a\"b.wav' holds a double quote, a line break or a zero character",
     [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         // makeFile really creates this file, quote included, so a "does not exist" refusal cannot
         // hide the check on the name.
         r.audio.extPath = s.makeFile(QStringLiteral("@ROOT@/media/a\"b.wav"));
     }},
    {"audio_path_line_feed",
     "the audio file '@ROOT@/media/a\nb.mkv' holds a double quote, a line break or a zero character",
     [](AvsSandbox& s, AvsRequest& r, Korvel&, QString&) {
         // Same check for the source group: the type must be 6 for srcPath to be the audio file
         // that is judged.
         r.audio.type = 6;
         r.audio.srcPath = s.makeFile(QStringLiteral("@ROOT@/media/a\nb.mkv"));
     }},
    {"workdir_quote", "the working folder '@ROOT@/work\"dir' holds a double quote, a line break or a zero character",
     [](AvsSandbox& s, AvsRequest&, Korvel& k, QString&) { workDir(k, s, "work\"dir"); }},
    {"workdir_line_feed",
     "the working folder '@ROOT@/work\ndir' holds a double quote, a line break or a zero character",
     [](AvsSandbox& s, AvsRequest&, Korvel& k, QString&) { workDir(k, s, "work\ndir"); }},
    {"workdir_line_feed_without_audio",
     "the working folder '@ROOT@/work\r\ndir' holds a double quote, a line break or a zero character",
     [](AvsSandbox& s, AvsRequest& r, Korvel& k, QString&) {
         // The working folder is checked even when the script would have no audio part.
         r.withAudio = false;
         workDir(k, s, "work\r\ndir");
     }},
};

class AvsRefusalTest : public ::testing::TestWithParam<Refusal> {};

} // namespace

TEST(AvsRefusal, BaselineRequestIsWritten)
{
    // Shows that the unchanged request is accepted. Without this, a row of the table could pass
    // because of some other defect in the request and not because of its own change.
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
    // A separate copy, so a row can change the media argument without touching request.mediaPath
    // or the audio paths.
    QString media = request.mediaPath;
    // Runs before the log capture starts, so anything logged while a row sets the working folder
    // stays out of the comparison below.
    GetParam().change(sandbox, request, korvel, media);

    // An old script is put in place first. The later check then proves that a refusal removes what
    // was there, and not merely that nothing new was written.
    sandbox.makeFile(sandbox.scriptPath(), "old script");
    LogCapture log;
    // track() is asked only now, after the change, because a row may have turned the audio off.
    EXPECT_TRUE(korvel.GenerateAVSFile(media, request.track()).isEmpty());
    EXPECT_FALSE(sandbox.scriptExists()) << sandbox.readScript().toStdString();
    const std::string cause = "Cannot write the script: "
        + sandbox.resolve(QString::fromUtf8(GetParam().cause)).toStdString();
    // The whole list is compared, so a second log line, another level or a differently worded
    // cause fails the test.
    EXPECT_EQ(log.lines(), (std::vector<LogCapture::Line>{{2, cause}}));
}

// The row's name replaces the default index, which gives names such as
// Table/AvsRefusalTest.GivesAnEmptyResultAndLeavesNoScript/type_0.
INSTANTIATE_TEST_SUITE_P(Table, AvsRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A temporary folder whose name would break the cache file's string.
TEST(AvsRefusal, TemporaryFolderWithAQuote)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    const QString tmp = sandbox.resolve(QStringLiteral("@ROOT@/t\"mp"));
    // The folder has to exist, so that the quote in its name is the only reason left for the
    // refusal.
    ASSERT_TRUE(QDir().mkpath(tmp));
    // Must follow the sandbox's constructor, which points TMPDIR at its own tmp folder.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    EXPECT_TRUE(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
    // Looks in the quoted folder itself, because the sandbox's scriptPath() still names
    // root()/tmp.
    EXPECT_FALSE(QFileInfo::exists(tmp + QStringLiteral("/qetemp.avs")));
}

// A temporary folder that is missing or is no folder: refused with its name,
// and nothing is written anywhere else (Qt gives an empty temporary path for
// a missing folder, which would put the script at the file system's root).
TEST(AvsRefusal, TemporaryFolderThatIsNoFolder)
{
    const struct Row {
        const char* label;
        const char* tmpdir; // "@ROOT@" for the sandbox
        const char* cause;
    } rows[] = {
        {"missing", "@ROOT@/no/such/folder", "the temporary folder '@ROOT@/no/such/folder' does not exist"},
        {"a plain file", "@ROOT@/media/movie.mkv", "the temporary folder '@ROOT@/media/movie.mkv' is not a folder"},
        {"a dangling link", "@ROOT@/gone-link", "the temporary folder '@ROOT@/gone-link' does not exist"},
    };
    // The machine may already have such a file at its root, so the test compares before and after
    // instead of demanding that there is none.
    const bool rootScriptBefore = QFileInfo::exists(QStringLiteral("/qetemp.avs"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        AvsRequest request(sandbox);
        // "@ROOT@/nothing" is never created, so the link dangles. It is made for each row but is
        // the temporary folder only in the last one.
        ASSERT_TRUE(QFile::link(sandbox.resolve(QStringLiteral("@ROOT@/nothing")),
                                sandbox.resolve(QStringLiteral("@ROOT@/gone-link"))));
        qputenv("TMPDIR", QFile::encodeName(sandbox.resolve(QString::fromUtf8(r.tmpdir))));

        LogCapture log;
        EXPECT_TRUE(Korvel().GenerateAVSFile(request.mediaPath, &request.audio).isEmpty());
        const std::string cause = "Cannot write the script: "
            + sandbox.resolve(QString::fromUtf8(r.cause)).toStdString();
        EXPECT_EQ(log.lines(), (std::vector<LogCapture::Line>{{2, cause}}));
        EXPECT_EQ(QFileInfo::exists(QStringLiteral("/qetemp.avs")), rootScriptBefore);
        // Belongs to the row whose temporary folder is a plain file: no script may appear below
        // that name.
        EXPECT_FALSE(QFileInfo::exists(sandbox.resolve(QStringLiteral("@ROOT@/media/movie.mkv/qetemp.avs"))));
        QFile media(request.mediaPath);
        ASSERT_TRUE(media.open(QIODevice::ReadOnly));
        // "media" is what makeFile writes by default, so this shows that the file named as
        // temporary folder was neither overwritten nor cut.
        EXPECT_EQ(media.readAll(), QByteArray("media"));
    }
}

// Someone who can write the shared folder plants a link under the script's
// name: the link is replaced, never written through.
TEST(AvsScriptFile, PlantedLinkIsReplacedNotFollowed)
{
    // One pass has a link to an existing file, whose bytes must survive, and the other a link to
    // nothing, where writing through it would create the target.
    for (const bool dangling : {false, true}) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        const QString victim = sandbox.resolve(QStringLiteral("@ROOT@/victim.txt"));
        if (!dangling)
            sandbox.makeFile(victim, "keep me");
        // The link takes the script's own name before the writer is called.
        ASSERT_TRUE(QFile::link(victim, sandbox.scriptPath()));

        EXPECT_EQ(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr), sandbox.scriptPath());
        const QFileInfo script(sandbox.scriptPath());
        // isSymLink() judges the name itself and not its target. A script written through the link
        // would read back correctly but leave this true.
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
    // Puts a folder that is not empty where the script belongs. Neither removing a file nor
    // removing an empty folder works on it, whatever rights the test runs with, so the failure
    // needs no permission tricks.
    ASSERT_TRUE(QDir().mkpath(sandbox.scriptPath() + QStringLiteral("/inside")));
    LogCapture log;
    EXPECT_TRUE(Korvel().GenerateAVSFile(QStringLiteral("/videos/a.mkv"), nullptr).isEmpty());
    EXPECT_TRUE(QFileInfo(sandbox.scriptPath()).isDir());
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 2);
    const std::string head = "Cannot write the script: the old script '" + sandbox.scriptPath().toStdString()
        + "' cannot be removed: ";
    // rfind with position 0 is a test for "starts with". The system's own reason follows the head
    // and is left open, since its wording can vary.
    EXPECT_EQ(log.lines()[0].text.rfind(head, 0), 0u) << log.lines()[0].text;
}

TEST(AvsScriptFile, EveryCallReplacesThePreviousScript)
{
    AvsSandbox sandbox;
    ASSERT_TRUE(sandbox.valid());
    AvsRequest request(sandbox);
    Korvel korvel;
    // The first script has an audio part and the second has none, so any remainder of the first
    // would show up as the word "audio".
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
    // A limit of 0 refuses the first byte, while 60 and 300 let a beginning through. The last one
    // works only as long as the script is longer than 300 bytes, which is why the request with
    // audio is used.
    for (const rlim_t limit : {rlim_t(0), rlim_t(60), rlim_t(300)}) {
        AvsSandbox sandbox;
        ASSERT_TRUE(sandbox.valid());
        // The sandbox and its media files are created before the limit is lowered, as it would cut
        // them too.
        AvsRequest request(sandbox);

        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit goes down. The hard limit stays, so a process without privileges can
        // raise the soft one again.
        small.rlim_cur = limit;
        // The default action of SIGXFSZ ends the process, so it has to be ignored before the limit
        // takes effect.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        LogCapture log;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString result = Korvel().GenerateAVSFile(request.mediaPath, &request.audio);
        // The limit is lifted before the handler comes back, so the small limit is never in force
        // with the default action. Both happen before the checks, whose output may itself go to a
        // file.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(result.isEmpty()) << "limit " << limit;
        EXPECT_FALSE(sandbox.scriptExists()) << "limit " << limit;
        // One line, with the cause.
        const std::string head = "Cannot write the script: '" + sandbox.scriptPath().toStdString()
            + "' cannot be written: ";
        ASSERT_EQ(log.lines().size(), 1u) << "limit " << limit;
        EXPECT_EQ(log.lines()[0].level, 2);
        EXPECT_EQ(log.lines()[0].text.rfind(head, 0), 0u) << log.lines()[0].text;
    }
}
