// Both command-line hosts through their real programs: every command answers
// with the same keys for the same things, a failure is exactly one error
// object that names its cause, -q/-v choose what the log shows, a write
// fault on standard output is a failure, and the help lists what there is.
#include "cli_run.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

// Starts the two programs as child processes and checks what a script would see of them: exit
// status, the JSON objects or text on standard output, and the messages on standard error. Most
// tests are tables of command lines that go through runCli(), which gives the parsed objects, or
// runCliText(), which gives the plain text. Tests that need a special standard output or a
// descriptor limit start a QProcess themselves. The tests share no state, and what they write goes
// to temporary folders or to standard output.
const QString kKorvel = QStringLiteral("korvel-cli");
const QString kPyrelle = QStringLiteral("pyrelle-cli");

// The tests rely on the cue times of this fixture: "The kettle is on." starts at 1 s and is on at
// 1.5 s, nothing is on at 3.2 s or at 20 s, and there is no cue from 500 s on. Whoever edits the
// fixture has to keep these or change the expected values with them.
QString srt()
{
    return testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
}

// Objects that are results or errors, not the event and progress lines a
// long job prints on the way.
QList<QJsonObject> answers(const CliRun& run)
{
    QList<QJsonObject> list;
    // An error object has neither of the two keys, so it is kept and counted. That lets a caller
    // see from the list's size that a failure was reported once.
    for (const QJsonObject& o : run.results) {
        if (!o.contains(QStringLiteral("event")) && !o.contains(QStringLiteral("progress")))
            list << o;
    }
    return list;
}

// The exit code decides which of the last two members is read: keys for 0, cause for anything
// else. A failure row must give a cause, since contains() is true for an empty text and the check
// would then prove nothing.
struct Case {
    QString program;
    QStringList args;
    int exitCode;
    // Success: keys of the last result. Failure: a text the message or the
    // cause must hold.
    QStringList keys;
    QString cause;
};

