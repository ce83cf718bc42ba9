// Which cue a source answers for a time, lookup after lookup: forward
// resumes, backward restarts, and each format's text rules.
#include "subtitle_test_support.h"

#include "log_capture.h"

#include <algorithm>
#include <vector>

namespace {

// One lookup of a sequence and what it must answer; a text of "<null>"
// means no text, "" the empty text of "nothing shows yet".
struct Step {
    int64_t ms;
    bool result;
    const char* text;
    uint32_t start;
    uint32_t end;
};

struct Sequence {
    const char* what;
    const char* name;
    QByteArray content;
    std::vector<Step> steps;
};

const QByteArray kHelloWorld = "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nWorld\n\n";

TEST(ExternalLookup, SequencesOfLookupsGiveTheCoveringCue)
{
    const Sequence sequences[] = {
        {"forward, between cues, after the end, backward",
         "a.srt",
         kHelloWorld,
         {{2000, true, "Hello", 1000, 3000},
          {4000, true, "", 0, 0},
          {4999, true, "", 0, 0},
          {5000, true, "World", 5000, 6000},
          {5500, true, "<null>", 0, 0}, // inside the cue returned last: the caller holds it
          {7000, false, "<null>", 0, 0},
          {7500, false, "<null>", 0, 0},
          {1500, true, "Hello", 1000, 3000}}},
        {"time 0 first answers without a search, even on a cue at 0",
         "a.srt",
         "00:00:00,000 --> 00:00:02,000\nAt zero\n\n",
         {{0, true, "<null>", 0, 0}, {1, true, "At zero", 0, 2000}}},
        {"several text lines joined by one line break",
         "a.srt",
         "00:00:01,000 --> 00:00:03,000\nLine one\nLine two\n\n",
         {{2000, true, "Line one\nLine two", 1000, 3000}}},
        {"[br] shown as written",
         "a.srt",
         "00:00:01,000 --> 00:00:03,000\nHi[br]there\n\n",
         {{2000, true, "Hi[br]there", 1000, 3000}}},
        {"dotted SubRip",
         "a.srt",
         "00:00:01.000 --> 00:00:03.000\nDot\n\n",
         {{1000, true, "Dot", 1000, 3000}, {3001, false, "<null>", 0, 0}}},
        {"overlapping cues: the first in the file wins while it covers",
         "a.srt",
         "00:00:01,000 --> 00:00:05,000\nFirst\n\n00:00:02,000 --> 00:00:03,000\nSecond\n\n",
         {{2500, true, "First", 1000, 5000}}},
        {"out of order: a later start ends the search",
         "a.srt",
         "00:00:05,000 --> 00:00:06,000\nLate\n\n00:00:01,000 --> 00:00:02,000\nEarly\n\n",
         {{1500, true, "", 0, 0}}},
        {"MicroDVD: the resumed search keeps the frame rate above it",
         "a.sub",
         "{1}{1}25\n{25}{75}A|B\n{76}{100}C\n",
         {{1000, true, "A\nB", 1000, 3000}, {3040, true, "C", 3040, 4000}}},
        {"MicroDVD: a rate change between two resumed searches",
         "a.sub",
         "{1}{1}25\n{25}{50}A\n{1}{1}10\n{30}{40}B\n",
         {{1500, true, "A", 1000, 2000}, {2500, true, "", 0, 0}, {3500, true, "B", 3000, 4000},
          {1200, true, "A", 1000, 2000}}},
        {"MicroDVD: a cue without end frame lasts on",
         "a.sub",
         "{1}{1}25\n{50}{}Open\n",
         {{1000, true, "", 0, 0}, {2000, true, "Open", 2000, 4294967256u},
          {int64_t(4294967000u), true, "<null>", 0, 0}}},
        {"MicroDVD: no rate line, 23.976 fps",
         "a.sub",
         "{100}{200}Zero\n",
         {{5, true, "", 0, 0}, {4170, true, "Zero", 4170, 8341}, {8342, false, "<null>", 0, 0}}},
        {"Sub Station Alpha",
         "a.ass",
         "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\i1}Hello, world\\Nagain\n"
         "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,Tab\there\n"
         "Dialogue: 0,0:00:06.00,0:00:07.00,Default,,0,0,0,,{\\i1}Hi{\\i0} there\n"
         "Dialogue: 0,0:00:08.00,0:00:09.00,Default,,0,0,0,,Line{\\r}break\n"
         "Dialogue: 0,0:00:10.00,0:00:11.00,Default,,0,0\n",
         {{1000, true, "Hello, world\nagain", 1000, 3000},
          {4500, true, "Tab\nhere", 4000, 5000},
          {6500, true, " there", 6000, 7000},
          {8500, true, "Line\rbreak", 8000, 9000},
          {10500, true, "", 10000, 11000},
          {12000, false, "<null>", 0, 0}}},
        {"a time of 2^32 ms or more lies after every cue",
         "a.srt",
         kHelloWorld,
         {{int64_t(1) << 32 | 2000, false, "<null>", 0, 0}}},
    };
    SubtitleFiles files;
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.what);
        TrackInfo track = externalTrack(files.write(seq.name, seq.content));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        for (const Step& step : seq.steps) {
            SCOPED_TRACE(step.ms);
            const Answer a = lookup(s, step.ms);
            EXPECT_EQ(a.result, step.result);
            EXPECT_EQ(a.text, step.text);
            EXPECT_EQ(a.start, step.start);
            EXPECT_EQ(a.end, step.end);
        }
    }
}

