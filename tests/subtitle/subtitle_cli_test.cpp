// korvel-cli's subtitle commands on the bundled samples, read back through
// their JSON results and exit codes.
#include "subtitle_test_support.h"

#include "cli_run.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs korvel-cli as a separate process and checks its exit code, its JSON or text output and the
// files it leaves on disk. The tests start it through korvelCli, where runCli puts --json before
// the arguments; the test of raw byte names goes through shellRun instead, which adds nothing.
// Input files and outputs live in SubtitleFiles folders that vanish with the object, so tests
// share no state. The exit codes are a contract here: 0 for success, 1 for a command that was
// valid but failed, 2 for bad usage.
CliRun korvelCli(const QStringList& args)
{
    return runCli(QStringLiteral("korvel-cli"), args);
}

TEST(SubtitleCli, InfoShowAndToSrt)
{
    const QString srt = testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
    const QString ssa = testpaths::fixture(QStringLiteral("subtitles/harbour.ssa"));

    CliRun info = korvelCli({QStringLiteral("subtitle"), QStringLiteral("info"), ssa});
    EXPECT_EQ(info.exitCode, 0);
    // ASSERT rather than EXPECT: with no result, the test has to stop before results[0] reads past
    // the end of the list.
    ASSERT_EQ(info.results.size(), 1);
    EXPECT_TRUE(info.results[0][QStringLiteral("accepted")].toBool());
    EXPECT_EQ(info.results[0][QStringLiteral("type")].toInt(), SUBFILE_SSA4);
    EXPECT_EQ(info.results[0][QStringLiteral("endTimeMs")].toInt(), 9000);

    // The delay's value begins with a minus sign and still has to be taken as the value of
    // --delay, not as another option. Three times follow it, so three results are expected, in the
    // order the times were given.
    CliRun show = korvelCli({QStringLiteral("subtitle"), QStringLiteral("show"), srt, QStringLiteral("--delay"),
                             QStringLiteral("-0.5"), QStringLiteral("1.5"), QStringLiteral("3.2"),
                             QStringLiteral("20")});
    EXPECT_EQ(show.exitCode, 0);
    ASSERT_EQ(show.results.size(), 3);
    const QJsonObject shown = show.results[0][QStringLiteral("subtitle")].toObject();
    EXPECT_EQ(shown[QStringLiteral("text")].toString(), QStringLiteral("The kettle is on."));
    EXPECT_EQ(shown[QStringLiteral("startMs")].toInt(), 1000);
    // Between cues and after the last, nothing is shown.
    EXPECT_TRUE(show.results[1][QStringLiteral("subtitle")].isNull());
    EXPECT_TRUE(show.results[2][QStringLiteral("subtitle")].isNull());

    SubtitleFiles files;
    const QString out = files.path(QStringLiteral("out.srt"));
    // The window in seconds, or in milliseconds with "ms".
    for (const QStringList& window : {QStringList{QStringLiteral("3"), QStringLiteral("6")},
                                      QStringList{QStringLiteral("3000ms"), QStringLiteral("6000ms")}}) {
        // Both rounds write to the same OUT, so the second also shows that an existing file is
        // replaced and not appended to.
        CliRun convert = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), ssa, out,
                                    QStringLiteral("--from"), window[0], QStringLiteral("--to"), window[1]});
        EXPECT_EQ(convert.exitCode, 0);
        // Output times count from the start of the window: the second cue, at 1 s here, lies at 3
        // + 1 = 4 s in the source. Its end at 3 s is the window's full length, 6 - 3. Cue numbers
        // start at 1 whatever came before the window.
        EXPECT_EQ(readAll(out).toStdString(),
                  std::string("1\n00:00:00,000 --> 00:00:00,500\nThe ferry is late again.\n\n"
                              "2\n00:00:01,000 --> 00:00:03,000\nSome of us fly,\nsome of us wait.\n\n"));
    }

    // A conversion that writes nothing leaves the earlier output as it was.
    const QByteArray before = readAll(out);
    // The range starts at 60 s, far past the script's end of 9 s found above. The 10 has to be a
    // length: read as an end time it would lie before the start, and the window would be refused
    // with exit 2 instead of 1.
    CliRun none = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), ssa, out, QStringLiteral("--source"),
                             QStringLiteral("60"), QStringLiteral("10")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(readAll(out), before);

    // OUT is absent, which is a mistake in the command itself, hence 2.
    CliRun usage = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), ssa});
    EXPECT_EQ(usage.exitCode, 2);
}

