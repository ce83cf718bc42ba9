// Accepting a track's file, reading it into lines, recognising its format
// and finding the end of its last cue.
#include "subtitle_test_support.h"

#include "log_capture.h"
#include "watchdog.h"

#include <QDir>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test creates none of the named files, so the answer has to come from the name alone.
// "film.srt.bak" is refused because only the text after the last dot counts, while "x.vtt.txt"
// passes for the same reason. "dir.srt/x.idx" shows that a suffix on the folder lends nothing to
// the file in it.
TEST(ExternalAccept, ExtensionsAreComparedCaseBlindOnTheLastSuffix)
{
    ProbedSubtitle s;
    const struct {
        const char* name;
        bool accepted;
    } rows[] = {
        {"Film.SRT", true}, {"film.srt.bak", false}, {"film", false},     {"film.", false},         {"x.ass", true},
        {"x.sub", true},    {"x.ssa", true},         {"x.smi", true},     {"x.rt", true},           {"x.txt", true},
        {"x.aqt", true},    {"x.jss", true},         {"x.js", true},      {"dir.srt/x.idx", false}, {"x.ASS", true},
        {"x.vtt", true},    {"X.VTT", true},         {"x.vtt.txt", true}, {"x.vtt.bak", false},
    };
    for (const auto& row : rows) {
        QString path = QString::fromLatin1(row.name);
        EXPECT_EQ(s.isSupportFile(path), row.accepted) << row.name;
    }
}

// A track turned down before its file is read leaves no bound track, no store and an end time of
// 0, and logs exactly one line. A maintainer who adds a log line to that early path breaks the
// count checked here.
TEST(ExternalAccept, RefusedTracksLoadNothingAndLogTheirCause)
{
    SubtitleFiles files;
    const QString srt = files.write("a.srt", "1\n00:00:01,000 --> 00:00:04,000\nHi\n\n");
    // The content is a valid SubRip cue under an extension that is not accepted, so the extension
    // is the only thing left to refuse it for.
    const QString vtt = files.write("a.idx", "1\n00:00:01,000 --> 00:00:04,000\nHi\n\n");

    TrackInfo wrongType = externalTrack(srt);
    // The path still names a good file; only the type differs, which keeps this case apart from
    // the path and extension cases below.
    wrongType.type = TRACK_INTERNAL_SUBTITLE;
    TrackInfo nullPath = externalTrack(QString());
    TrackInfo missing = externalTrack(files.path("missing.srt"));
    TrackInfo badExtension = externalTrack(vtt);
    struct {
        TrackInfo* info;
        std::string named; // what the one level-2 line must name
    } cases[] = {{nullptr, "no track"},
                 {&wrongType, "no external subtitle track"},
                 {&nullPath, "names no subtitle file"},
                 {&missing, QFile::encodeName(files.path("missing.srt")).toStdString() + " does not exist"},
                 {&badExtension, QFile::encodeName(vtt).toStdString()}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        // A new capture for each case keeps the count of lines at that case's own, and it is in
        // place before the reader exists, so nothing the reader logs is missed.
        LogCapture log;
        ProbedSubtitle s;
        EXPECT_FALSE(s.setTrackInfo(c.info));
        EXPECT_EQ(s.boundTrack(), nullptr);
        EXPECT_EQ(s.store(), nullptr);
        EXPECT_EQ(s.retriveEndTime(), 0);
        const auto lines = log.lines();
        // This must be an ASSERT: the next checks read lines[0], which does not exist when nothing
        // was logged.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LOG_ERROR);
        EXPECT_NE(lines[0].text.find(c.named), std::string::npos) << lines[0].text;
    }

    // A path that exists but cannot be read (here a folder) is named with
    // the system's reason.
    ASSERT_TRUE(QDir().mkpath(files.path("folder.srt")));
    // The folder passes the checks on type, existence and extension and fails only when it is
    // read. By then more than the one error line is logged, the ending time among them, so this
    // case stands outside the table that demands a single line.
    TrackInfo folder = externalTrack(files.path("folder.srt"));
    LogCapture log;
    ProbedSubtitle s;
    EXPECT_FALSE(s.setTrackInfo(&folder));
    EXPECT_EQ(s.store(), nullptr);
    bool named = false;
    for (const auto& line : log.lines()) {
        // The result gathers over the lines, since the error may stand anywhere among them. rfind
        // with position 0 can match only at the start of the text, so comparing it with 0 is a
        // "starts with" test; what follows the colon is left open because the reason is the
        // system's wording.
        named = named
            || (line.level == LOG_ERROR
                && line.text.rfind("Cannot read the subtitle file "
                                       + QFile::encodeName(files.path("folder.srt")).toStdString() + ": ",
                                   0)
                    == 0);
    }
    EXPECT_TRUE(named);
}

