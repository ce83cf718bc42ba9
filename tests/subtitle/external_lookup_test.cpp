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
        // Every cue on screen, in file order, for the span in which exactly
        // those are on screen.
        {"overlapping cues: both, while both cover",
         "a.srt",
         "00:00:01,000 --> 00:00:05,000\nFirst\n\n00:00:02,000 --> 00:00:03,000\nSecond\n\n",
         {{1500, true, "First", 1000, 1999},
          {2500, true, "First\nSecond", 2000, 3000},
          {4000, true, "First", 3001, 5000},
          {5001, false, "<null>", 0, 0}}},
        {"out of order: a cue later in the file than one starting after it is found",
         "a.srt",
         "00:00:05,000 --> 00:00:06,000\nLate\n\n00:00:01,000 --> 00:00:02,000\nEarly\n\n",
         {{1500, true, "Early", 1000, 2000}, {3000, true, "", 0, 0}, {5500, true, "Late", 5000, 6000}}},
        {"MicroDVD: the resumed search keeps the frame rate above it",
         "a.sub",
         "{1}{1}25\n{25}{75}A|B\n{76}{100}C\n",
         {{1000, true, "A\nB", 1000, 3000}, {3040, true, "C", 3040, 4000}}},
        {"MicroDVD: a rate change between two resumed searches",
         "a.sub",
         "{1}{1}25\n{25}{50}A\n{1}{1}10\n{30}{40}B\n",
         {{1500, true, "A", 1000, 2000},
          {2500, true, "", 0, 0},
          {3500, true, "B", 3000, 4000},
          {1200, true, "A", 1000, 2000}}},
        {"MicroDVD: a cue without end frame lasts on",
         "a.sub",
         "{1}{1}25\n{50}{}Open\n",
         {{1000, true, "", 0, 0},
          {2000, true, "Open", 2000, 4294967256u},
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
         "Dialogue: 0,0:00:10.00,0:00:11.00,Default,,0,0\n"
         // Each override block goes on its own; "\n" and "\h" as in the
         // format; a "{" without a later "}" is text.
         "Dialogue: 0,0:00:12.00,0:00:13.00,Default,,0,0,0,,Hello {\\i1}world{\\i0} again\n"
         "Dialogue: 0,0:00:14.00,0:00:15.00,Default,,0,0,0,,{\\an8}Top {\\b1}bold{\\b0} text\n"
         "Dialogue: 0,0:00:16.00,0:00:17.00,Default,,0,0,0,,No lo creo.\\nSolo\\hun {poco\n",
         {{1000, true, "Hello, world\nagain", 1000, 3000},
          {4500, true, "Tab\nhere", 4000, 5000},
          {6500, true, "Hi there", 6000, 7000},
          {8500, true, "Linebreak", 8000, 9000}, // {\r} is an override block
          {10500, true, "", 10000, 11000},
          {12500, true, "Hello world again", 12000, 13000},
          {14500, true, "Top bold text", 14000, 15000},
          {16500, true, "No lo creo.\nSolo un {poco", 16000, 17000},
          {18000, false, "<null>", 0, 0}}},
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
        files.write("a.ssa",
                    "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\i1}Hello, world\\Nagain\n"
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

TEST(ExternalLookup, ASweepAndAStepBackFindEachCue)
{
    QByteArray content;
    for (int i = 0; i < 50; ++i)
        content += QByteArray::number(i + 1) + "\n00:00:" + QByteArray::number(i).rightJustified(2, '0')
            + ",000 --> 00:00:" + QByteArray::number(i).rightJustified(2, '0') + ",500\nCue " + QByteArray::number(i)
            + "\n\n";
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.srt", content));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    for (int i = 1; i < 49; ++i) {
        EXPECT_EQ(lookup(s, i * 1000 + 250).text, "Cue " + std::to_string(i));
        // The resume line is the text line of the cue shown.
        EXPECT_EQ(s.resumeAt(), i * 4 + 2);
        EXPECT_EQ(lookup(s, i * 1000 + 750).text, "");
    }
    EXPECT_EQ(lookup(s, 10100).text, "Cue 10");
    EXPECT_EQ(s.resumeAt(), 10 * 4 + 2);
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

namespace {

// What a host sees after a lookup: a "still inside" answer (true, no text)
// keeps the cue it holds from the lookup before.
struct Held {
    Answer shown;
    void take(const Answer& a, int64_t at)
    {
        // (The answer that nothing shows yet, an empty text at 0-0, holds no
        // cue.)
        const bool cue = shown.text != "<null>" && !(shown.text.empty() && shown.start == 0 && shown.end == 0);
        // At time 0 or before no search runs, for a fresh source too.
        if (at > 0 && a.result && a.text == "<null>" && shown.result && cue && shown.start <= at && at <= shown.end)
            return;
        shown = a;
    }
};

// After any sequence of lookups, forward, back and far jumps, a lookup
// answers as a new source asked for that time does, also where a cue's end
// lies before its start (a typo in a timing line) and restart points must
// not skip it.
TEST(ExternalLookup, AnyOrderOfLookupsAnswersAsAFreshSource)
{
    QByteArray inverted, far;
    for (int i = 0; i < 400; ++i) {
        // Cue 150's start has a typo: it reads 00:01:54,000 --> 00:01:46,500,
        // after the start of the cues that follow it.
        const int start = 1000 + i * 700 + (i == 150 ? 8000 : 0);
        const int end = 1000 + i * 700 + 500;
        const auto clock = [](int ms) {
            return QByteArray::number(ms / 3600000).rightJustified(2, '0') + ':'
                + QByteArray::number(ms / 60000 % 60).rightJustified(2, '0') + ':'
                + QByteArray::number(ms / 1000 % 60).rightJustified(2, '0') + ','
                + QByteArray::number(ms % 1000).rightJustified(3, '0');
        };
        inverted += QByteArray::number(i + 1) + "\n" + clock(start) + " --> " + clock(end) + "\nC"
            + QByteArray::number(i) + "\n\n";
        // The same cues with one that lasts to the end of the format's clock
        // near the end: every earlier cue's time is crowded into the first
        // stretch of the time line.
        far += QByteArray::number(i + 1) + "\n" + (i == 380 ? QByteArray("99:59:59,999") : clock(start)) + " --> "
            + (i == 380 ? QByteArray("99:59:59,999") : clock(end)) + "\nF" + QByteArray::number(i) + "\n\n";
    }
    QByteArray sub = "{1}{1}25\n";
    for (int i = 0; i < 300; ++i) {
        if (i == 120)
            sub += "{1}{1}29.97\n";
        sub += '{' + QByteArray::number(30 + i * 20) + "}{"
            + QByteArray::number(i == 200 ? 30 + i * 20 - 50 : 45 + i * 20) + "}M" + QByteArray::number(i) + '\n';
    }
    SubtitleFiles files;
    const struct {
        const char* name;
        QByteArray content;
        int64_t span;
    } inputs[] = {{"i.srt", inverted, 400 * 700 + 2000}, {"i.sub", sub, 300 * 800}, {"f.srt", far, 400 * 700 + 2000}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        TrackInfo track = externalTrack(files.write(input.name, input.content));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        Held held;
        uint32_t seed = 99;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        int64_t t = 0;
        for (int q = 0; q < 1500; ++q) {
            const uint32_t kind = next(10);
            t = kind < 5   ? t + next(900)
                : kind < 8 ? static_cast<int64_t>(next(static_cast<uint32_t>(input.span)))
                           : std::max<int64_t>(0, t - next(3000));
            held.take(lookup(s, t), t);
            ProbedSubtitle fresh;
            ASSERT_TRUE(fresh.setTrackInfo(&track));
            Held first;
            first.take(lookup(fresh, t), t);
            ASSERT_EQ(held.shown.result, first.shown.result) << t;
            EXPECT_EQ(held.shown.text, first.shown.text) << t;
            EXPECT_EQ(held.shown.start, first.shown.start) << t;
            EXPECT_EQ(held.shown.end, first.shown.end) << t;
        }
    }

    // The case as a user met it: forward to a time just after the inverted
    // cue's end, back, and forward again.
    TrackInfo track = externalTrack(files.write("i.srt", inverted));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    const int64_t justAfter = 107000; // after the inverted cue's end, before its start; cue 151 covers it
    for (const int64_t at : {justAfter, int64_t(250000), justAfter, int64_t(1000), int64_t(200000), justAfter}) {
        SCOPED_TRACE(at);
        const Answer a = lookup(s, at);
        ProbedSubtitle fresh;
        ASSERT_TRUE(fresh.setTrackInfo(&track));
        const Answer b = lookup(fresh, at);
        EXPECT_EQ(a.text == "<null>" ? b.text : a.text, b.text);
    }
    EXPECT_EQ(lookup(s, 250000).text, "C355");
    EXPECT_EQ(lookup(s, justAfter).text, "C151"); // the inverted cue, never on screen, hides nothing
}

} // namespace