TEST(ExternalLookup, SubStationAlphaLogsTheTextBeforeTabsBecomeBreaks)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(
        files.write("a.ssa", "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\i1}Hello, world\\Nagain\n"
                             "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,Tab\there\n"));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    LogCapture log;
    lookup(s, 2000);
    lookup(s, 4000);
    EXPECT_TRUE(log.contains(LOG_INFO, "text: Hello, world\nagain"));
    EXPECT_TRUE(log.contains(LOG_INFO, "text: Tab\there"));
}

TEST(ExternalLookup, LongSubStationAlphaTextsAreKeptWhole)
{
    const std::string longText(20000, 'L');
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write(
        "a.ass", QByteArray("Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,") + longText.c_str() + "\n"));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(lookup(s, 2000).text, longText);
}

TEST(ExternalLookup, ASweepReadsEachLineOnceAndAStepBackRestarts)
{
    QByteArray content;
    for (int i = 0; i < 50; ++i)
        content += QByteArray::number(i + 1) + "\n00:00:" + QByteArray::number(i).rightJustified(2, '0')
            + ",000 --> 00:00:" + QByteArray::number(i).rightJustified(2, '0') + ",500\nCue "
            + QByteArray::number(i) + "\n\n";
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", content));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    int previousResume = 0;
    for (int i = 1; i < 49; ++i) {
        EXPECT_EQ(lookup(s, i * 1000 + 250).text, "Cue " + std::to_string(i));
        // The search stopped on the empty line after the cue's text.
        EXPECT_EQ(s.resumeAt(), i * 4 + 3);
        EXPECT_GT(s.resumeAt(), previousResume);
        previousResume = s.resumeAt();
        EXPECT_EQ(lookup(s, i * 1000 + 750).text, "");
    }
    EXPECT_EQ(lookup(s, 10100).text, "Cue 10");
    EXPECT_EQ(s.resumeAt(), 10 * 4 + 3);
}

TEST(ExternalLookup, NoLinesLeavesTheRecordUntouched)
{
    ProbedSubtitle s;
    OutputSubtitle out{0, nullptr, nullptr, 7, 9};
    EXPECT_FALSE(s.getOutputSubtitle(&out, 1000));
    EXPECT_EQ(out.kind, 0);
    EXPECT_EQ(out.startTime, 7u);
    EXPECT_EQ(out.endTime, 9u);
}

} // namespace

namespace {

// A step back answers as a search from the first line would: the same as a
// new source asked for that time, in every format, also with overlapping
// and unordered cues and frame-rate changes along the file.
TEST(ExternalLookup, AStepBackAnswersAsASearchFromTheFirstLine)
{
    QByteArray srt, sub = "{1}{1}25\n", ass;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 600; ++i) {
        const int start = i * 1500 + static_cast<int>(next(3000)) - 1000;
        const int end = start + 200 + static_cast<int>(next(4000));
        const QByteArray s = QByteArray::number(start < 0 ? 0 : start);
        const auto clockOf = [](int ms, char sep, int digits) {
            ms = ms < 0 ? 0 : ms;
            const int fraction = digits == 3 ? ms % 1000 : ms % 1000 / 10;
            return QByteArray::number(ms / 3600000) + ':' + QByteArray::number(ms / 60000 % 60) + ':'
                + QByteArray::number(ms / 1000 % 60) + sep + QByteArray::number(fraction).rightJustified(digits, '0');
        };
        srt += clockOf(start, ',', 3) + " --> " + clockOf(end, ',', 3) + "\nS" + QByteArray::number(i) + "\n\n";
        ass += "Dialogue: 0," + clockOf(start, '.', 2) + ',' + clockOf(end, '.', 2) + ",D,,0,0,0,,A"
            + QByteArray::number(i) + '\n';
        if (i % 97 == 96)
            sub += i % 2 ? "{1}{1}10\n" : "{1}{1}25\n";
        sub += '{' + QByteArray::number(start < 0 ? 0 : start / 40) + "}{"
            + (i == 590 ? QByteArray() : QByteArray::number(end / 40)) + "}M" + QByteArray::number(i) + '\n';
    }
    SubtitleFiles files;
    const struct {
        const char* name;
        QByteArray content;
    } inputs[] = {{"r.srt", srt}, {"r.ass", ass}, {"r.sub", sub}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        TrackInfo track = externalTrack(files.write(input.name, input.content));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        int64_t t = 0;
        int steppedBack = 0;
        for (int q = 0; q < 3000; ++q) {
            // Mostly forward, now and then a few seconds back: the playhead
            // drifts over the whole file.
            t = next(10) == 0 ? std::max<int64_t>(0, t - next(5000)) : t + next(1200);
            // A step back is a time before the last one searched for.
            const bool back = t < static_cast<int64_t>(s.lastQuery());
            const Answer a = lookup(s, t);
            if (!back)
                continue;
            ++steppedBack;
            ProbedSubtitle fresh;
            ASSERT_TRUE(fresh.setTrackInfo(&track));
            const Answer b = lookup(fresh, t);
            ASSERT_EQ(a.result, b.result) << t;
            EXPECT_EQ(a.text, b.text) << t;
            EXPECT_EQ(a.start, b.start) << t;
            EXPECT_EQ(a.end, b.end) << t;
            if (t > 0) { // at 0 no search runs and the resume line stays
                EXPECT_EQ(s.resumeAt(), fresh.resumeAt()) << t;
            }
        }
        EXPECT_GT(steppedBack, 100);
    }
}

} // namespace