// Inputs that are no subtitle file under a subtitle file's name: refused
// at once, without waiting for a FIFO's writer or reading a device or a
// huge or zero-filled file, each named for what it is.
TEST(ExternalAccept, OddInputsAreRefusedUpFrontNamingWhatTheyAre)
{
    SubtitleFiles files;
    const QString fifo = files.path("pipe.srt");
    // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would
    // hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = files.path("zero.srt");
    // The track's path is a symbolic link with an accepted extension, so the kind of file has to
    // be found from the link's target, not from the link itself.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = files.write("huge.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
    // truncate lengthens the file to 2^30 + 1 = 1073741825 bytes without writing them. The file
    // still begins with a readable cue, so its size is the only ground for refusal, and the
    // message must give that size.
    ASSERT_EQ(truncate(QFile::encodeName(huge).constData(), (1LL << 30) + 1), 0);
    const QString sparse = files.path("sparse.srt");
    {
        // The inner block closes the file at its end, which flushes the cue to disk before the
        // reader opens it.
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 200 MiB of zeros come first and the valid cue begins at offset 209715200. The expected
        // refusal, "only zero bytes", therefore has to be reached without reading as far as the
        // cue.
        ASSERT_TRUE(f.resize(200LL << 20)); // a hole, then one cue
        ASSERT_TRUE(f.seek(200LL << 20));
        f.write("1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
    }
    ASSERT_TRUE(QDir().mkpath(files.path("folder.srt")));
    const struct {
        QString path;
        const char* named;
    } cases[] = {{fifo, "FIFO"},
                 {zero, "character device"},
                 {huge, "larger (1073741825 bytes)"},
                 {sparse, "only zero bytes"},
                 {files.path("folder.srt"), "folder"}};
    // The time limit is set up once, before the loop: a reader that waits on the FIFO or goes on
    // reading the endless device would never come back to fail an expectation.
    Watchdog watchdog("a subtitle file that is no regular file", std::chrono::seconds(30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        LogCapture log;
        ProbedSubtitle s;
        TrackInfo track = externalTrack(c.path);
        EXPECT_FALSE(s.setTrackInfo(&track));
        EXPECT_EQ(s.store(), nullptr);
        std::vector<LogCapture::Line> lines;
        // Lines of other levels are let through here; the rule is one error per refused input, not
        // one line as for the tracks refused before reading.
        for (const auto& line : log.lines())
            if (line.level == LOG_ERROR)
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u);
        const std::string head = "Cannot read the subtitle file " + QFile::encodeName(c.path).toStdString() + ": ";
        EXPECT_EQ(lines[0].text.rfind(head, 0), 0u) << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.named), std::string::npos) << lines[0].text;
    }
}

// One file content and the code it must be recognised as. SUBFILE_NONE as the code also means that
// setTrackInfo must return false.
struct DetectRow {
    const char* what;
    QByteArray content;
    int code;
};