// Every format detection gives is named by `subtitle info`, read or not,
// with its end time when read.
TEST(SubtitleCli, InfoNamesEachFormat)
{
    // Several rows share an extension (.txt for three formats, .sub for five), so only the content
    // can tell them apart.
    const struct {
        const char* name;
        QByteArray content;
        int code;
        const char* typeName;
        // Milliseconds, worked out from each format's own unit: MPL2's [20] and PJS's 20 are
        // tenths of a second, AQTitle's 50 is a frame at 25 per second, and MPSub's "1 1" is a
        // wait of 1 s and then 1 s on screen. Each of these gives 2000. The row that is not read
        // expects 0.
        int endTime;
    } rows[] = {
        {"a.txt", "00:00:01:One\n00:00:03:\n", SUBFILE_TMPLAYER, "TMPlayer (h:m:s: timed lines)", 3000},
        {"a.smi", "<SAMI><BODY><SYNC Start=1000>One<SYNC Start=2000>&nbsp;</BODY></SAMI>\n", SUBFILE_SAMI, "SAMI",
         2000},
        {"b.sub", "[INFORMATION]\n00:00:01.00,00:00:02.00\nOne\n", SUBFILE_SUBVIEWER2, "SubViewer 2", 2000},
        {"c.sub", "{T 00:00:01:00\nOne\n}\n", SUBFILE_BRACE_T, "{T h:m:s:f} timed lines (recognised, not read)", 0},
        {"b.txt", "[10][20]One\n", SUBFILE_MPL2, "MPL2, or SubViewer 1 with lone [h:m:s] lines", 2000},
        {"a.aqt", "-->> 25\nOne\n-->> 50\n", SUBFILE_AQTITLE, "AQTitle", 2000},
        {"c.txt", "10,20,\"One\"\n", SUBFILE_PJS, "PJS", 2000},
        {"d.sub", "FORMAT=TIME\n1 1\nOne\n", SUBFILE_MPSUB, "MPSub", 2000},
        {"a.jss", "0:00:01.00 0:00:02.00 D One\n", SUBFILE_JACOSUB, "JACOSub", 2000},
        {"a.rt", "<window>\n<time begin=\"1\" end=\"2\"/>One\n", SUBFILE_REALTEXT, "RealText", 2000},
        {"e.sub", "[00:00:01]One\n[00:00:02]\n", SUBFILE_SUBVIEWER1, "SubViewer 1", 2000},
        {"f.sub", "*** START SCRIPT\n[00:00:01]\nOne\n[00:00:02]\n\n", SUBFILE_START_SCRIPT,
         "SubViewer 1 (*** START SCRIPT header)", 2000},
        {"a.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n", SUBFILE_WEBVTT, "WebVTT", 2000},
    };
    SubtitleFiles files;
    for (const auto& row : rows) {
        // The file name is the row's label in a failure, so a new row needs a name not used yet.
        SCOPED_TRACE(row.name);
        CliRun info = korvelCli({QStringLiteral("subtitle"), QStringLiteral("info"),
                                 files.write(QString::fromLatin1(row.name), row.content)});
        // This holds for the {T row too: naming a format counts as success even when its cues are
        // not read.
        EXPECT_EQ(info.exitCode, 0);
        ASSERT_EQ(info.results.size(), 1);
        EXPECT_EQ(info.results[0][QStringLiteral("type")].toInt(), row.code);
        // One side is a std::string, so the texts are compared and not two pointers.
        EXPECT_EQ(info.results[0][QStringLiteral("typeName")].toString().toStdString(), row.typeName);
        EXPECT_EQ(info.results[0][QStringLiteral("endTimeMs")].toInt(), row.endTime);
    }
}

