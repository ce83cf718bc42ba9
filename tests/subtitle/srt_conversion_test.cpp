// Writing a time window of a subtitle file as SubRip: blocks, numbering,
// window tests, the delay, both entry points, and files that must not be
// left behind.
#include "subtitle_test_support.h"

#include "log_capture.h"

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The third cue starts at 12 s, so the common window of 0 to 10000 leaves it out unless a negative
// delay brings it in.
const QByteArray kThreeCues = "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n"
                              "2\n00:00:05,000 --> 00:00:06,000\nWorld\n\n"
                              "3\n00:00:12,000 --> 00:00:13,000\nLate\n\n";

// The window is in milliseconds, the delay in seconds; a row with a delay of 1.5 moves its cue by
// 1500 ms.
struct ConvertRow {
    const char* what;
    const char* name;
    QByteArray content;
    unsigned long from;
    unsigned long to;
    double delay;
    QByteArray expected; // empty: false, and no file remains
};

// The expected times count from the window's start, after the delay is added and the cue is
// clipped to the window. With a window of 2000 to 10000, a cue of 1000 to 3000 becomes 0 to 1000.
// With a delay of -2.0 and a window from 0 to 10000, the cue at 12000 to 13000 moves to 10000 to
// 11000 and is clipped to 10000 at both ends, which still gives a block.
TEST(SrtConversion, WindowsDelaysAndFormatsGiveTheseExactFiles)
{
    const ConvertRow rows[] = {
        {"two cues in the window", "a.srt", kThreeCues, 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nWorld\n\n"},
        {"window starts inside a cue", "a.srt", kThreeCues, 2000, 10000, 0,
         "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n\n"},
        {"a cue is clipped at the window's end", "a.srt", "00:00:09,000 --> 00:00:15,000\nLong\n\n", 2000, 10000, 0,
         "1\n00:00:07,000 --> 00:00:08,000\nLong\n\n"},
        {"delay of 1.5 s", "a.srt", "00:00:01,000 --> 00:00:03,000\nHello\n\n", 0, 10000, 1.5,
         "1\n00:00:02,500 --> 00:00:04,500\nHello\n\n"},
        {"negative delay; a cue starting at the window's end keeps a block of no length", "a.srt", kThreeCues, 0, 10000,
         -2.0,
         "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n\n"
         "3\n00:00:10,000 --> 00:00:10,000\nLate\n\n"},
        {"a delay that is not a number is no delay", "a.srt", "00:00:01,000 --> 00:00:03,000\nHello\n\n", 0, 10000,
         std::nan(""), "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n"},
        {"a delay beyond any range puts every cue after the window", "a.srt", kThreeCues, 0, 10000, 1e300, ""},
        {"Sub Station Alpha markup as in lookups", "a.ass",
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8}Top {\\b1}bold{\\b0},\\hand\\nmore\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,000\nTop bold, and\nmore\n\n"},
        {"window before every cue", "a.srt", kThreeCues, 0, 500, 0, ""},
        {"window after every cue", "a.srt", kThreeCues, 20000, 30000, 0, ""},
        {"a cue ending at the window's start takes no number", "a.srt", kThreeCues, 3000, 10000, 0,
         "1\n00:00:02,000 --> 00:00:03,000\nWorld\n\n"},
        {"leading override blocks are removed, their line's text kept", "a.srt",
         "00:00:01,000 --> 00:00:02,000\n{\\an8}Top\n{\\an8}\nBottom\n\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,000\nTop\nBottom\n\n"},
        {"cues are written in start order, numbered in turn", "a.srt",
         "00:00:05,000 --> 00:00:06,000\nB\n\n00:00:01,000 --> 00:00:03,000\nA\n\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:05,000 --> 00:00:06,000\nB\n\n"},
        {"SubRip: a cue after the window does not end the conversion", "a.srt",
         "00:00:20,000 --> 00:00:21,000\nAfter\n\n00:00:02,000 --> 00:00:03,000\nIn\n\n", 0, 10000, 0,
         "1\n00:00:02,000 --> 00:00:03,000\nIn\n\n"},
        {"a timing line right after text ends the text and starts its own block", "a.srt",
         "00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB\n\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\nB\n\n"},
        {"dotted SubRip", "a.srt", "00:00:01.000 --> 00:00:02.500\nDot\n\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,500\nDot\n\n"},
        {"hours take three digits from 100 on", "a.srt", "100:00:01,000 --> 100:00:02,000\nLate\n\n", 0, 400000000, 0,
         "1\n100:00:01,000 --> 100:00:02,000\nLate\n\n"},
        {"MicroDVD", "a.sub", "{1}{1}25\n{25}{75}A|B\n", 0, 10000, 0, "1\n00:00:01,000 --> 00:00:03,000\nA\nB\n\n"},
        {"MicroDVD: in start order, a cue after the window left out", "a.sub",
         "{1}{1}25\n{25}{50}A\n{500}{550}After\n{100}{125}Earlier\n", 0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:04,000 --> 00:00:05,000\nEarlier\n\n"},
        {"MicroDVD: a cue without end frame ends at the window's end", "a.sub", "{1}{1}25\n{50}{}Open\n", 1000, 8000, 0,
         "1\n00:00:01,000 --> 00:00:07,000\nOpen\n\n"},
        {"MicroDVD with delay", "a.sub", "{1}{1}25\n{25}{50}A\n", 0, 10000, 0.5,
         "1\n00:00:01,500 --> 00:00:02,500\nA\n\n"},
        {"Sub Station Alpha v4", "a.ssa",
         "ScriptType: v4.00\n"
         "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,NTP,0000,0000,0000,,Hi, there\n",
         0, 10000, 0, "1\n00:00:01,000 --> 00:00:02,000\nHi, there\n\n"},
        {"Sub Station Alpha v1", "a.ssa",
         "!: This is a Sub Station Alpha v1 script.\n"
         "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,NTP,0000,0000,0000,,One\n",
         0, 10000, 0, "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"},
        {"ASS: markup, breaks and tabs; in start order, a cue after the window left out", "a.ass",
         "ScriptType: v4.00+\n"
         "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\b1}Bold\\Nand\ttab\n"
         "Dialogue: 0,0:00:30.00,0:00:31.00,Default,,0,0,0,,After\n"
         "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Earlier\n",
         0, 10000, 0,
         "1\n00:00:01,000 --> 00:00:02,500\nBold\nand\ntab\n\n2\n00:00:03,000 --> 00:00:04,000\nEarlier\n\n"},
        {"a format without a reader writes nothing", "a.smi", "<SAMI>\n", 0, 10000, 0, ""},
    };
    SubtitleFiles files;
    for (const ConvertRow& row : rows) {
        SCOPED_TRACE(row.what);
        TrackInfo track = externalTrack(files.write(row.name, row.content), row.delay);
        // A new object for each row, so that no reading position or loaded cue of the previous
        // row's object can affect this one; many rows share a file name.
        ExternalSubtitleTrackOpt s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        QString out = files.path("out.srt");
        EXPECT_EQ(s.ConvertToSrtFile(row.from, row.to, out), !row.expected.isEmpty());
        if (row.expected.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(out));
        } else {
            EXPECT_EQ(readAll(out).toStdString(), row.expected.toStdString());
        }
        // The next row starts without an output file, so its check for a missing file sees that
        // row's work alone. Replacing or removing an older file has its own test below.
        QFile::remove(out);
    }
}

// The text is split at its commas and logged piece by piece, with the blank after a comma kept.
// The numbers match a count from 0 of the fields after the end time: Default is 0, NTP 1, the
// three 0000 fields 2 to 4, the empty one 5, and "Hi" 6.
TEST(SrtConversion, SubStationAlphaLogsEachPieceOfTheTextWithItsField)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(
        files.write("a.ssa",
                    "ScriptType: v4.00\n"
                    "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,NTP,0000,0000,0000,,Hi, there, you\n"));
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    // Created after the track is set, just before the conversion whose messages are checked.
    LogCapture log;
    QString out = files.path("out.srt");
    ASSERT_TRUE(s.ConvertToSrtFile(0, 10000, out));
    EXPECT_TRUE(log.contains(LOG_INFO, "text: 6, Hi"));
    EXPECT_TRUE(log.contains(LOG_INFO, "text: 7,  there"));
    EXPECT_TRUE(log.contains(LOG_INFO, "text: 8,  you"));
    EXPECT_FALSE(log.contains(LOG_INFO, "text: Hi, there, you"));
}