// Several rows would pass more than one test, and they fix the order of the tests. The SAMI row
// also holds "{1}{2}x", yet gives 7. "[00:00:01]Hello" gives 17, but with the text on the next
// line the bare "[00:00:01]" gives 10. Moving a test up or down in the reader changes such
// answers.
TEST(ExternalDetect, TheFirstPassingTestInOrderDecides)
{
    // The binary row gives its length, 14, because a QByteArray built from a plain C string would
    // end at the first NUL, here the very first byte, and the row would turn into a second empty
    // file.
    const DetectRow rows[] = {
        {"SAMI", "<SAMI>\n<BODY>{1}{2}x\n", 7},
        {"MicroDVD", "{25}{75}Hello\n", SUBFILE_MICRODVD},
        {"MicroDVD without end frame", "{25}{}Hello\n", SUBFILE_MICRODVD},
        {"brace and number", "{5}whatever\n", SUBFILE_MICRODVD},
        {"SubRip", "1\n00:00:01,000 --> 00:00:04,000\nHi\n", SUBFILE_SUBRIP},
        {"dotted SubRip", "00:00:01.000 --> 00:00:04.000\nHi\n", SUBFILE_SUBRIP_DOT},
        {"SSA v1", "!: This is a Sub Station Alpha v1 script.\n", SUBFILE_SSA1},
        {"v4.00+", "[Script Info]\nScriptType: v4.00+\n", SUBFILE_ASS},
        {"v4.00+ without blank", "ScriptType:v4.00+\n", SUBFILE_ASS},
        {"v4.00", "[Script Info]\nScriptType: v4.00\n", SUBFILE_SSA4},
        {"v4.00 without blank", "ScriptType:v4.00\n", SUBFILE_SSA4},
        {"signature then blank", "ScriptType:v4.00+ \n", SUBFILE_NONE},
        {"Marked dialogue", "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,,Hi\n", SUBFILE_SSA4},
        {"layer dialogue", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n", SUBFILE_ASS},
        {"[INFORMATION]", "[INFORMATION]\n[TITLE]x\n", 8},
        {"JACOSub times", "0:00:01.00 0:00:02.00 D text\n", 14},
        {"JACOSub frames", "@10 @20 text\n", 14},
        {"h:m:s: lines", "00:00:01:Hello\n", 6},
        {"h:m:s lines", "00:00:01 Hello\n", 6},
        {"{T lines", "{T 00:00:01:00\nHello\n}\n", 9},
        {"[h:m:s]", "[00:00:01]Hello\n", 17},
        {"[h:m:s] alone passes [%d][] first", "[00:00:01]\nHello\n", 10},
        {"START SCRIPT", "*** START SCRIPT 1\n", 18},
        {"[start][end]", "[10][20]Hello\n", 10},
        {"[start][]", "[10][]Hello\n", 10},
        {"FORMAT=frames", "FORMAT=25\n", 13},
        {"FORMAT=TIME", "FORMAT=TIME\n", 13},
        {"FORMAT=TIMX", "FORMAT=TIMX\n", SUBFILE_NONE},
        {"AQTitle", "-->> 100\nHello\n", 11},
        {"start,end,", "100,200,Hello\n", 12},
        {"{h:m:s} is taken by the MicroDVD test first", "{0:00:01}Hello\n", SUBFILE_MICRODVD},
        {"RealText", "<window>\n<time begin=\"1\"/>Hello\n", 16},
        {"nothing", "just words\nand more words\n", SUBFILE_NONE},
        {"empty file", "", SUBFILE_NONE},
        {"binary", QByteArray("\x00\x01\x02\xff\xfe\x00garbage", 14), SUBFILE_NONE},
    };
    SubtitleFiles files;
    for (const DetectRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share the name f.txt, so the extension cannot help: the code has to come from
        // the content.
        TrackInfo track = externalTrack(files.write("f.txt", row.content));
        ProbedSubtitle s;
        EXPECT_EQ(s.setTrackInfo(&track), row.code != SUBFILE_NONE);
        EXPECT_EQ(s.type(), row.code);
        EXPECT_NE(s.store(), nullptr); // the lines stay loaded either way
    }
}

// An empty file is refused like one of unknown format, but it was read: its store exists, unlike
// that of a file that could not be opened.
TEST(ExternalDetect, AnEmptyFileIsOneEmptyLineAndNoFormat)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("empty.srt", ""));
    LogCapture log;
    ProbedSubtitle s;
    EXPECT_FALSE(s.setTrackInfo(&track));
    ASSERT_NE(s.store(), nullptr);
    // No line comes from the file itself; the one counted is the empty line that closes every
    // store.
    EXPECT_EQ(s.store()->count, 1);
    EXPECT_EQ(s.line(0), "");
    EXPECT_EQ(s.type(), SUBFILE_NONE);
    EXPECT_EQ(s.retriveEndTime(), 0);
    EXPECT_TRUE(log.contains(LOG_INFO, "The ending time is 0"));
    EXPECT_FALSE(lookup(s, 1000).result);
}

// Recognising a format and reading its cues are separate steps. The "{T" form gets a type and is
// accepted, but yields no cues, so the end stays 0 and a lookup inside the written time finds
// nothing.
TEST(ExternalDetect, ARecognisedFormatWithoutReaderIsAcceptedWithEndZero)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.sub", "{T 00:00:01:00\nHi\n}\n"));
    LogCapture log;
    ProbedSubtitle s;
    EXPECT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(s.type(), 9);
    EXPECT_EQ(s.retriveEndTime(), 0);
    EXPECT_TRUE(log.contains(LOG_INFO, "The ending time is 0"));
    const Answer a = lookup(s, 1000);
    EXPECT_FALSE(a.result);
    EXPECT_EQ(a.text, "<null>");
}

// The counterpart of the empty file: here no store is made at all. The ending time is logged even
// so, which tells this failure from the tracks refused earlier without that line.
TEST(ExternalDetect, AFileThatCannotBeOpenedHasNoLines)
{
    SubtitleFiles files;
    ASSERT_TRUE(QDir(files.path("")).mkdir("folder.srt"));
    TrackInfo track = externalTrack(files.path("folder.srt"));
    LogCapture log;
    ProbedSubtitle s;
    EXPECT_FALSE(s.setTrackInfo(&track));
    EXPECT_EQ(s.store(), nullptr);
    EXPECT_EQ(s.type(), SUBFILE_NONE);
    EXPECT_TRUE(log.contains(LOG_INFO, "The ending time is 0"));
}

