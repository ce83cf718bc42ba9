// The cue rules real files need, each as a table of small files: cues in
// any order and on screen together, times before 0, SubRip's empty lines,
// fraction marks and override blocks, Sub Station Alpha's {\r}, MicroDVD's
// rate lines and control codes. Each row is checked through lookups and
// through the SubRip conversion of the whole time line.
#include "subtitle_test_support.h"

#include <vector>

namespace {

struct Shown {
    int64_t ms;
    const char* text; // "<null>": false; "": nothing shows yet
    uint32_t start;
    uint32_t end;
};

struct Rule {
    const char* what;
    const char* name;
    QByteArray content;
    std::vector<Shown> lookups; // each on a fresh source
    QByteArray srt;             // the whole time line as SubRip
};

TEST(CueRules, LookupsAndConversionsOfRealFileShapes)
{
    const Rule rules[] = {
        {"cues out of order: credits first, a misplaced cue later",
         "a.srt",
         "1\n00:00:00,250 --> 00:00:04,750\nCredits\n\n2\n00:01:39,250 --> 00:01:44,180\nLater\n\n"
         "3\n00:00:35,000 --> 00:00:37,000\nHere\n\n",
         {{36000, "Here", 35000, 37000},
          {2000, "Credits", 250, 4750},
          {100000, "Later", 99250, 104180},
          {20000, "", 0, 0},
          {105000, "<null>", 0, 0}},
         "1\n00:00:00,250 --> 00:00:04,750\nCredits\n\n2\n00:00:35,000 --> 00:00:37,000\nHere\n\n"
         "3\n00:01:39,250 --> 00:01:44,180\nLater\n\n"},
        {"a sign over dialogue: both, in file order, for the span both show",
         "a.srt",
         "1\n00:00:02,000 --> 00:00:03,000\nDialogue\n\n2\n00:00:01,000 --> 00:00:06,000\n{\\an8}SIGN\n\n",
         {{1500, "{\\an8}SIGN", 1000, 1999},
          {2500, "Dialogue\n{\\an8}SIGN", 2000, 3000},
          {4000, "{\\an8}SIGN", 3001, 6000}},
         "1\n00:00:01,000 --> 00:00:06,000\nSIGN\n\n2\n00:00:02,000 --> 00:00:03,000\nDialogue\n\n"},
        {"back-to-back cues hand over at the shared millisecond, never shown together",
         "a.srt",
         "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:03,000 --> 00:00:05,000\nB\n\n",
         {{2999, "A", 1000, 2999}, {3000, "B", 3000, 5000}, {5000, "B", 3000, 5000}},
         "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:03,000 --> 00:00:05,000\nB\n\n"},
        {"effect layers of one line are shown once",
         "a.ass",
         "[Script Info]\nScriptType: v4.00+\n[Events]\n"
         "Dialogue: 1,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\blur5\\3c&H0000FF&}Kaze\n"
         "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\bord2}Kaze\n"
         "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,Other\n",
         {{1500, "Kaze", 1000, 1999}, {2500, "Kaze\nOther", 2000, 3000}},
         "1\n00:00:01,000 --> 00:00:03,000\nKaze\n\n2\n00:00:01,000 --> 00:00:03,000\nKaze\n\n"
         "3\n00:00:02,000 --> 00:00:03,000\nOther\n\n"},
        {"negative times: a cue before 0 is left out, one across 0 starts at 0",
         "a.srt",
         "1\n-0:00:04,567 --> -0:00:03,456\nBefore\n\n2\n-10:27:02,460 --> 00:00:04,480\nAcross\n\n"
         "3\n00:00:05,000 --> 00:00:06,000\nAfter\n\n",
         {{1000, "Across", 0, 4480}, {5500, "After", 5000, 6000}},
         "1\n00:00:00,000 --> 00:00:04,480\nAcross\n\n2\n00:00:05,000 --> 00:00:06,000\nAfter\n\n"},
        {"negative times in Sub Station Alpha",
         "a.ass",
         "Dialogue: 0,-0:00:02.00,-0:00:01.00,Default,,0,0,0,,Gone\n"
         "Dialogue: 0,-0:00:01.00,0:00:02.00,Default,,0,0,0,,Kept\n",
         {{1000, "Kept", 0, 2000}},
         "1\n00:00:00,000 --> 00:00:02,000\nKept\n\n"},
        {"a line of spaces ends a cue",
         "a.srt",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n \n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n",
         {{1500, "One", 1000, 2000}, {3500, "Two", 3000, 4000}},
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n"},
        {"an empty line inside a dialogue does not end it",
         "a.srt",
         "311\n00:00:01,000 --> 00:00:02,000\nUna vez que la gente se entere\n\nde que ustedes están aquí,\n\n"
         "312\n00:00:03,000 --> 00:00:04,000\nNext\n\n",
         {{1500, "Una vez que la gente se entere\nde que ustedes están aquí,", 1000, 2000}, {3500, "Next", 3000, 4000}},
         "1\n00:00:01,000 --> 00:00:02,000\nUna vez que la gente se entere\nde que ustedes están aquí,\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\nNext\n\n"},
        {"a counter and timing line right after text begin the next cue",
         "a.srt",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n",
         {{1500, "One", 1000, 2000}, {3500, "Two", 3000, 4000}},
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n"},
        {"a comma on one side, a dot on the other; dots first, commas later",
         "a.srt",
         "1\n00:00:01.000 --> 00:00:02.000\nDots\n\n2\n00:00:07,000 --> 00:00:11.890\nMixed\n\n"
         "3\n00:00:12,000 --> 00:00:13,000\nCommas\n\n",
         {{1500, "Dots", 1000, 2000}, {8000, "Mixed", 7000, 11890}, {12500, "Commas", 12000, 13000}},
         "1\n00:00:01,000 --> 00:00:02,000\nDots\n\n2\n00:00:07,000 --> 00:00:11,890\nMixed\n\n"
         "3\n00:00:12,000 --> 00:00:13,000\nCommas\n\n"},
        {"a file of mixed timing lines only is SubRip",
         "a.srt",
         "1\n00:00:07.000 --> 00:00:11,890\nMixed only\n\n",
         {{8000, "Mixed only", 7000, 11890}},
         "1\n00:00:07,000 --> 00:00:11,890\nMixed only\n\n"},
        {"a text line starting with { keeps its text in the conversion",
         "a.srt",
         "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}Is he a spy?\n{\\i1}{\\b1}No\n\n",
         {{1500, "{\\an8}Is he a spy?\n{\\i1}{\\b1}No", 1000, 2000}},
         "1\n00:00:01,000 --> 00:00:02,000\nIs he a spy?\nNo\n\n"},
        {"{\\r} in Sub Station Alpha is an override block",
         "a.ass",
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\k20}Hi{\\r}{\\k20}rai\n",
         {{1500, "Hirai", 1000, 2000}},
         "1\n00:00:01,000 --> 00:00:02,000\nHirai\n\n"},
        {"MicroDVD {0}{0}25.0 sets the rate and is no cue",
         "a.sub",
         "{0}{0}25.0\n{25}{50}One\n{100}{125}Two\n",
         {{1500, "One", 1000, 2000}, {4500, "Two", 4000, 5000}, {100, "", 0, 0}},
         "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:04,000 --> 00:00:05,000\nTwo\n\n"},
        {"MicroDVD control codes are never shown; styles become SubRip tags",
         "a.sub",
         "{1}{1}25\n{25}{50}{y:i}Italic|{c:$0000ff}{f:Arial}{s:22}Plain\n{75}{100}{Y:ubi}{P:0}All|Lines\n",
         {{1500, "Italic\nPlain", 1000, 2000}, {3500, "All\nLines", 3000, 4000}},
         "1\n00:00:01,000 --> 00:00:02,000\n<i>Italic</i>\nPlain\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\n<u><b><i>All</i></b></u>\n<u><b><i>Lines</i></b></u>\n\n"},
        {"MicroDVD: a cue without an end frame lasts to the next start",
         "a.sub",
         "{1}{1}25\n{25}{}First\n{100}{}Second\n",
         {{2000, "First", 1000, 3999}, {5000, "Second", 4000, 4294967256u}},
         "1\n00:00:01,000 --> 00:00:04,000\nFirst\n\n2\n00:00:04,000 --> 02:46:40,000\nSecond\n\n"},
    };
    SubtitleFiles files;
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.what);
        TrackInfo track = externalTrack(files.write(rule.name, rule.content));
        for (const Shown& shown : rule.lookups) {
            SCOPED_TRACE(shown.ms);
            ProbedSubtitle s;
            ASSERT_TRUE(s.setTrackInfo(&track));
            const Answer a = lookup(s, shown.ms);
            EXPECT_EQ(a.result, std::string(shown.text) != "<null>");
            EXPECT_EQ(a.text, shown.text);
            EXPECT_EQ(a.start, shown.start);
            EXPECT_EQ(a.end, shown.end);
        }
        ExternalSubtitleTrackOpt s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        QString out = files.path("out.srt");
        EXPECT_TRUE(s.ConvertToSrtFile(0, 10000000, out));
        EXPECT_EQ(readAll(out).toStdString(), rule.srt.toStdString());
        QFile::remove(out);
    }
}