TEST(CliContract, ResultsAndFailuresKeepOneSchema)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Used by the row that writes cues and by the one that finds none from 500 s on. Its folder
    // exists, so the second cannot fail over the path before it comes to look for cues.
    const QString out = dir.filePath(QStringLiteral("o.srt"));
    // The exit codes follow one pattern: 2 for a command line that cannot be taken as given, such
    // as an absent subcommand or --writer, and 1 for a request that was understood but could not
    // be met, such as a file or a writer that is not there.
    const QList<Case> cases = {
        {kKorvel,
         {QStringLiteral("profile"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"),
          QStringLiteral("1")},
         0,
         {QStringLiteral("hasAudio"), QStringLiteral("audioCodec"), QStringLiteral("bitRate"),
          QStringLiteral("sampleRate"), QStringLiteral("channels")},
         {}},
        {kKorvel,
         {QStringLiteral("profile"), QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("1"),
          QStringLiteral("1")},
         1,
         {},
         QStringLiteral("codec")},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("info"), srt()},
         0,
         {QStringLiteral("file"), QStringLiteral("accepted"), QStringLiteral("type"), QStringLiteral("typeName"),
          QStringLiteral("endTimeMs")},
         {}},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("info"), dir.filePath(QStringLiteral("none.srt"))},
         1,
         {},
         QStringLiteral("no such file")},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("show"), srt(), QStringLiteral("1.5")},
         0,
         {QStringLiteral("time"), QStringLiteral("subtitle")},
         {}},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("show"), srt(), QStringLiteral("--png"), dir.path(),
          QStringLiteral("1")},
         2,
         {},
         QStringLiteral("does not apply")},
        // A media file given without --stream.
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("show"),
          testpaths::binaryDir() + QStringLiteral("/bin/korvel-cli"), QStringLiteral("1")},
         2,
         {},
         QStringLiteral("--stream")},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), out, QStringLiteral("--from"),
          QStringLiteral("1")},
         0,
         {QStringLiteral("file"), QStringLiteral("output"), QStringLiteral("from"), QStringLiteral("to"),
          QStringLiteral("written")},
         {}},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), dir.filePath(QStringLiteral("nodir/x.srt"))},
         1,
         {},
         QStringLiteral("does not exist")},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), out, QStringLiteral("--from"),
          QStringLiteral("500")},
         1,
         {},
         QStringLiteral("no cue")},
        {kKorvel,
         {QStringLiteral("fonts"), QStringLiteral("file"), QStringLiteral("no such font at all")},
         1,
         {},
         QStringLiteral("no font named")},
        {kKorvel,
         {QStringLiteral("avs"), srt(), QStringLiteral("--type"), QStringLiteral("8"), QStringLiteral("--stream"),
          QStringLiteral("1"), QStringLiteral("--track"), QStringLiteral("1"), QStringLiteral("--channels"),
          QStringLiteral("2"), QStringLiteral("--sample-rate"), QStringLiteral("48000"), QStringLiteral("--bit-rate"),
          QStringLiteral("1")},
         2,
         {},
         QStringLiteral("6 (a stream")},
        {kKorvel, {QStringLiteral("subtitle")}, 2, {}, QStringLiteral("subcommand")},
        {kPyrelle,
         {QStringLiteral("drives"), QStringLiteral("--simulate")},
         0,
         {QStringLiteral("engine"), QStringLiteral("drives")},
         {}},
        {kPyrelle,
         {QStringLiteral("speeds"), QStringLiteral("--writer"), QStringLiteral("1"), QStringLiteral("--simulate")},
         0,
         {QStringLiteral("writer"), QStringLiteral("speeds"), QStringLiteral("mediaSize"), QStringLiteral("blank")},
         {}},
        {kPyrelle,
         {QStringLiteral("speeds"), QStringLiteral("--writer"), QStringLiteral("7"), QStringLiteral("--simulate")},
         1,
         {},
         QStringLiteral("no writer 7")},
        {kPyrelle,
         {QStringLiteral("burn"), dir.path(), QStringLiteral("--simulate")},
         2,
         {},
         QStringLiteral("--writer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString());
        const CliRun run = runCli(c.program, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        const QList<QJsonObject> list = answers(run);
        // The code below takes list.back() and list[0], so an empty list has to stop here. ASSERT
        // leaves the whole test, not just the row, and the rows after it are then not run.
        ASSERT_FALSE(list.isEmpty());
        if (c.exitCode == 0) {
            for (const QJsonObject& o : list)
                EXPECT_FALSE(o.contains(QStringLiteral("error")));
            // Only the presence of the keys is checked, and only in the last object; further keys
            // are allowed, and values are left to other tests.
            for (const QString& key : c.keys)
                EXPECT_TRUE(list.back().contains(key)) << key.toStdString();
            continue;
        }
        ASSERT_EQ(list.size(), 1) << run.output.toStdString();
        // If the key is absent or holds something else, toObject() gives an empty object, so the
        // next check fails cleanly.
        const QJsonObject error = list[0][QStringLiteral("error")].toObject();
        ASSERT_TRUE(error.contains(QStringLiteral("message")) && error.contains(QStringLiteral("cause")));
        // Message and cause are joined because a row does not say which of the two holds its text.
        const QString said = error[QStringLiteral("message")].toString() + QLatin1Char(' ')
            + error[QStringLiteral("cause")].toString();
        EXPECT_TRUE(said.contains(c.cause)) << said.toStdString();
        // The same message must also reach standard error, for a user who sends standard output
        // elsewhere.
        EXPECT_TRUE(run.errors.contains(error[QStringLiteral("message")].toString())) << run.errors.toStdString();
    }
}

// The error object's kind says what a script can act on, and chooses the
// exit status.
TEST(CliContract, ErrorKindsTellWhatFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that exists and can be read but holds no subtitles. It separates "input" from
    // "notFound", which the row with none.srt expects for the same command.
    QFile junk(dir.filePath(QStringLiteral("junk.srt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly) && junk.write("\x01\x02 no subtitles here\n") > 0);
    // QFile buffers what is written, so without the close the child process could find the file
    // still empty.
    junk.close();
    const struct {
        QString program;
        QStringList args;
        int exitCode;
        // "usage" goes with exit code 2 and the other kinds with 1. "notFound" covers more than
        // files: a font name, a writer number and the folder of an output file give it too, while
        // a folder given as the subtitle file is "input".
        const char* kind;
    } cases[] = {
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("info"), dir.filePath(QStringLiteral("none.srt"))},
         1,
         "notFound"},
        {kKorvel, {QStringLiteral("subtitle"), QStringLiteral("info"), dir.path()}, 1, "input"},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("info"), dir.filePath(QStringLiteral("junk.srt"))},
         1,
         "input"},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("show"), dir.filePath(QStringLiteral("none.srt")),
          QStringLiteral("1")},
         1,
         "notFound"},
        {kKorvel,
         {QStringLiteral("profile"), QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("1"),
          QStringLiteral("1")},
         1,
         "input"},
        {kKorvel,
         {QStringLiteral("fonts"), QStringLiteral("file"), QStringLiteral("no such font at all")},
         1,
         "notFound"},
        {kKorvel,
         {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), dir.filePath(QStringLiteral("nodir/x.srt"))},
         1,
         "notFound"},
        {kKorvel, {QStringLiteral("fonts"), QStringLiteral("lists")}, 2, "usage"},
        {kKorvel, {QStringLiteral("--frob"), QStringLiteral("fonts"), QStringLiteral("list")}, 2, "usage"},
        {kPyrelle,
         {QStringLiteral("speeds"), QStringLiteral("--writer"), QStringLiteral("7"), QStringLiteral("--simulate")},
         1,
         "notFound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.program + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString());
        const CliRun run = runCli(c.program, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        // A result without an error object gives an empty text through this chain, so a command
        // that wrongly succeeds shows up as a mismatch in kind as well as in exit code.
        EXPECT_EQ(run.last()[QStringLiteral("error")].toObject()[QStringLiteral("kind")].toString().toStdString(),
                  std::string(c.kind))
            << run.output.toStdString();
    }
}

