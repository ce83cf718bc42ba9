// The readers of the formats whose cues a walk over the whole file finds
// (TMPlayer, SAMI, SubViewer 1 and 2, MPL2, AQTitle, PJS, MPSub, JACOSub,
// RealText, WebVTT): for each grammar, a table of small files and the cues
// they hold, checked through the public calls: the SubRip conversion of the
// whole file, the end time, and a lookup at each cue's middle (forward,
// then backward) answering that cue with its plain text.
#include "subtitle_test_support.h"

#include <climits>
#include <vector>

namespace {

struct Expected {
    int start, end;
    const char* srt;   // the block's text
    const char* plain; // what a lookup shows; null: the same as srt
};

struct GrammarRow {
    const char* what;
    const char* name;
    QByteArray content;
    int code;
    std::vector<Expected> cues;
};

struct Block {
    int number;
    int start, end;
    std::string text;
};

int clockMs(const QByteArray& t)
{
    int h, m, s, ms;
    return std::sscanf(t.constData(), "%d:%d:%d,%d", &h, &m, &s, &ms) == 4 ? ((h * 60 + m) * 60 + s) * 1000 + ms : -1;
}

std::vector<Block> blocksOf(const QByteArray& srt)
{
    std::vector<Block> blocks;
    const QList<QByteArray> lines = srt.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const int arrow = lines[i + 1].indexOf(" --> ");
        if (arrow < 0 || lines[i].isEmpty())
            continue;
        Block b;
        b.number = lines[i].toInt();
        b.start = clockMs(lines[i + 1].left(arrow));
        b.end = clockMs(lines[i + 1].mid(arrow + 5));
        QByteArrayList text;
        i += 2;
        while (i < lines.size() && !lines[i].isEmpty())
            text << lines[i++];
        b.text = text.join('\n').toStdString();
        blocks.push_back(b);
    }
    return blocks;
}

void checkRow(const GrammarRow& row)
{
    SCOPED_TRACE(row.what);
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write(QString::fromLatin1(row.name), row.content));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    ASSERT_EQ(s.type(), row.code);

    int latest = 0;
    for (const Expected& e : row.cues)
        latest = std::max(latest, e.end);
    EXPECT_EQ(s.retriveEndTime(), latest);

    QString out = files.path("out.srt");
    EXPECT_EQ(s.ConvertToSrtFile(0, ULONG_MAX / 2, out), !row.cues.empty());
    const std::vector<Block> blocks = blocksOf(readAll(out));
    ASSERT_EQ(blocks.size(), row.cues.size()) << readAll(out).constData();
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(blocks[i].start, row.cues[i].start);
        EXPECT_EQ(blocks[i].end, row.cues[i].end);
        EXPECT_EQ(blocks[i].text, row.cues[i].srt);
    }

    // Forward through the middles, then backward (a lookup inside the cue
    // answered last is the caller's, so the last one is not asked twice):
    // each answers its cue, on this source and on a fresh one.
    std::vector<size_t> order;
    for (size_t i = 0; i < row.cues.size(); ++i)
        order.push_back(i);
    for (size_t i = row.cues.size() - (row.cues.empty() ? 0 : 1); i-- > 0;)
        order.push_back(i);
    for (size_t i : order) {
        const Expected& e = row.cues[i];
        // A cue that ends where another starts hands over to it there.
        int shownEnd = e.end;
        for (const Expected& other : row.cues)
            shownEnd = &other != &e && other.start == e.end && e.end > e.start ? e.end - 1 : shownEnd;
        ProbedSubtitle fresh;
        ASSERT_TRUE(fresh.setTrackInfo(&track));
        for (ProbedSubtitle* source : {&s, &fresh}) {
            const Answer a = lookup(*source, (e.start + e.end) / 2);
            SCOPED_TRACE(e.srt);
            EXPECT_TRUE(a.result);
            EXPECT_EQ(a.text, e.plain ? e.plain : e.srt);
            EXPECT_EQ(a.start, static_cast<uint32_t>(e.start));
            EXPECT_EQ(a.end, static_cast<uint32_t>(shownEnd));
        }
    }
}

} // namespace