TEST(ExternalLoad, LinesLoseTheirLineEndsAndTheStoreEndsWithAnEmptyLine)
{
    SubtitleFiles files;
    // "\n", "\r\n", a lone "\r" (old Mac files) and "\r\r\n" (a CRLF file
    // converted once more) each end one line.
    const QByteArray bytes("one\r\ntwo\nthree\rfour\r\r\n\r\rlast without end");
    TrackInfo track = externalTrack(files.write("a.srt", bytes));
    ProbedSubtitle s;
    // The result is not checked, as these lines are no subtitle format; the store is kept in spite
    // of that and is what the test looks at.
    s.setTrackInfo(&track);
    ASSERT_NE(s.store(), nullptr);
    // Traced through the bytes: "four\r\r\n" is one line, and the two "\r" after it end one empty
    // line each, which gives the two empty strings in the middle. The last string is the closing
    // line of the store, there although the file ends without a line end, so the count is 8.
    const std::vector<std::string> expected{"one", "two", "three", "four", "", "", "last without end", ""};
    ASSERT_EQ(static_cast<size_t>(s.store()->count), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(s.line(static_cast<int>(i)), expected[i]) << "line " << i;
}

TEST(ExternalLoad, ByteOrderMarksChooseTheDecodingAndLinesAreStoredAsUtf8)
{
    const QString text = QString::fromUtf8("1\n00:00:01,000 --> 00:00:02,000\nGrüße – 日本\n\n");
    const QByteArray utf8 = text.toUtf8();
    QByteArray le("\xff\xfe", 2), be("\xfe\xff", 2);
    // A QChar is one UTF-16 unit, so its two bytes only have to be put in the right order. For
    // U+65E5 the little-endian file gets E5 65 and the big-endian one 65 E5.
    for (QChar c : text) {
        const ushort u = c.unicode();
        le.append(char(u & 0xff)).append(char(u >> 8));
        be.append(char(u >> 8)).append(char(u & 0xff));
    }
    const struct {
        const char* name;
        QByteArray bytes;
        const char* codec;
    } rows[] = {
        {"UTF-8 with mark", QByteArray("\xef\xbb\xbf", 3) + utf8, "UTF-8"},
        {"UTF-16LE", le, "UTF-16LE"},
        {"UTF-16BE", be, "UTF-16BE"},
    };
    SubtitleFiles files;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString path = files.write("m.srt", row.bytes);
        ProbedSubtitle s;
        // Ten bytes hold the longest name expected here, "UTF-16LE", with its terminator: 8 + 1 =
        // 9. A longer codec name would need a larger buffer at the callers.
        char name[10] = {0};
        ASSERT_TRUE(s.getTextCodecName(name, path));
        EXPECT_STREQ(name, row.codec);
        TrackInfo track = externalTrack(path);
        ASSERT_TRUE(s.setTrackInfo(&track));
        EXPECT_EQ(s.line(0), "1"); // the mark is not part of the first line
        EXPECT_EQ(s.line(2), "Grüße – 日本");
        EXPECT_EQ(lookup(s, 1500).text, "Grüße – 日本");
    }

    // Without a mark, bytes that are no valid UTF-8 are 8-bit text (here
    // too little of it for a detector: Windows-1252).
    QString plain = files.write("plain.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xe9\n\n");
    ProbedSubtitle s;
    char name[10] = {0};
    // False means that no mark was found, not that the file is unreadable: the same file loads
    // below. The byte E9 would open a three-byte UTF-8 sequence, but a line end follows, so the
    // text is not valid UTF-8 and E9 is read as "é".
    EXPECT_FALSE(s.getTextCodecName(name, plain));
    TrackInfo track = externalTrack(plain);
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(s.line(2), "Café");
}

TEST(ExternalLoad, HugeLinesAndNulBytesAreKeptWhole)
{
    SubtitleFiles files;
    QByteArray big = "1\n00:00:01,000 --> 00:00:02,000\n";
    big += QByteArray(3 * 1024 * 1024, 'w');
    big += "\n\n2\n00:00:03,000 --> 00:00:04,000\nbefore";
    // The NUL is added as a byte array of length 1, since appending "\0" as a C string would add
    // nothing.
    big += QByteArray(1, '\0');
    big += "after\n\n";
    TrackInfo track = externalTrack(files.write("big.srt", big));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(lookup(s, 1500).text.size(), 3u * 1024 * 1024);
    EXPECT_EQ(lookup(s, 3500).text, "before"); // a line is a C string: it ends at a NUL
    // The end belongs to the second cue, so reading went on beyond the line of 3 MiB.
    EXPECT_EQ(s.retriveEndTime(), 4000);
}