TEST(CliContract, DrivesAndNothingShownHaveOneEncoding)
{
    const CliRun drives = runCli(kPyrelle, {QStringLiteral("drives"), QStringLiteral("--simulate")});
    ASSERT_EQ(drives.exitCode, 0);
    // The list once, in the result; the events before it do not repeat it.
    ASSERT_EQ(answers(drives).size(), 1) << drives.output.toStdString();
    // Comparing the two as opposites checks both directions at once: an event must not hold the
    // list, and an object that is no event must hold it.
    for (const QJsonObject& o : drives.results)
        EXPECT_EQ(o.contains(QStringLiteral("drives")), !o.contains(QStringLiteral("event")))
            << drives.output.toStdString();
    for (const QJsonObject& o : answers(drives)) {
        const QJsonArray list = o[QStringLiteral("drives")].toArray();
        ASSERT_EQ(list.size(), 2) << drives.output.toStdString();
        const QJsonObject e = list[1].toObject();
        EXPECT_EQ(e[QStringLiteral("drive")].toString(), QStringLiteral("E"));
        EXPECT_EQ(e[QStringLiteral("writer")].toInt(), 1);
        EXPECT_GT(e[QStringLiteral("mediaSize")].toDouble(), 0);
    }
    // Between cues and after the last one, nothing is shown, said the same way.
    const CliRun show = runCli(kKorvel,
                               {QStringLiteral("subtitle"), QStringLiteral("show"), srt(), QStringLiteral("3.2"),
                                QStringLiteral("20"), QStringLiteral("1.5")});
    // One object for each time asked, in the order of the arguments and not sorted: 3.2 and 20
    // come first, 1.5 last.
    ASSERT_EQ(show.results.size(), 3);
    // The key must be there with an explicit null. For an absent key the value would be undefined,
    // for which isNull() is false.
    EXPECT_TRUE(show.results[0][QStringLiteral("subtitle")].isNull());
    EXPECT_TRUE(show.results[1][QStringLiteral("subtitle")].isNull());
    EXPECT_EQ(show.results[2][QStringLiteral("subtitle")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("The kettle is on."));
}

TEST(CliContract, VerbosityChoosesTheLogLines)
{
    // subtitle info logs one level-1 line about the file's end time.
    const QString line = QStringLiteral("1 The ending time is");
    const struct {
        QStringList flags;
        bool shown;
    } cases[] = {{{}, false},
                 {{QStringLiteral("-q")}, false},
                 {{QStringLiteral("-v")}, true},
                 {{QStringLiteral("--verbose")}, true},
                 {{QStringLiteral("--log")}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.join(QLatin1Char(' ')).toStdString());
        // The flags stand before the subcommand, where they are global options. The first case has
        // none and shows the default, which hides level 1 just as -q does.
        const CliRun run = runCliText(kKorvel,
                                      c.flags + QStringList{QStringLiteral("subtitle"), QStringLiteral("info"), srt()});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors.contains(line), c.shown) << run.errors.toStdString();
        // The result alone on standard output.
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("file:"))) << run.output.toStdString();
    }
    // Errors are shown even with -q.
    const CliRun quiet = runCliText(
        kKorvel,
        {QStringLiteral("-q"), QStringLiteral("subtitle"), QStringLiteral("info"), QStringLiteral("/nonexistent.srt")});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_TRUE(quiet.errors.contains(QStringLiteral("no such file"))) << quiet.errors.toStdString();
}