TEST(CueWalkFormats, TmPlayerLinesEndWhereTheNextBegins)
{
    const GrammarRow rows[] = {
        {"colon, blank, equals and fraction forms; | breaks; a line without text clears",
         "a.txt",
         "00:00:01:First|second\n00:00:03 Blank form\n0:00:05=Equals\n00:00:07:\n00:00:08.50:Fraction\n"
         "00:00:10:Last\n",
         SUBFILE_TMPLAYER,
         {{1000, 3000, "First\nsecond", nullptr},
          {3000, 5000, "Blank form", nullptr},
          {5000, 7000, "Equals", nullptr},
          {8500, 10000, "Fraction", nullptr},
          {10000, 15000, "Last", nullptr}}},
        {"other lines are not read",
         "b.txt",
         "title line\n0:00:02:Two\nnote\n0:01:00:Minute\n",
         SUBFILE_TMPLAYER,
         {{2000, 60000, "Two", nullptr}, {60000, 65000, "Minute", nullptr}}},
        // The same detection test takes SubViewer 2 files written without
        // their [INFORMATION] header; their timing lines are no TMPlayer
        // lines, and a text line that looks like one stays text.
        {"a SubViewer 2 file without its header",
         "c.sub",
         "00:02:17.40,00:02:20.40\nSenator, we're making[br]our final approach.\n\n"
         "01:02:20.50,01:02:22.50\nVery good.\n12:30:00 at the latest\n",
         SUBFILE_TMPLAYER,
         {{137400, 140400, "Senator, we're making\nour final approach.", nullptr},
          {3740500, 3742500, "Very good.\n12:30:00 at the latest", nullptr}}},
        // A SubRip file whose first timing line lacks its fractions passes
        // the same test; it is read as SubRip (that line is no timing line
        // there), not as a cue with the text "--> ...".
        {"a SubRip file whose first start has no fraction",
         "d.srt",
         "1\n00:00:01 --> 00:00:02\nNo fraction\n\n2\n00:00:03,500 --> 00:00:04,000\n<i>Second</i>\n",
         SUBFILE_TMPLAYER,
         {{3500, 4000, "<i>Second</i>", nullptr}}}, // lookups as in SubRip files
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, OpenEndsFollowTheOrderOfTimeAndKeepTheirSign)
{
    // A cue ends where the next one in time begins, whatever the file's
    // order; a minus sign before the hours makes the whole time negative
    // (-00:00:02 is 2 s before 0), and such a cue is cut at 0.
    const struct {
        const char* what;
        const char* name;
        QByteArray content;
        const char* srt;
    } rows[] = {
        {"TMPlayer", "a.txt", "00:00:05:B\n-00:00:02:A\n00:00:01:C\n00:00:08:D\n-01:00:00:Never\n",
         "1\n00:00:00,000 --> 00:00:01,000\nA\n\n2\n00:00:01,000 --> 00:00:05,000\nC\n\n"
         "3\n00:00:05,000 --> 00:00:08,000\nB\n\n4\n00:00:08,000 --> 00:00:13,000\nD\n\n"},
        {"SubViewer 2", "b.sub", "[INFORMATION]\n-00:00:01.50,00:00:02.00\nBefore\n\n00:00:03.00,00:00:04.00\nAfter\n",
         "1\n00:00:00,000 --> 00:00:02,000\nBefore\n\n2\n00:00:03,000 --> 00:00:04,000\nAfter\n\n"},
        {"MPL2", "c.txt", "[-68][-28]Gone\n[-15][9]Cut\n[20][]Open\n[10][15]Early\n",
         "1\n00:00:00,000 --> 00:00:00,900\nCut\n\n2\n00:00:01,000 --> 00:00:01,500\nEarly\n\n"
         "3\n00:00:02,000 --> 00:00:07,000\nOpen\n\n"},
    };
    SubtitleFiles files;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TrackInfo track = externalTrack(files.write(QString::fromLatin1(row.name), row.content));
        ExternalSubtitleTrackOpt s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        QString out = files.path("out.srt");
        ASSERT_TRUE(s.ConvertToSrtFile(0, 100000, out));
        EXPECT_EQ(readAll(out), row.srt);
    }
}