struct EndRow {
    const char* what;
    const char* name;
    QByteArray content;
    int end;
};

// The end is a maximum over the cues in milliseconds, not the end of the last cue, because files
// need not be in order of time.
TEST(ExternalEndTime, TheLargestCueEndOfEachFormat)
{
    // SubRip's fraction counts as whole milliseconds, so "02,25" is 2000 + 25 = 2025, and SSA's as
    // hundredths, so "01.5" is 1000 + 5 * 10 = 1050. With the rate changing on the way, frame 20
    // at 25 fps is 800 and frame 40 at 10 fps is 4000. At 29.97 fps frame 112000 is 3737070, where
    // frames of 33 ms would give 3696000.
    const EndRow rows[] = {
        {"one SubRip cue", "a.srt", "1\n00:00:01,000 --> 00:00:04,000\nHi\n", 4000},
        {"fraction as whole ms", "a.srt", "00:00:01,5 --> 00:00:02,25\nHi\n", 2025},
        {"largest, not last", "a.srt", "00:00:05,000 --> 00:00:09,000\nA\n\n00:00:01,000 --> 00:00:02,000\nB\n", 9000},
        {"dotted SubRip", "a.srt", "00:01:00.100 --> 01:00:00.200\nHi\n", 3600200},
        {"MicroDVD at 25 fps", "a.sub", "{1}{1}25\n{100}{150}Hi\n", 6000},
        // Without a rate line 23.976 fps; a frame's time is
        // trunc(frame * 1000 / fps), not frames of whole milliseconds.
        {"MicroDVD without rate", "a.sub", "{100}{150}Hi\n", 6256},
        {"rate line with text", "a.sub", "{1}{100}Hello\n{100}{150}Hi\n", 6256},
        {"23.976 fps", "a.sub", "{1}{1}23.976\n{100}{150}Hi\n", 6256},
        {"29.97 fps", "a.sub", "{1}{1}29.97\n{100}{150}Hi\n", 5005},
        {"29.97 fps after an hour does not drift", "a.sub", "{1}{1}29.97\n{100}{112000}Hi\n", 3737070},
        {"rate changes on the way", "a.sub", "{1}{1}25\n{10}{20}A\n{1}{1}10\n{30}{40}B\n", 4000},
        {"open MicroDVD cue counts its start", "a.sub", "{1}{1}25\n{10}{20}A\n{50}{}Open\n", 2000},
        {"SSA hundredths", "a.ssa", "ScriptType: v4.00\nDialogue: 0,0:00:00.00,0:00:01.50,D,,0,0,0,,x\n", 1500},
        {"SSA short fraction", "a.ssa", "ScriptType: v4.00\nDialogue: 0,0:00:00.00,0:00:01.5,D,,0,0,0,,x\n", 1050},
        {"SSA times only", "a.ass", "Dialogue: 0,0:00:00.00,0:00:07.00\n", 7000},
    };
    SubtitleFiles files;
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.what);
        TrackInfo track = externalTrack(files.write(row.name, row.content));
        LogCapture log;
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        EXPECT_EQ(s.retriveEndTime(), row.end);
        EXPECT_TRUE(log.contains(LOG_INFO, "The ending time is " + std::to_string(row.end)));
    }
}

TEST(ExternalLifecycle, ASecondTrackFreesTheFirstAndStartsOver)
{
    SubtitleFiles files;
    TrackInfo first = externalTrack(files.write("a.srt",
                                                "00:00:01,000 --> 00:00:02,000\nA\n\n"
                                                "00:00:05,000 --> 00:00:09,000\nB\n\n"));
    TrackInfo second = externalTrack(files.write("b.sub", "{1}{1}25\n{25}{50}C\n"));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&first));
    EXPECT_EQ(lookup(s, 6000).text, "B");
    // The lookup of B leaves a place to resume from that is not the start; without it the zero
    // expected after the second track would prove nothing.
    EXPECT_GT(s.resumeAt(), 0);

    ASSERT_TRUE(s.setTrackInfo(&second));
    EXPECT_EQ(s.type(), SUBFILE_MICRODVD);
    EXPECT_EQ(s.retriveEndTime(), 2000);
    // These two are read before the next lookup, which may move them. A place kept from the first
    // file would point into lines that are gone and could start the search beyond the second
    // file's cue.
    EXPECT_EQ(s.resumeAt(), 0);
    EXPECT_EQ(s.lastEnd(), 0);
    EXPECT_EQ(lookup(s, 1500).text, "C"); // no state of the first file in the way

    // A null track is refused, but it still drops what was loaded: the earlier file does not stay
    // in use after a failed call.
    EXPECT_FALSE(s.setTrackInfo(nullptr));
    EXPECT_EQ(s.store(), nullptr);
    EXPECT_EQ(s.retriveEndTime(), 0);
}