// Hidden and System add dot files and special entries such as broken links, which a plain listing
// leaves out, so a temporary file left under a dot name is seen. Without "." and ".." an empty
// folder gives an empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whatever makes a conversion fail, OUT keeps what it held (or stays
// absent), nothing is left beside it, and the message says so.
TEST(SubtitleCli, AFailedConversionLeavesOutAsItWas)
{
    const QString srt = testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
    struct Case {
        const char* what;
        QStringList window;
        // Whether kept.srt is already there when the command runs.
        bool existing;
    };
    // These windows do hold time, 100 s and 10 s, so the command is valid and fails only because
    // no cue falls inside. That is why exit 1 is expected, not the 2 that a window without time
    // gets.
    const Case cases[] = {
        {"an empty window over a file",
         {QStringLiteral("--from"), QStringLiteral("500"), QStringLiteral("--to"), QStringLiteral("600")},
         true},
        {"an empty window, no file",
         {QStringLiteral("--from"), QStringLiteral("500"), QStringLiteral("--to"), QStringLiteral("600")},
         false},
        {"a source range past the end", {QStringLiteral("--source"), QStringLiteral("60"), QStringLiteral("10")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: in a shared one, the file written by the first case would
        // still be there for the case that needs none.
        SubtitleFiles files;
        const QString out = files.path(QStringLiteral("kept.srt"));
        const QByteArray old("1\n00:00:00,000 --> 00:00:01,000\nthe user's own\n\n");
        if (c.existing)
            files.write(QStringLiteral("kept.srt"), old);
        const CliRun run = korvelCli(QStringList{QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, out}
                                     + c.window);
        EXPECT_EQ(run.exitCode, 1);
        // The same words are expected whether or not OUT existed before.
        EXPECT_TRUE(run.errors.contains(QStringLiteral("kept.srt is left as it was"))) << run.errors.toStdString();
        if (c.existing) {
            EXPECT_EQ(readAll(out), old);
        } else {
            EXPECT_FALSE(QFileInfo::exists(out));
        }
        // The whole folder is compared, not just OUT, so a partly written or temporary file beside
        // it fails the test.
        EXPECT_EQ(entriesOf(QFileInfo(out).path()),
                  c.existing ? QStringList{QStringLiteral("kept.srt")} : QStringList{});
    }
}

// The file being converted is never the output: refused, and kept.
TEST(SubtitleCli, TheSubtitleFileIsNotItsOwnOutput)
{
    SubtitleFiles files;
    const QByteArray body("1\n00:00:01,000 --> 00:00:02,000\nhello\n\n");
    const QString srt = files.write(QStringLiteral("self.srt"), body);
    // The same path is given as input and as OUT.
    const CliRun run = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, srt});
    EXPECT_EQ(run.exitCode, 1);
    // Other failures exit with 1 as well; the message shows that this one is the refusal meant
    // here.
    EXPECT_TRUE(run.errors.contains(QStringLiteral("the subtitle file itself"))) << run.errors.toStdString();
    EXPECT_EQ(readAll(srt), body);
}

// Mistakes in the command are bad usage (exit 2) and write nothing: SubRip
// under another subtitle format's name (unless --force), and a window that
// holds no time.
TEST(SubtitleCli, ToSrtRefusesAWrongNameAndAnEmptyWindow)
{
    const QString srt = testpaths::fixture(QStringLiteral("subtitles/harbour.srt"));
    // The capitals in out.VTT check that the suffix is matched without regard to case, and plain
    // "out" that a name without a suffix is accepted. 1500ms and 1.5 are the same instant in two
    // units, so the ends must be brought to one unit before they are compared, and equal ends
    // count as empty.
    const struct {
        const char* out;
        QStringList extra;
        int code;
        const char* said; // on standard error; empty: success
    } cases[] = {
        {"out.ass", {}, 2, "out.ass: to-srt writes SubRip; name the file .srt"},
        {"out.VTT", {}, 2, "out.VTT: to-srt writes SubRip"},
        {"out.sub", {}, 2, "to-srt writes SubRip"},
        {"out.ass", {QStringLiteral("--force")}, 0, ""},
        {"out.srt", {}, 0, ""},
        {"out", {}, 0, ""},
        {"out.srt",
         {QStringLiteral("--from"), QStringLiteral("2"), QStringLiteral("--to"), QStringLiteral("1")},
         2,
         "the window is empty: --to (1 s) is not after --from (2 s)"},
        {"out.srt",
         {QStringLiteral("--from"), QStringLiteral("1500ms"), QStringLiteral("--to"), QStringLiteral("1.5")},
         2,
         "the window is empty"},
        {"out.srt", {QStringLiteral("--source"), QStringLiteral("1"), QStringLiteral("0")}, 2, "the window is empty"},
    };
    for (const auto& c : cases) {
        // out.srt and out.ass occur in more than one row, so the label needs the options as well.
        SCOPED_TRACE(std::string(c.out) + " " + c.extra.join(QLatin1Char(' ')).toStdString());
        SubtitleFiles files;
        const QString out = files.path(QString::fromLatin1(c.out));
        QStringList args{QStringLiteral("subtitle"), QStringLiteral("to-srt"), srt, out};
        // {--source, 1, 0} is passed on as "1 0 --source", so the numbers are also tried in front
        // of the option; the other tests put them after it. value(0) gives an empty string for a
        // row without extras, where [0] would be out of range.
        if (c.extra.value(0) == QLatin1String("--source"))
            args << c.extra.mid(1) << QStringLiteral("--source");
        else
            args << c.extra;
        const CliRun run = korvelCli(args);
        EXPECT_EQ(run.exitCode, c.code) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.said))) << run.errors.toStdString();
        // OUT must exist after a success and must not after a refusal; the new folder per row
        // makes sure that no earlier row left it there.
        EXPECT_EQ(QFileInfo::exists(out), c.code == 0);
        if (c.code == 2) {
            // Bad usage still yields a JSON result. If there were none, last() gives an empty
            // object and the comparison fails without a crash.
            EXPECT_EQ(run.last()[QStringLiteral("error")].toObject()[QStringLiteral("kind")].toString(),
                      QStringLiteral("usage"));
        }
    }
}