TEST(CliContract, AFailedWriteToStandardOutputFails)
{
    // Every write to this Linux device fails with "No space left on device". With output as small
    // as this, the error may come only when buffers are flushed, so a program that ignored the
    // result of its last flush would still exit with 0.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The frame's words where it writes the result; the SubRip writer's own
    // where the library writes the subtitles to standard output itself.
    const QString frame = QStringLiteral("cannot write to standard output");
    const struct {
        QString program;
        QStringList args;
        QString said;
    } cases[] = {{kKorvel, {QStringLiteral("fonts"), QStringLiteral("list")}, frame},
                 {kKorvel,
                  {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), QStringLiteral("-")},
                  QStringLiteral("cannot write /dev/stdout: No space left on device")},
                 {kPyrelle, {QStringLiteral("--json"), QStringLiteral("drives"), QStringLiteral("--simulate")}, frame}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.program + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString());
        // The redirection has to be set before start(). Standard output then goes to the device
        // and cannot be read back, which leaves standard error and the exit code to tell of the
        // failure.
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(testpaths::binaryDir() + QStringLiteral("/bin/") + c.program, c.args);
        // False if the program did not start or still runs after 60 seconds, so a hanging program
        // fails the test and does not block it.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(errors.contains(c.said)) << errors.toStdString();
    }
}