TEST(ExternalLifecycle, CopiesOwnTheirLines)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt",
                                                "00:00:01,000 --> 00:00:02,000\nA\n\n"
                                                "00:00:05,000 --> 00:00:09,000\nB\n\n"));
    // Held by pointer so that the original can be destroyed while its copies live on.
    auto original = std::make_unique<ProbedSubtitle>();
    ASSERT_TRUE(original->setTrackInfo(&track));
    EXPECT_EQ(lookup(*original, 1500).text, "A");

    ProbedSubtitle copy(*original);
    ProbedSubtitle assigned;
    assigned = *original;
    // Self-assignment must leave the lines whole; an operator that frees its own lines before
    // copying would lose them here, and the lookups on this object below would fail.
    assigned = assigned;
    ASSERT_NE(copy.store(), nullptr);
    EXPECT_NE(copy.store(), original->store());
    // Both levels are compared, the store and the text of its first line. A copy of the store
    // alone would still share the lines, which would then be freed twice.
    EXPECT_NE(copy.store()->at(0), original->store()->at(0));
    EXPECT_EQ(copy.resumeAt(), original->resumeAt());
    original.reset(); // the copies' lines survive the original

    for (ProbedSubtitle* s : {&copy, &assigned}) {
        EXPECT_EQ(lookup(*s, 6000).text, "B");
        EXPECT_EQ(s->retriveEndTime(), 9000);
    }
    EXPECT_TRUE(copy.Release());
    // Releasing one copy empties that copy only. The other still answers, and for an earlier time
    // than its last lookup, so the search can also go back.
    EXPECT_FALSE(lookup(copy, 6000).result);
    EXPECT_EQ(lookup(assigned, 1500).text, "A");
}

} // namespace

namespace {

// The lines a UTF-8 text stream gives for the bytes (a mark detected by the
// stream), with a lone "\r" as a line end too and "\r\r\n" as one, plus
// the final empty line.
std::vector<std::string> streamLines(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QTextStream stream(&copy, QIODevice::ReadOnly);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    stream.setCodec("UTF-8"); // Qt 6 streams read UTF-8 by default
#endif
    std::vector<std::string> out;
    QString line;
    // The stream itself ends lines at "\n" and "\r\n" only. "lone \r inside\r\r\n" arrives as
    // "lone \r inside\r", loses its last "\r" here and is split below into "lone " and " inside".
    while (stream.readLineInto(&line)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1); // the first "\r" of "\r\r\n", or one at the very end
        for (const QString& piece : line.split(QLatin1Char('\r')))
            out.push_back(piece.toUtf8().toStdString());
    }
    out.push_back("");
    return out;
}

// The expected lines come from Qt's own decoder, so damaged bytes have to give the same
// replacement characters and the same line breaks. A sequence cut short by a line end must not
// swallow that line end, or the later lines would shift.
TEST(ExternalLoad, LinesAreThoseATextStreamGivesForAwkwardBytes)
{
    QByteArray awkward = "plain\r\n";
    awkward += "bad \xc3 lead\n";           // a lead byte without its continuation
    awkward += "cut at the end \xe2\x82\n"; // a sequence cut by the line end
    awkward += "overlong \xc0\xaf and surrogate \xed\xa0\x80\n";
    awkward += "mark inside \xef\xbb\xbf here\n";
    // The length of 11 counts the NUL inside the literal; without it the array would end after
    // "nul " and the line would lose its line end.
    awkward += QByteArray("nul \0 byte\n", 11);
    awkward += "lone \r inside\r\r\n";
    awkward += "\xef\xbf\xbf nonchar and \xf4\x90\x80\x80 beyond\n";
    awkward += QByteArray((1 << 20) - 7, 'x') + "\xc3\xa9 across the chunk\n"; // spans a read block
    awkward += "last without end\r";
    SubtitleFiles files;
    // With the UTF-8 mark (without it, these bytes are no valid UTF-8 and
    // count as 8-bit text).
    for (const QByteArray& bytes : {QByteArray("\xef\xbb\xbf") + awkward}) {
        TrackInfo track = externalTrack(files.write("w.srt", bytes));
        ProbedSubtitle s;
        s.setTrackInfo(&track);
        ASSERT_NE(s.store(), nullptr);
        const std::vector<std::string> expected = streamLines(bytes);
        ASSERT_EQ(static_cast<size_t>(s.store()->count), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // A line is a C string: compare up to its first NUL.
            EXPECT_EQ(s.line(static_cast<int>(i)), std::string(expected[i].c_str())) << "line " << i;
        }
    }
}

} // namespace