TEST(SrtConversion, AnExistingFileIsReplacedOrRemoved)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", kThreeCues));
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    // Far longer than the one block written next, so a file overwritten without being truncated
    // would show leftover x characters.
    QString out = files.write("out.srt", QByteArray(5000, 'x'));
    ASSERT_TRUE(s.ConvertToSrtFile(12000, 14000, out));
    EXPECT_EQ(readAll(out), QByteArray("1\n00:00:00,000 --> 00:00:01,000\nLate\n\n"));

    // No block: no file remains, the old one included.
    EXPECT_FALSE(s.ConvertToSrtFile(50000, 60000, out));
    // The file from the successful conversion above was still at this path, so a conversion
    // without blocks has to remove it and not merely skip writing.
    EXPECT_FALSE(QFileInfo::exists(out));

    // A folder that does not exist cannot take the file.
    QString nowhere = files.path("no/such/folder/out.srt");
    EXPECT_FALSE(s.ConvertToSrtFile(0, 10000, nowhere));
}

TEST(SrtConversion, AFailedWriteIsAFailureAndLeavesNoFile)
{
    // A file-size limit makes the writes fail as a full disk would; the
    // child process keeps the limit away from the test runner.
    SubtitleFiles files;
    QByteArray content;
    // 2000 blocks of 76 bytes make about 150 kB, far beyond the limit of 4096 bytes set below, so
    // buffering cannot hide the failure.
    for (int i = 0; i < 2000; ++i)
        content += "00:00:01,000 --> 00:00:02,000\nA line long enough to fill the limit quickly\n\n";
    // The source is written before the fork and outside the limit; inside the child it would be
    // cut off as well.
    TrackInfo track = externalTrack(files.write("a.srt", content));
    const QString out = files.path("out.srt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the conversion has to notice.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        ExternalSubtitleTrackOpt s;
        s.setTrackInfo(&track);
        QString path = out;
        const bool written = s.ConvertToSrtFile(0, 10000, path);
        // The exit code carries the result to the parent: 10 for a conversion that claims success,
        // 11 for a failure that leaves a file, 12 for the expected outcome. _exit runs no
        // destructors or exit handlers, so the child does not clean up what the parent still uses.
        _exit(written ? 10 : (QFileInfo::exists(out) ? 11 : 12));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to compare, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 12); // false, and no file at the path
}