TEST(CueWalkFormats, SubViewer2TimingLinesAndTextLines)
{
    const GrammarRow rows[] = {
        {"header, styles, [br] and lines joined",
         "a.sub",
         "[INFORMATION]\n[TITLE]Film\n[AUTHOR]x\n[END INFORMATION]\n[SUBTITLE]\n"
         "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n"
         "00:00:01.50,00:00:03.25\nFirst line[br]second\nthird line\n\n"
         "00:00:04.00,00:00:05.00\nOne\n\n00:00:06.00,00:00:07.00\n\n00:01:08.5,01:00:09.05\nLater\n",
         SUBFILE_SUBVIEWER2,
         {{1500, 3250, "First line\nsecond\nthird line", nullptr},
          {4000, 5000, "One", nullptr},
          {68500, 3609050, "Later", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, Mpl2TenthsStylesAndOpenEnds)
{
    const GrammarRow rows[] = {
        {"styles per line, an open end, an empty cue clears",
         "a.txt",
         "[10][25]/Italic line|plain\n[30][]Open\n[40][50]\\Bold|_Under\n[60][70]\n[75][]Open again\n"
         "[80][95]/\\Both\n[100][]Last\n",
         SUBFILE_MPL2,
         {{1000, 2500, "<i>Italic line</i>\nplain", "Italic line\nplain"},
          {3000, 4000, "Open", nullptr},
          {4000, 5000, "<b>Bold</b>\n<u>Under</u>", "Bold\nUnder"},
          {7500, 8000, "Open again", nullptr},
          {8000, 9500, "<i><b>Both</b></i>", "Both"},
          {10000, 15000, "Last", nullptr}}},
        {"cues out of order are written in order of start", "b.txt", "[50][60]Late\n[10][20]Early\n", SUBFILE_MPL2, {}},
    };
    checkRow(rows[0]);
    // The conversion sorts; lookups find either.
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("b.txt", rows[1].content));
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    QString out = files.path("out.srt");
    ASSERT_TRUE(s.ConvertToSrtFile(0, 10000, out));
    EXPECT_EQ(readAll(out), "1\n00:00:01,000 --> 00:00:02,000\nEarly\n\n2\n00:00:05,000 --> 00:00:06,000\nLate\n\n");
}

TEST(CueWalkFormats, SubViewer1TimeLinesInEachLayout)
{
    const GrammarRow rows[] = {
        {"lone time lines (the [start][end] test)",
         "a.sub",
         "[00:00:01]\nFirst|second\n[00:00:03]\n\n[00:00:04]\nThird\n[00:00:06]\n\n[00:00:08]\nOpen\n"
         "[00:00:09]\nNext\n",
         SUBFILE_MPL2,
         {{1000, 3000, "First\nsecond", nullptr},
          {4000, 6000, "Third", nullptr},
          {8000, 9000, "Open", nullptr},
          {9000, 14000, "Next", nullptr}}},
        {"text on the time line",
         "b.sub",
         "[00:00:01]First|line\n[00:00:03]\n[00:00:04]Third\n",
         SUBFILE_SUBVIEWER1,
         {{1000, 3000, "First\nline", nullptr}, {4000, 9000, "Third", nullptr}}},
        {"the START SCRIPT header and a delay",
         "c.sub",
         "******** START SCRIPT ********\n[DELAY]\n2\n[00:00:01]\nShifted\n[00:00:03]\n\n",
         SUBFILE_START_SCRIPT,
         {{3000, 5000, "Shifted", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, WebVttBlocksTagsAndEntities)
{
    const GrammarRow rows[] = {
        {"header, NOTE, STYLE and REGION skipped; identifiers and settings",
         "a.vtt",
         "WEBVTT - a title\nKind: captions\n\nSTYLE\n::cue { color: red }\n\nNOTE a note\n"
         "00:00:00.000 --> 00:00:09.000\n\nREGION\nid:r\n\n1\n"
         "00:00:01.000 --> 00:00:03.500 align:start position:10%\n"
         "<v Bob>Hello</v> <i>ital</i> <c.red>c</c> &amp; &lt;x&gt;\nsecond line\n\n"
         "cue-id\n00:04.000 --> 00:05.250\n<b.loud>Bold</b> <u>u</u> <00:00:04.500>late\n\n"
         "01:00:06.000 --> 01:00:07.000\nHour\n",
         SUBFILE_WEBVTT,
         {{1000, 3500, "Hello <i>ital</i> c & <x>\nsecond line", "Hello ital c & <x>\nsecond line"},
          {4000, 5250, "<b>Bold</b> <u>u</u> late", "Bold u late"},
          {3606000, 3607000, "Hour", nullptr}}},
        {"a SubRip-like timing line does not make it SubRip",
         "b.vtt",
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nOne\n",
         SUBFILE_WEBVTT,
         {{1000, 2000, "One", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, SamiSyncsInTheFirstLanguage)
{
    const GrammarRow rows[] = {
        {"two languages, entities, <br>, an &nbsp; that clears, tags",
         "a.smi",
         "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\"><!--\n.ENUSCC {Name: English; lang: en-US;}\n"
         ".FRFRCC {Name: French; lang: fr-FR;}\n--></STYLE>\n</HEAD>\n<BODY>\n"
         "<SYNC Start=1000><P Class=ENUSCC>Hello<br>world &amp; more&nbsp;x\n<P Class=FRFRCC>Bonjour\n"
         "<SYNC Start=3000><P Class=ENUSCC>&nbsp;\n"
         "<SYNC Start=\"4000\"><P Class=\"ENUSCC\"><i>Second</i> <b>b</b> <font color=\"red\">red</font></P>\n"
         "<SYNC Start=6000><P Class=FRFRCC>Seulement\n<SYNC Start=7000><P Class=ENUSCC>Third\nline   two\n"
         "</BODY>\n</SAMI>\n",
         SUBFILE_SAMI,
         {{1000, 3000, "Hello\nworld & more x", nullptr},
          {4000, 6000, "<i>Second</i> <b>b</b> red", "Second b red"},
          {7000, 12000, "Third line two", nullptr}}},
        {"all on one line, without <P>",
         "b.smi",
         "<SAMI><BODY><SYNC Start=500>One<SYNC start=1500><SYNC Start=2000>Two</BODY></SAMI>\n",
         SUBFILE_SAMI,
         {{500, 1500, "One", nullptr}, {2000, 7000, "Two", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, AqTitleFramesAt25PerSecond)
{
    const GrammarRow rows[] = {
        {"text lines up to the next frame line",
         "a.aqt",
         "-->> 25\nFirst line\n\nSecond line\n-->> 100\n\n-->> 125\nThird\n-->> 200\n-->> 210\nLast\n",
         SUBFILE_AQTITLE,
         {{1000, 4000, "First line\nSecond line", nullptr},
          {5000, 8000, "Third", nullptr},
          {8400, 13400, "Last", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, PjsTenthsAndQuotedTexts)
{
    const GrammarRow rows[] = {
        {"quotes, blanks, commas and | in the text",
         "a.txt",
         "10,30,\"First|second\"\n 40, 55, \"Third\"\n60,70,\"with, \"quotes\" inside\"\n80,90,\"\"\n"
         "100,120,unquoted\n",
         SUBFILE_PJS,
         {{1000, 3000, "First\nsecond", nullptr},
          {4000, 5500, "Third", nullptr},
          {6000, 7000, "with, \"quotes\" inside", nullptr},
          {10000, 12000, "unquoted", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, MpSubWaitsAndDurations)
{
    const GrammarRow rows[] = {
        {"seconds: each wait counts from the previous cue's end",
         "a.sub",
         "TITLE=x\nAUTHOR=y\nFORMAT=TIME\n# comment\n1 2\nFirst line\nsecond\n\n0.5 1.25\nThird\n\n"
         "1 1\n\n2.0 0.5\nAfter an empty cue\n",
         SUBFILE_MPSUB,
         {{1000, 3000, "First line\nsecond", nullptr},
          {3500, 4750, "Third", nullptr},
          {8750, 9250, "After an empty cue", nullptr}}},
        {"frames at the header's rate",
         "b.sub",
         "FORMAT=25\n25 50\nFrames\n\n25 25\nTwo\n",
         SUBFILE_MPSUB,
         {{1000, 3000, "Frames", nullptr}, {4000, 5000, "Two", nullptr}}},
        {"a timing line ends the text before it",
         "c.sub",
         "FORMAT=TIME\n1 1\nOne\n1 1\nTwo\n",
         SUBFILE_MPSUB,
         {{1000, 2000, "One", nullptr}, {3000, 4000, "Two", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, JacoSubResolutionDirectivesAndCodes)
{
    const GrammarRow rows[] = {
        {"#TIMERES, clock and @ times, directives, codes, comments, continuation",
         "a.jss",
         "#TIMERES 100\n# comment\n0:00:01.00 0:00:02.50 D First\\nsecond {comment}x\n"
         "0:00:03.00 0:00:04.00 VB \\iItalic\\i plain \\bBold\\b~\\uU\\u \\C2code\n"
         "@500 @600 D Units\n0:00:07.00 0:00:08.00 {no directive}Text\n"
         " 0:00:09.00 0:00:10.00 D cont \\\n next line\n",
         SUBFILE_JACOSUB,
         {{1000, 2500, "First\nsecond x", nullptr},
          {3000, 4000, "<i>Italic</i> plain <b>Bold</b> <u>U</u> 2code", "Italic plain Bold U 2code"},
          {5000, 6000, "Units", nullptr},
          {7000, 8000, "Text", nullptr},
          {9000, 10000, "cont next line", nullptr}}},
        {"30 units a second by default",
         "b.jss",
         "0:00:01.15 0:00:02.00 D Half\n",
         SUBFILE_JACOSUB,
         {{1500, 2000, "Half", nullptr}}},
        {"#SHIFT as a clock time or in units moves the cues after it",
         "d.jss",
         "#TIMERES 100\n0:00:01.00 0:00:02.00 D Before\n#SHIFT -0:00:01.50\n0:00:04.00 0:00:05.00 D Back\n"
         "#S 250\n0:00:05.00 0:00:06.00 D On\n",
         SUBFILE_JACOSUB,
         {{1000, 2000, "Before", nullptr}, {2500, 3500, "Back", nullptr}, {7500, 8500, "On", nullptr}}},
        {"a cue line is never a continuation",
         "c.jss",
         "0:00:01.00 0:00:02.00 D One \\\n0:00:03.00 0:00:04.00 D Two\n",
         SUBFILE_JACOSUB,
         {{1000, 2000, "One", nullptr}, {3000, 4000, "Two", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, RealTextTimesInAWindow)
{
    const GrammarRow rows[] = {
        {"begin and end, open ends, the window's duration, markup",
         "a.rt",
         "<window type=\"generic\" duration=\"00:01:00.00\" wordwrap=\"true\">\n"
         "<time begin=\"00:00:01.00\" end=\"00:00:03.50\"/><clear/>First<br/>second\n"
         "<time begin=\"4\"/><clear/><i>Ital</i> <b>B</b> &amp; x\ncontinued\n"
         "<time begin=\"5.5\"/><clear/>\n<time begin=\"0:06.25\"/>Third\n</window>\n",
         SUBFILE_REALTEXT,
         {{1000, 3500, "First\nsecond", nullptr},
          {4000, 5500, "<i>Ital</i> <b>B</b> & x continued", "Ital B & x continued"},
          {6250, 60000, "Third", nullptr}}},
    };
    for (const GrammarRow& row : rows)
        checkRow(row);
}

TEST(CueWalkFormats, WebVttIsAcceptedByItsFirstLineAndExtension)
{
    struct Row {
        const char* name;
        QByteArray content;
        bool accepted;
        int code;
    } rows[] = {
        {"a.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nx\n", true, SUBFILE_WEBVTT},
        {"a.VTT", "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nx\n", true, SUBFILE_WEBVTT},
        {"b.vtt", "WEBVTTX\n00:00:01.000 --> 00:00:02.000\nx\n", true, SUBFILE_SUBRIP_DOT},
        {"c.srt", "1\nWEBVTT\n", false, SUBFILE_NONE},
        {"a.vtt.bak", "WEBVTT\n", false, SUBFILE_NONE},
    };
    SubtitleFiles files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackInfo track = externalTrack(files.write(QString::fromLatin1(row.name), row.content));
        ProbedSubtitle s;
        EXPECT_EQ(s.setTrackInfo(&track), row.accepted);
        EXPECT_EQ(s.type(), row.code);
    }
}

TEST(CueWalkFormats, ConversionsKeepTheDelayAndTheWindow)
{
    // Cues at 1-3 s, 4-5 s and 20-21 s; a delay of 1.5 s and the window
    // from 3 s to 6 s: the first is cut at the window's start, the second
    // at its end, the third is outside.
    const QByteArray vtt = "WEBVTT\n\n00:01.000 --> 00:03.000\nOne\n\n00:04.000 --> 00:05.000\nTwo\n\n"
                           "00:20.000 --> 00:21.000\nThree\n";
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.vtt", vtt), 1.5);
    ExternalSubtitleTrackOpt s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    QString out = files.path("out.srt");
    ASSERT_TRUE(s.ConvertToSrtFile(3000, 6000, out));
    EXPECT_EQ(readAll(out), "1\n00:00:00,000 --> 00:00:01,500\nOne\n\n2\n00:00:02,500 --> 00:00:03,000\nTwo\n\n");
    EXPECT_FALSE(s.ConvertToSrtFile(30000, 40000, out));
    EXPECT_FALSE(QFile::exists(out));
}