namespace {

// Text without a byte-order mark: valid UTF-8 is UTF-8; other bytes are read
// in the code page they are written in, as a detector finds it from the
// whole file, never as U+FFFD.
TEST(ExternalLoad, UnmarkedEightBitTextIsReadInItsCodePage)
{
    struct Row {
        const char* what;
        const char* codec; // the file's encoding
        const char* text;  // UTF-8
    } rows[] = {
        {"Russian in cp1251", "windows-1251",
         "Когда я вернулся домой, на улице уже было темно.|Мы долго говорили о том, что случилось вчера вечером."},
        {"Croatian in cp1250", "windows-1250",
         "Ništa se nije dogodilo, ali čekali smo cijelu noć.|Đuro je rekao da će doći sutra ujutro, ako bude moguće."},
        {"French in cp1252", "windows-1252",
         "Où est passée la clé de la voiture ? Je l'ai cherchée partout.|Ça ne fait rien, on prendra le métro."},
        {"UTF-8 without a mark", "UTF-8", "Grüße aus Köln – 日本語のテキスト"},
    };
    SubtitleFiles files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QByteArray content;
        // Twelve cues give the detector more text to judge by than a single one. Cue i lasts from
        // 10 + i seconds to 900 ms later, and as i stays below 12 the seconds keep two digits. The
        // "|" of a row becomes a line break within the cue.
        for (int i = 0; i < 12; ++i) {
            content += QByteArray::number(i + 1) + "\r\n00:00:" + QByteArray::number(10 + i) + ",000 --> 00:00:"
                + QByteArray::number(10 + i) + ",900\r\n" + QByteArray(row.text).replace('|', "\r\n") + "\r\n\r\n";
        }
        const QByteArray bytes = QTextCodec::codecForName(row.codec)->fromUnicode(QString::fromUtf8(content));
        TrackInfo track = externalTrack(files.write("e.srt", bytes));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        const std::string expected = QByteArray(row.text).replace('|', '\n').toStdString();
        // For i = 0 the lookup is at 10500, inside 10000 to 10900. The lines of a cue come back
        // joined by a single "\n" though the file has "\r\n".
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(lookup(s, 10000 + 1000 * i + 500).text, expected) << "cue " << i;
    }

    // UTF-8 with one stray bad byte stays UTF-8; the bad byte alone is lost.
    QByteArray stray = "1\n00:00:01,000 --> 00:00:02,000\nGrüße aus Köln, schöne Tage\n\n"
                       "2\n00:00:03,000 --> 00:00:04,000\nbad \xff here, Straße\n\n";
    TrackInfo track = externalTrack(files.write("u.srt", stray));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(lookup(s, 1500).text, "Grüße aus Köln, schöne Tage");
    // EF BF BD is U+FFFD in UTF-8. FF can never occur in UTF-8, yet it must not send the whole
    // file to an 8-bit code page, which would garble the "ß" on the same line.
    EXPECT_EQ(lookup(s, 3500).text, "bad \xef\xbf\xbd here, Straße");
}

} // namespace