// No font because the font folders could not be read is a failure naming
// the cause, not an empty list: with one descriptor free, no folder opens.
TEST(CliContract, FontsListWithNoFontBecauseOfAnErrorFails)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run-time needs descriptors of its own to start the program";
#endif
    const QString prlimit = QStringLiteral("/usr/bin/prlimit");
    if (!QFile::exists(prlimit))
        GTEST_SKIP() << "no prlimit";
    // The program is to start with standard input, output and error alone,
    // whatever descriptors the test runner left open to this process.
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        // The flag closes a descriptor only in the program that is started; this process keeps its
        // own open. An entry that was closed since the folder was listed does no harm, as fcntl()
        // then just returns an error.
        const int fd = entry.toInt();
        if (fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    QProcess p;
    // A limit of 4 allows descriptors 0 to 3, and the standard streams take three of them. The
    // last one is needed to load shared libraries, so an inherited descriptor 3 could keep the
    // program from starting at all. prlimit replaces itself with the program, so the exit code
    // read below is the program's own.
    p.start(prlimit,
            {QStringLiteral("--nofile=4"), testpaths::binaryDir() + QStringLiteral("/bin/") + kKorvel,
             QStringLiteral("--json"), QStringLiteral("fonts"), QStringLiteral("list")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    // Parsing succeeds only if standard output holds a single JSON document; with anything before
    // or after it, the error object comes out empty and the checks on it fail.
    const QJsonObject error =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("error")).toObject();
    EXPECT_EQ(error.value(QStringLiteral("message")).toString(), QStringLiteral("no font could be read"));
    EXPECT_EQ(error.value(QStringLiteral("kind")).toString(), QStringLiteral("io"));
    const QString cause = error.value(QStringLiteral("cause")).toString();
    EXPECT_TRUE(cause.contains(QStringLiteral("cannot open the font folder '/usr/share/fonts': Too many open files")))
        << cause.toStdString();
}

TEST(CliContract, SubRipOnStandardOutputKeepsTheStatusApart)
{
    for (const QString& out : {QStringLiteral("-"), QStringLiteral("/dev/stdout")}) {
        const CliRun run = runCli(kKorvel,
                                  {QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt(), out,
                                   QStringLiteral("--to"), QStringLiteral("2500ms")});
        EXPECT_EQ(run.exitCode, 0);
        // The complete output is compared, so a single byte of status or log among the cues would
        // fail. The end time 00:00:02,500 is the --to limit of 2500 ms.
        EXPECT_EQ(run.output.toStdString(), std::string("1\n00:00:01,000 --> 00:00:02,500\nThe kettle is on.\n\n"));
        // With standard output taken by the subtitles, the result object goes to standard error,
        // and a pipe receives SubRip text alone.
        EXPECT_TRUE(run.errors.contains(QStringLiteral("\"written\":true"))) << run.errors.toStdString();
    }
}

TEST(CliContract, HelpListsSubcommandsAndOptions)
{
    // A group without its subcommand is a usage error, so the list of subcommands comes on
    // standard error with exit code 2. Help that was asked for, as with --help below, goes to
    // standard output with 0.
    const CliRun group = runCliText(kKorvel, {QStringLiteral("fonts")});
    EXPECT_EQ(group.exitCode, 2);
    for (const QString& name :
         {QStringLiteral("fonts list"), QStringLiteral("fonts file"), QStringLiteral("fonts name")})
        EXPECT_TRUE(group.errors.contains(name)) << name.toStdString();
    const CliRun help = runCliText(kKorvel,
                                   {QStringLiteral("subtitle"), QStringLiteral("to-srt"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains(QStringLiteral("--from SECONDS"))) << help.output.toStdString();
    const CliRun speeds = runCliText(kPyrelle, {QStringLiteral("speeds"), QStringLiteral("--help")});
    EXPECT_TRUE(speeds.output.contains(QStringLiteral("--writer N"))) << speeds.output.toStdString();
}

// The manual page and --help say what the frame takes: the date and version,
// --version and where global options may stand, and the sections a manual
// page has.
TEST(CliContract, ManualPagesAndHelpAreComplete)
{
    for (const QString& program : {kKorvel, kPyrelle}) {
        SCOPED_TRACE(program.toStdString());
        const CliRun man = runCliText(program, {QStringLiteral("--help-man")});
        ASSERT_EQ(man.exitCode, 0);
        const QString head = man.output.section(QLatin1Char('\n'), 0, 0);
        // The program's name is put in for %1, and the version is matched only up to its second
        // number, so a new release or build date needs no change here.
        EXPECT_TRUE(head.contains(
            QRegularExpression(QStringLiteral("\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"%1 [0-9]+\\.[0-9]+").arg(program))))
            << head.toStdString();
        for (const char* section : {".SH EXAMPLES", ".SH ENVIRONMENT", ".SH SEE ALSO", ".SH EXIT STATUS"})
            EXPECT_TRUE(man.output.contains(QLatin1String(section))) << section;
        for (const char* variable : {"TERM", "TMPDIR"})
            EXPECT_TRUE(man.output.contains(QLatin1String(variable))) << variable;
        // In the source of a manual page a literal hyphen is written as \-, so the option appears
        // as \-\-version and a search for plain --version would not match it.
        EXPECT_TRUE(man.output.contains(QStringLiteral("\\-\\-version")));
        const CliRun help = runCliText(program, {QStringLiteral("--help")});
        EXPECT_TRUE(help.output.contains(QStringLiteral("--version"))) << help.output.toStdString();
        EXPECT_TRUE(help.output.contains(QStringLiteral("anywhere before a lone --"))) << help.output.toStdString();
    }
}

// The option forms users tried on the real programs.
TEST(CliContract, OptionsAsUsersGiveThem)
{
    // The rows cover joined short flags (-qv counts as both), global options before the command,
    // and --version, which is answered with nothing on standard error even though the folder given
    // to --sim-root does not exist. After a lone "--", -v is a font name and no option: the lookup
    // fails with 1 and quotes it, where a wrong option would give 2.
    const struct {
        QString program;
        QStringList args;
        int exitCode;
        const char* err; // a text standard error holds ("" : nothing)
    } cases[] = {
        {kKorvel,
         {QStringLiteral("-qv"), QStringLiteral("fonts"), QStringLiteral("list")},
         2,
         "-q and -v exclude each other"},
        {kKorvel,
         {QStringLiteral("--frob"), QStringLiteral("fonts"), QStringLiteral("list")},
         2,
         "korvel-cli: unknown option --frob; korvel-cli --help lists them\n"},
        {kPyrelle, {QStringLiteral("--simulate"), QStringLiteral("drives")}, 0, ""},
        {kPyrelle,
         {QStringLiteral("--simulate"), QStringLiteral("--sim-root"), QStringLiteral("/nonexistent/x"),
          QStringLiteral("--version")},
         0,
         ""},
        {kKorvel, {QStringLiteral("--json"), QStringLiteral("--version")}, 0, ""},
        {kKorvel,
         {QStringLiteral("fonts"), QStringLiteral("name"), QStringLiteral("--"), QStringLiteral("-v")},
         1,
         "'-v'"},
        {kKorvel, {QStringLiteral("subtitle"), QStringLiteral("--help")}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.program + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString());
        const CliRun run = runCliText(c.program, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        // An empty expectation needs a comparison of its own, because contains() with an empty
        // text is true whatever the program printed.
        if (*c.err)
            EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.err))) << run.errors.toStdString();
        else
            EXPECT_EQ(run.errors.toStdString(), std::string());
    }
    // The one line is all: no help text before it.
    const CliRun frob = runCliText(kKorvel,
                                   {QStringLiteral("--frob"), QStringLiteral("fonts"), QStringLiteral("list")});
    EXPECT_EQ(frob.errors.count(QLatin1Char('\n')), 1) << frob.errors.toStdString();
}

} // namespace