// An output path that is a pipe (or a device such as /dev/null) is written
// to as it is: never replaced by a regular file, never removed.
TEST(SrtConversion, APipeAtThePathIsWrittenToAndKept)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n"));
    const QString fifo = files.path("out.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const int to : {10000, 500}) { // a window with the cue, one without
        SCOPED_TRACE(to);
        QByteArray received;
        std::atomic<bool> done{false};
        // Opening a pipe for reading waits until a writer opens it, so the reader needs its own
        // thread; one thread doing both ends would block itself.
        std::thread reader([&] {
            QFile f(fifo);
            if (f.open(QIODevice::ReadOnly))
                received = f.readAll();
            // Set last, after the data is stored: the loop below takes it as the sign that the
            // reader has its end of file and can be joined.
            done = true;
        });
        ExternalSubtitleTrackOpt s;
        s.setTrackInfo(&track);
        QString path = fifo;
        const bool written = s.ConvertToSrtFile(0, to, path);
        // A reader still waiting for a writer (none came) gets its end of file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // Without O_NONBLOCK this open would itself wait when no reader is there; with it, the
            // open fails at once and the loop tries again. When the reader is waiting, opening and
            // closing the write end gives it an empty input.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A reader still blocked after ten seconds cannot be joined without hanging the whole run,
        // so the failure is reported and the loop goes on.
        if (!done) {
            // The pipe the reader opened is no longer at the path.
            reader.detach();
            ADD_FAILURE() << "the reader never got the output";
            continue;
        }
        reader.join();
        EXPECT_EQ(written, to == 10000);
        // Read only after the join, so the thread has finished with the buffer. The window ending
        // at 500 comes before the cue, so nothing may arrive and the conversion returns false.
        EXPECT_EQ(received, QByteArray(to == 10000 ? "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n" : ""));
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &st), 0);
        // Checked after both windows, because a conversion without blocks removes a regular file
        // at its path but must leave the pipe.
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