// The span an answer carries is exact: a sweep that asks again only when
// the time leaves the span sees what a lookup at every millisecond sees.
TEST(CueRules, TheAnsweredSpanHoldsExactlyThatSet)
{
    QByteArray srt;
    uint32_t seed = 5;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const auto clock = [](int ms) {
        return QByteArray::number(ms / 3600000) + ':' + QByteArray::number(ms / 60000 % 60) + ':'
            + QByteArray::number(ms / 1000 % 60) + ',' + QByteArray::number(ms % 1000).rightJustified(3, '0');
    };
    for (int i = 0; i < 60; ++i) {
        const int start = static_cast<int>(next(20000));
        const int end = start + static_cast<int>(next(3000));
        srt += clock(start) + " --> " + clock(end) + "\nT" + QByteArray::number(i % 7) + "\n\n";
    }
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("o.srt", srt));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    for (int64_t t = 1; t < 23500; t += 7) {
        const Answer a = lookup(s, t);
        if (!a.result || a.text == "<null>" || a.text.empty())
            continue;
        ASSERT_LE(a.start, t);
        ASSERT_GE(a.end, t);
        for (const int64_t inside : {int64_t(a.start), int64_t(a.end), int64_t(a.start + a.end) / 2}) {
            if (inside <= 0)
                continue;
            ProbedSubtitle fresh;
            ASSERT_TRUE(fresh.setTrackInfo(&track));
            EXPECT_EQ(lookup(fresh, inside).text, a.text) << inside;
        }
        for (const int64_t outside : {int64_t(a.start) - 1, int64_t(a.end) + 1}) {
            if (outside <= 0)
                continue;
            ProbedSubtitle fresh;
            ASSERT_TRUE(fresh.setTrackInfo(&track));
            const Answer b = lookup(fresh, outside);
            EXPECT_TRUE(b.text != a.text || b.start != a.start) << outside;
        }
    }
}

} // namespace