// korvel-cli run by the shell in `dir` with a command line of bytes (QProcess
// would pass its arguments through the locale's text); what it printed.
struct ByteRun {
    // The exit code, or -1 when the run did not finish.
    int code;
    QByteArray out;
    QByteArray err;
};

// With sh -c, the argument after the script becomes $0, so scripts reach korvel-cli as "$0"
// without quoting its path. Their exec replaces the shell, and the exit code is then korvel-cli's
// own. Keep scripts in ASCII: they too pass through the locale's text, so odd bytes are made
// inside the shell by printf.
ByteRun shellRun(const QString& dir, const QByteArray& script)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"), QString::fromLatin1(script),
             testpaths::binaryDir() + QStringLiteral("/bin/korvel-cli")});
    // False after 60 s, and also when sh could not be started.
    if (!p.waitForFinished(60000))
        return {-1, {}, {}};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A name that is not UTF-8 opens and is written as given; a name with
// control characters reaches the terminal escaped, quoted as a shell takes
// it back.
TEST(SubtitleCli, NamesAreTheirBytesAndShowEscaped)
{
    SubtitleFiles files;
    // No file x is made; the name only serves to get the folder's path.
    const QString dir = QFileInfo(files.path(QStringLiteral("x"))).absolutePath();
    QFile fixture(testpaths::fixture(QStringLiteral("subtitles/harbour.srt")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray body = fixture.readAll();
    // The byte 0xFF never occurs in UTF-8, so this name cannot be valid text.
    const QByteArray name = QFile::encodeName(dir) + "/\xe9\xff.srt";
    // Plain POSIX calls take the name as bytes, while QFile would convert it from a QString.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, body.constData(), static_cast<size_t>(body.size())), body.size());
    ::close(fd);

    // printf turns octal into bytes: \351 is 3*64 + 5*8 + 1 = 233 = 0xE9, and \377 is 0xFF. The
    // backslashes are doubled so that C++ leaves them to the shell.
    const ByteRun info = shellRun(dir, "exec \"$0\" --json subtitle info \"$(printf '\\351\\377.srt')\"");
    EXPECT_EQ(info.code, 0) << info.err.toStdString();
    // JSON carries the stray bytes as the code units U+DC00 + byte.
    EXPECT_TRUE(info.out.contains("\"file\":\"\\udce9\\udcff.srt\"")) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains("\"accepted\":true")) << info.out.toStdString();

    // Run without --json, so standard output is the text meant for a terminal.
    const ByteRun convert = shellRun(
        dir, "exec \"$0\" subtitle to-srt \"$(printf '\\351\\377.srt')\" \"$(printf 'out\\351.srt')\"");
    EXPECT_EQ(convert.code, 0) << convert.err.toStdString();
    struct stat st {};
    // stat with the raw bytes proves that the file on disk has exactly this name, not a converted
    // one.
    EXPECT_EQ(::stat((QFile::encodeName(dir) + "/out\xe9.srt").constData(), &st), 0);
    EXPECT_TRUE(convert.out.contains("written: $'out\\351.srt'")) << convert.out.toStdString();

    // \033 is the escape character; printed raw, "\033[31m" would turn the terminal's text red.
    const ByteRun missing = shellRun(dir, "exec \"$0\" subtitle info \"$(printf '\\033[31mnone.srt')\"");
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("cannot read $'\\e[31mnone.srt'")) << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains('\x1b')) << missing.err.toStdString();
    // -v is tried because its extra messages must not let the raw byte through either.
    const ByteRun verbose = shellRun(dir, "exec \"$0\" -v subtitle info \"$(printf '\\351\\377.srt')\"");
    EXPECT_EQ(verbose.code, 0);
    EXPECT_FALSE(verbose.err.contains('\xe9')) << verbose.err.toStdString();
}

} // namespace