namespace {

// The end time of one-cue files whose timing lines take every form the
// grammar allows, against the C library's sscanf with the grammar's own
// patterns: the usual form and every other one read alike. The fields make
// a 64-bit time (no field wraps it), negative when its hours carry a minus
// sign; a cue that ends at or before 0 is never on screen and has no end,
// one past the lookups' 32-bit clock ends at its end.
bool minusAfter(const char* p)
{
    while (*p == ' ')
        ++p;
    return *p == '-';
}

// The expected end from four scanned fields: hours, minutes, seconds and fraction, the last in
// units of 1 ms for SubRip and 10 ms for SSA.
uint32_t endOf(bool negative, const int* v, int fractionUnit)
{
    // The hours go in without their sign, which is put on the whole sum afterwards, so that
    // "-1:00:04" means minus one hour and four seconds. Widening comes before the negation, as the
    // smallest int has no positive counterpart.
    const int64_t hours = v[0] < 0 ? -int64_t(v[0]) : v[0];
    // A minus sign in another field just counts against the sum: "0:+1:4,-3" is 64000 - 3 = 63997.
    // The fraction is widened first, as 1234567890 * 10 does not fit in 32 bits.
    int64_t ms = ((hours * 60 + v[1]) * 60 + v[2]) * 1000 + int64_t(v[3]) * fractionUnit;
    ms = negative ? -ms : ms;
    // The result is held between 0 and 4294967295. "0:-1:04.00" gives -56000 and so 0, and
    // anything from 1194 hours on gives the upper limit.
    return ms <= 0 ? 0u : ms >= int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(ms);
}

TEST(ExternalEndTime, EveryFormOfATimingLineReadsAsTheCLibraryReadsIt)
{
    const char* const srtLines[] = {
        "00:00:01,000 --> 00:00:04,250",     "0:0:1,5 --> 0:0:2,25",
        "00:00:01,000 -->00:00:04,000",      "00:00:01,000  -->  00:00:04,000",
        " 00:00:01,000 --> 00:00:04,000",    "+0:0:1,0 --> 0:+1:4,-3",
        "00:00:01,000 --> 0:0:4,1234567890", "00:00:01,000 --> 00:00:04,000 X1:2",
        "00: 00:01,000 --> 00 :00:04,000",   "00:00:01,000 --> 99999999999:00:04,000",
    };
    const char* const ssaLines[] = {
        "Dialogue: 0,0:00:01.00,0:00:04.25,Default,,0,0,0,,Hi",
        "Dialogue:0,0:00:01.00,0:00:04.25,Default,,0,0,0,,Hi",
        "Dialogue:   Marked=0,0:00:01.5,0:00:04.5,Default,,0,0,0,,Hi",
        "Dialogue: 0123456789abcdef,0:00:01.00,0:00:04.00,D,,0,0,0,,Hi",
        "Dialogue: 0, 0:00:01.00, 0:00:04.00,D,,0,0,0,,Hi",
        "Dialogue: 0,0:00:01.00,0:00:04.1234567890,D,,0,0,0,,Hi",
        "Dialogue: 0,0:00:01.00,0:00:04.00,",
        "Dialogue: 0,-0:00:01.00,0:-1:04.00,D,,0,0,0,,Hi",
    };
    SubtitleFiles files;
    for (const char* line : srtLines) {
        SCOPED_TRACE(line);
        int v[8];
        // A blank in the pattern matches any run of blanks, even none, so "-->00" and "  -->  "
        // both pass. "00 :00" fails, because the colon has to follow the number at once; the scan
        // stops after five numbers and the fields left are never read.
        const bool matches = std::sscanf(line, "%d:%d:%d,%d --> %d:%d:%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                         &v[6], &v[7])
            == 8;
        TrackInfo track = externalTrack(files.write("t.srt", QByteArray("1\n") + line + "\nText\n\n"));
        ProbedSubtitle s;
        if (!matches) {
            // A line that the pattern rejects may still be taken for another format, so only
            // SubRip is ruled out, and the type counts only if the track was accepted.
            EXPECT_NE(s.setTrackInfo(&track) ? s.type() : SUBFILE_NONE, SUBFILE_SUBRIP);
            continue;
        }
        ASSERT_TRUE(s.setTrackInfo(&track));
        const char* arrow = std::strstr(line, "-->");
        // v + 4 is where the end's four fields begin, and its sign is looked for after the three
        // characters of the arrow. The comparison is unsigned because the upper limit does not fit
        // in a signed 32-bit number.
        EXPECT_EQ(static_cast<uint32_t>(s.retriveEndTime()), endOf(minusAfter(arrow + 3), v + 4, 1));
    }
    for (const char* line : ssaLines) {
        SCOPED_TRACE(line);
        char first[16];
        int v[8];
        // The first field takes at most 15 characters, which with the terminator fills the buffer.
        // "0123456789abcdef" has 16, so the comma is not met and n is 1. The final comma adds
        // nothing to n: 9 is the first field and eight numbers.
        const int n = std::sscanf(line, "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,", first, &v[0], &v[1], &v[2], &v[3],
                                  &v[4], &v[5], &v[6], &v[7]);
        TrackInfo track = externalTrack(
            files.write("t.ass", QByteArray("[Script Info]\nScriptType: v4.00+\n") + line + "\n"));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        const char* endField = std::strchr(std::strchr(line, ',') + 1, ',') + 1;
        // The header alone gets the file accepted, so a line that does not match is no refusal as
        // it is for SubRip; it gives no cue, and the end is 0. The end's sign is sought after the
        // second comma, past the first field and the start time.
        EXPECT_EQ(static_cast<uint32_t>(s.retriveEndTime()), n == 9 ? endOf(minusAfter(endField), v + 4, 10) : 0u);
    }
}

} // namespace