TEST(SrtConversion, TheSourceRangeEntryPoint)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", kThreeCues), 1.0);
    CIInput input{};
    // The track is set once, and the changes to input below are expected to take effect on the
    // next call. Both track and input must therefore stay alive as long as s is used.
    track.sourceInput = &input;
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));

    const QString out = files.path("range.srt");
    ExteralSubtitleInfo info{};
    // Filled with text that is no path or time, so a conversion that used this field would not
    // give the expected file.
    std::strcpy(info.hostText, "not read");
    std::strcpy(info.outputFile, out.toLocal8Bit().constData());

    // Range 3 s to 10 s; the delay of 1 s moves every cue later.
    input.startTime = 3.0;
    // Start plus duration gives the window's end, 10 s. Delayed by 1 s, Hello runs from 2 to 4 s
    // and is clipped to 3 to 4, World from 6 to 7 s, and Late starts at 13 s, outside the range.
    input.duration = 7.0;
    ASSERT_TRUE(s.getSingleSubtitleInfo(&info, 42));
    EXPECT_EQ(readAll(out),
              QByteArray("1\n00:00:00,000 --> 00:00:01,000\nHello\n\n"
                         "2\n00:00:03,000 --> 00:00:04,000\nWorld\n\n"));

    // A start before 0 is taken as 0; the end stays where it was computed.
    input.startTime = -1.0;
    // The end is -1.0 + 3.5 = 2.5 s, not 3.5 s from the corrected start. Hello, delayed to 2 to 4
    // s, is therefore cut at 2.5 s.
    input.duration = 3.5;
    ASSERT_TRUE(s.getSingleSubtitleInfo(&info, 0));
    EXPECT_EQ(readAll(out), QByteArray("1\n00:00:02,000 --> 00:00:02,500\nHello\n\n"));

    // A range that ends at or before 0: false, and no file.
    QFile::remove(out);
    input.startTime = -5.0;
    // Here the end is exactly 0, the edge of the rule: no time is left once the start is raised to
    // 0.
    input.duration = 5.0;
    EXPECT_FALSE(s.getSingleSubtitleInfo(&info, 0));
    EXPECT_FALSE(QFileInfo::exists(out));

    // A path that fills the field without a terminator is refused, not cut.
    input.startTime = 0.0;
    input.duration = 10.0;
    // Every byte of the field is filled, so reading it as an ordinary C string would run past its
    // end.
    std::memset(info.outputFile, 'p', sizeof info.outputFile);
    EXPECT_FALSE(s.getSingleSubtitleInfo(&info, 0));

    // No source record, no track: false.
    std::strcpy(info.outputFile, out.toLocal8Bit().constData());
    track.sourceInput = nullptr;
    EXPECT_FALSE(s.getSingleSubtitleInfo(&info, 0));
    ExternalSubtitleTrackOpt unbound;
    EXPECT_FALSE(unbound.getSingleSubtitleInfo(&info, 0));
    // The file was removed before the empty range was tried, and the calls since then all had to
    // fail, so anything found here was left by one of them.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// The conversion in the middle reads through all three cues, past the place where the first lookup
// stopped. The lookups after it must still find the second and third cue, so the conversion may
// not leave its own reading position behind for them.
TEST(SrtConversion, ALookupAfterAConversionResumesFromItsOwnLine)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", kThreeCues));
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(lookup(s, 2000).text, "Hello");
    QString out = files.path("out.srt");
    ASSERT_TRUE(s.ConvertToSrtFile(0, 20000, out));
    EXPECT_EQ(lookup(s, 5500).text, "World");
    EXPECT_EQ(lookup(s, 12500).text, "Late");
}

// No track is ever set on this object, so the conversion has to refuse before it creates the
// output file.
TEST(SrtConversion, NothingLoadedNothingWritten)
{
    SubtitleFiles files;
    QString out = files.path("out.srt");
    ExternalSubtitleTrackOpt s;
    EXPECT_FALSE(s.ConvertToSrtFile(0, 10000, out));
    EXPECT_FALSE(QFileInfo::exists(out));
}

} // namespace