namespace {

// --charset names the file's code page on each subtitle command; info says
// which encoding was used and how it was chosen.
TEST(SubtitleCli, CharsetNamesTheCodePageAndInfoSaysHowItWasChosen)
{
    // Russian in KOI8-R; read as Windows-1251 it gives other letters.
    const QByteArray text = QTextCodec::codecForName("KOI8-R")->fromUnicode(QStringLiteral("Привет, мир"));
    SubtitleFiles files;
    const QString file = files.write(QStringLiteral("k.srt"), "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n\n");
    // The text expected wherever --charset says windows-1251. Correct Russian there would mean
    // that detection had overruled the option.
    const QString misread = QTextCodec::codecForName("windows-1251")->toUnicode(text);

    CliRun detected = korvelCli({QStringLiteral("subtitle"), QStringLiteral("info"), file});
    ASSERT_EQ(detected.results.size(), 1);
    EXPECT_EQ(detected.results[0][QStringLiteral("encoding")].toString(), QStringLiteral("KOI8-R"));
    EXPECT_EQ(detected.results[0][QStringLiteral("encodingChosenBy")].toString(), QStringLiteral("detected"));

    CliRun given = korvelCli({QStringLiteral("subtitle"), QStringLiteral("info"), file, QStringLiteral("--charset"),
                              QStringLiteral("cp1251")});
    ASSERT_EQ(given.results.size(), 1);
    // The alias cp1251 was given, but the codec's full name is reported.
    EXPECT_EQ(given.results[0][QStringLiteral("encoding")].toString(), QStringLiteral("windows-1251"));
    EXPECT_EQ(given.results[0][QStringLiteral("encodingChosenBy")].toString(), QStringLiteral("given"));

    // 1.5 s lies inside the file's only cue, from 1 s to 2 s.
    CliRun show = korvelCli({QStringLiteral("subtitle"), QStringLiteral("show"), file, QStringLiteral("--charset"),
                             QStringLiteral("windows-1251"), QStringLiteral("1.5")});
    ASSERT_EQ(show.results.size(), 1);
    EXPECT_EQ(show.results[0][QStringLiteral("subtitle")].toObject()[QStringLiteral("text")].toString(), misread);

    const QString out = files.path(QStringLiteral("o.srt"));
    CliRun convert = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), file, out,
                                QStringLiteral("--charset"), QStringLiteral("windows-1251")});
    EXPECT_EQ(convert.exitCode, 0);
    // The output is UTF-8 whatever the input's code page.
    EXPECT_TRUE(readAll(out).contains(misread.toUtf8()));

    // A name no codec knows is bad usage; nothing is written.
    QFile::remove(out);
    CliRun bad = korvelCli({QStringLiteral("subtitle"), QStringLiteral("to-srt"), file, out,
                            QStringLiteral("--charset"), QStringLiteral("no-such-page")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(out));

    // A marked file says so.
    const QString marked = files.write(QStringLiteral("m.srt"),
                                       "\xEF\xBB\xBF"
                                       "1\n00:00:01,000 --> 00:00:02,000\nA\n\n");
    // EF BB BF is the UTF-8 byte order mark. It stands in a literal of its own because the "1"
    // after it is a hex digit and would be read as part of the \xBF escape.
    CliRun mark = korvelCli({QStringLiteral("subtitle"), QStringLiteral("info"), marked});
    ASSERT_EQ(mark.results.size(), 1);
    EXPECT_EQ(mark.results[0][QStringLiteral("encodingChosenBy")].toString(), QStringLiteral("mark"));
}

} // namespace
