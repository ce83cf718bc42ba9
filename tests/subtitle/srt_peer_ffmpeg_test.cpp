// The SubRip files written here against what FFmpeg writes for the same
// input, for files without the formats' quirks (plain texts, three-digit
// milliseconds, two-digit hundredths, cues in order): the same cues, times
// and texts. Skipped when no ffmpeg program is installed.
#include "subtitle_test_support.h"

#include "log_capture.h"

#include <QProcess>
#include <QTextCodec>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Converts the same input once with the ffmpeg program and once with ExternalSubtitleTrackOpt,
// reads both SubRip files back into cues and compares them in order. Both paths end in readBlocks,
// which ignores block numbers, so differences in numbering do not count. The first test wants
// equal cues from generated files; the second allows a tolerance in the times and strips tags from
// FFmpeg's text. Each side writes to its own output file, so neither result can be mistaken for
// the other.
struct Cue {
    std::string start, end, text;
    bool operator==(const Cue& o) const { return start == o.start && end == o.end && text == o.text; }
};

// GoogleTest finds this operator through the namespace of Cue and prints readable cues when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Cue& c)
{
    return os << c.start << " --> " << c.end << " [" << c.text << "]";
}

// The blocks of a SubRip file, without their numbers.
std::vector<Cue> readBlocks(const QByteArray& srt)
{
    // A block is recognised by its timing line, so the number before it is passed over. The text
    // runs to the next empty line or the end of the file.
    std::vector<Cue> cues;
    const QList<QByteArray> lines = QByteArray(srt).replace("\r\n", "\n").split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int arrow = lines[i].indexOf(" --> ");
        if (arrow < 0)
            continue;
        Cue c;
        c.start = lines[i].left(arrow).trimmed().toStdString();
        c.end = lines[i].mid(arrow + 5).trimmed().toStdString();
        QByteArrayList text;
        // The inner loop moves the outer index on, so lines taken as text are not searched for an
        // arrow again.
        while (i + 1 < lines.size() && !lines[i + 1].isEmpty())
            text << lines[++i];
        c.text = text.join('\n').toStdString();
        cues.push_back(c);
    }
    return cues;
}

// Writes a time in one of two styles. Three fraction digits give a two-digit hour and
// milliseconds, two give a one-digit hour and hundredths cut toward zero: 3723456 ms becomes
// 01:02:03,456 or 1:02:03.45.
QByteArray clock(int ms, char sep, int fractionDigits)
{
    QByteArray s = QByteArray::number(ms / 3600000).rightJustified(fractionDigits == 3 ? 2 : 1, '0') + ':'
        + QByteArray::number(ms / 60000 % 60).rightJustified(2, '0') + ':'
        + QByteArray::number(ms / 1000 % 60).rightJustified(2, '0') + sep;
    const int fraction = fractionDigits == 3 ? ms % 1000 : ms % 1000 / 10;
    return s + QByteArray::number(fraction).rightJustified(fractionDigits, '0');
}

QString ffmpeg()
{
    // The result is empty when no such program is on the search path, and the tests skip on that.
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

std::vector<Cue> viaFfmpeg(const QString& in, const QString& out, const QStringList& inputOptions = {})
{
    QProcess p;
    p.start(ffmpeg(),
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + inputOptions
                + QStringList{QStringLiteral("-i"), in, out});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return readBlocks(readAll(out));
}

std::vector<Cue> viaKorvel(const QString& in, const QString& out)
{
    TrackInfo track = externalTrack(in);
    ExternalSubtitleTrackOpt s;
    EXPECT_TRUE(s.setTrackInfo(&track));
    QString path = out;
    // The window runs from 0 to the end time the track reports, so that no cue is clipped or left
    // out and the times stay those of the source.
    EXPECT_TRUE(s.ConvertToSrtFile(0, static_cast<unsigned long>(s.retriveEndTime()), path));
    return readBlocks(readAll(out));
}

TEST(SrtPeerFfmpeg, SubRipAndSubStationAlphaGiveTheSameCues)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    QByteArray srt;
    QByteArray ass = "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
                     "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                     "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
                     "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                     "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
                     "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // A cue lasts 1000 to 2299 ms and the starts are 2370 ms apart, so cues are in order and do
    // not overlap.
    for (int i = 0; i < 300; ++i) {
        const int start = 500 + i * 2370;
        const int end = start + 1000 + (i * 37) % 1300;
        // The texts take turns: one with a comma, one with two lines, one plain. The comma matters
        // in the Dialogue lines, where commas also separate the fields.
        const QByteArray text = i % 3 == 0 ? "Cue " + QByteArray::number(i) + ", with a comma"
                                           : "Line " + QByteArray::number(i) + " one";
        const QByteArray second = i % 3 == 1 ? QByteArray("and line two") : QByteArray();
        srt += QByteArray::number(i + 1) + '\n' + clock(start, ',', 3) + " --> " + clock(end, ',', 3) + '\n' + text
            + '\n' + (second.isEmpty() ? QByteArray() : second + '\n') + '\n';
        // ASS times have hundredths, so for i = 1 an end of 3907 is written as 3.90. This loss
        // does no harm, as each file is compared with FFmpeg's reading of that same file.
        const int cs = start / 10 * 10, ce = end / 10 * 10;
        ass += "Dialogue: 0," + clock(cs, '.', 2) + ',' + clock(ce, '.', 2) + ",Default,,0,0,0,," + text
            + (second.isEmpty() ? QByteArray() : "\\N" + second) + '\n';
    }
    SubtitleFiles files;
    LogCapture quiet; // the conversion logs every text piece
    for (const char* name : {"peer.srt", "peer.ass"}) {
        SCOPED_TRACE(name);
        const QString in = files.write(QString::fromLatin1(name), QByteArray(name) == "peer.srt" ? srt : ass);
        const std::vector<Cue> theirs = viaFfmpeg(in, files.path("ffmpeg.srt"));
        const std::vector<Cue> ours = viaKorvel(in, files.path("korvel.srt"));
        // The fixed count comes first, since two empty results would otherwise pass as equal.
        ASSERT_EQ(ours.size(), 300u);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ours[i], theirs[i]) << "cue " << i;
    }
}

// Milliseconds of a SubRip time "hh:mm:ss,mmm".
int64_t msOf(const std::string& t)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &sec, &ms);
    // For "00:01:02,500" this gives ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500.
    return ((int64_t(h) * 60 + m) * 60 + sec) * 1000 + ms;
}

// FFmpeg's SubRip carries the styling of Sub Station Alpha as HTML-like
// tags; the text without them.
std::string withoutTags(std::string text)
{
    // Each round erases one tag and searches again, so "<i>world</i>" becomes "world". A '<' that
    // is not closed ends the loop, which would otherwise find the same character forever.
    for (size_t at; (at = text.find('<')) != std::string::npos;) {
        const size_t close = text.find('>', at);
        if (close == std::string::npos)
            break;
        text.erase(at, close - at + 1);
    }
    return text;
}

// Files as they come from the real world: 8-bit code pages without a mark
// (FFmpeg told the code page), old Mac line ends, MicroDVD with and without
// a frame-rate line over more than an hour, several override blocks in a
// line. FFmpeg rounds MicroDVD times to the nearest millisecond where these
// are cut toward zero, so those may differ by 1 ms.
TEST(SrtPeerFfmpeg, RealWorldFilesGiveTheSameCues)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    const auto subRip = [](const char* codec, const char* lineEnd, const QStringList& texts) {
        QString out;
        for (int i = 0; i < 40; ++i) {
            const int start = 1000 + i * 3100;
            out += QString::number(i + 1) + lineEnd + QString::fromLatin1(clock(start, ',', 3)) + " --> "
                + QString::fromLatin1(clock(start + 2000, ',', 3)) + lineEnd
                + texts[i % texts.size()].arg(i).split('|').join(QLatin1String(lineEnd)) + lineEnd + lineEnd;
        }
        return QTextCodec::codecForName(codec)->fromUnicode(out);
    };
    const auto microDvd = [](const char* rateLine) {
        QByteArray out = rateLine;
        for (int i = 0; i < 60; ++i) {
            const int frame = 50 + i * 1900; // up to frame 112,150: 78 minutes at 23.976 fps
            out += '{' + QByteArray::number(frame) + "}{" + QByteArray::number(frame + 60) + "}Cue "
                + QByteArray::number(i) + (i % 4 == 0 ? "|second line" : "") + '\n';
        }
        return out;
    };
    QByteArray ass = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                     "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 30; ++i) {
        const int start = 1000 + i * 2500;
        ass += "Dialogue: 0," + clock(start, '.', 2) + ',' + clock(start + 2000, '.', 2)
            + ",Default,,0,0,0,,Hello {\\i1}world{\\i0} and {\\b1}bold{\\b0} words " + QByteArray::number(i)
            + "\\Nsecond {\\u1}line{\\u0}\n";
    }
    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
        QStringList ffmpegOptions;
        int64_t tolerance; // ms
        size_t cues;
    } rows[] = {
        {"cp1251 without a mark",
         "ru.srt",
         subRip("windows-1251", "\r\n",
                {QString::fromUtf8("Когда я вернулся домой, было темно %1|Мы долго говорили"),
                 QString::fromUtf8("Где ты был вчера вечером? %1")}),
         {QStringLiteral("-sub_charenc"), QStringLiteral("CP1251")},
         0,
         40},
        {"cp1250 without a mark",
         "hr.srt",
         subRip("windows-1250", "\n",
                {QString::fromUtf8("Ništa se nije dogodilo, čekali smo %1"),
                 QString::fromUtf8("Đuro će doći sutra ujutro %1|ako bude moguće")}),
         {QStringLiteral("-sub_charenc"), QStringLiteral("CP1250")},
         0,
         40},
        {"cp1252 without a mark",
         "fr.srt",
         subRip("windows-1252", "\n",
                {QString::fromUtf8("Où est passée la clé ? %1"), QString::fromUtf8("Ça ne fait rien %1|à demain")}),
         {QStringLiteral("-sub_charenc"), QStringLiteral("CP1252")},
         0,
         40},
        {"CR-only line ends",
         "mac.srt",
         subRip("UTF-8", "\r", {QStringLiteral("Old Mac file %1|two lines")}),
         {},
         0,
         40},
        {"MicroDVD without a frame-rate line", "a.sub", microDvd(""), {}, 1, 60},
        {"MicroDVD at 29.97 fps", "b.sub", microDvd("{1}{1}29.97\n"), {}, 1, 60},
        {"several override blocks in a line", "o.ass", ass, {}, 0, 30},
    };
    SubtitleFiles files;
    LogCapture quiet;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString in = files.write(QString::fromLatin1(row.name), row.bytes);
        const std::vector<Cue> theirs = viaFfmpeg(in, files.path("ffmpeg.srt"), row.ffmpegOptions);
        const std::vector<Cue> ours = viaKorvel(in, files.path("korvel.srt"));
        ASSERT_EQ(ours.size(), row.cues);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(std::llabs(msOf(ours[i].start) - msOf(theirs[i].start)), row.tolerance) << ours[i] << theirs[i];
            EXPECT_LE(std::llabs(msOf(ours[i].end) - msOf(theirs[i].end)), row.tolerance) << ours[i] << theirs[i];
            EXPECT_EQ(ours[i].text, withoutTags(theirs[i].text));
            EXPECT_EQ(ours[i].text.find("\xef\xbf\xbd"), std::string::npos); // no U+FFFD
        }
    }
}

// The shapes real files take that a reader in file order gets wrong, against
// FFmpeg's reading of the same file: cues out of order (credits first, one
// misplaced cue), cues on screen together, a comma on one side of a timing
// line and a dot on the other, a line of blanks ending a cue, an empty line
// inside a dialogue, {\r} and layers in Sub Station Alpha, MicroDVD's
// {0}{0}25.0 rate line and its style codes. Compared: every cue's times
// exactly and its text without markup (FFmpeg keeps a leading {\an8} and
// MicroDVD colours, which the conversion removes, and writes a file-wide
// style once around the cue where the conversion puts it on each line).
TEST(SrtPeerFfmpeg, TheShapesOfRealFilesGiveTheSameCues)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    const auto plain = [](std::string text) {
        text = withoutTags(text);
        for (size_t at; (at = text.find('{')) != std::string::npos;) {
            const size_t close = text.find('}', at);
            if (close == std::string::npos)
                break;
            text.erase(at, close - at + 1);
        }
        return text;
    };
    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
        size_t cues;
    } rows[] = {
        {"credits first, a misplaced cue, an overlap", "o.srt",
         "1\n00:00:00,250 --> 00:00:04,750\nCredits\n\n2\n00:01:39,250 --> 00:01:44,180\nLater\n\n"
         "3\n00:00:35,000 --> 00:00:37,000\nHere\n\n4\n00:00:36,000 --> 00:00:38,000\nOver\n\n"
         "5\n00:00:20,000 --> 00:00:50,000\nA sign over both\n\n",
         5},
        {"mixed fraction marks, blanks, an empty line inside a dialogue, an override block", "m.srt",
         "1\n00:00:40,000 --> 00:00:41.500\nMixed\n \n2\n00:00:42.000 --> 00:00:43,000\nDots\nmore\n\n"
         "3\n00:00:44,000 --> 00:00:45,000\nUna vez que la gente se entere\n\nde que ustedes están aquí,\n\n"
         "4\n00:00:46,000 --> 00:00:47,000\n{\\an8}Is he a spy?\n\n5\n00:00:48,000 --> 00:00:49,000\nTwo\n6\n"
         "00:00:50,000 --> 00:00:51,000\nRight after\n\n",
         6},
        {"{\\r}, layers and an unordered dialogue", "k.ass",
         "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,Late\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\k20}Hi{\\r}{\\k20}rai\n"
         "Dialogue: 1,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\blur4}{\\k20}Hi{\\r}{\\k20}rai\n"
         "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,Over\n",
         4},
        {"MicroDVD: {0}{0}25.0, style and colour codes, unordered", "r.sub",
         "{0}{0}25.0\n{25}{50}{y:i}Italic|Plain\n{100}{125}{Y:b}Bold|Both\n{75}{90}{c:$0000ff}Blue\n", 3},
    };
    SubtitleFiles files;
    LogCapture quiet;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString in = files.write(QString::fromLatin1(row.name), row.bytes);
        const std::vector<Cue> theirs = viaFfmpeg(in, files.path("ffmpeg.srt"));
        const std::vector<Cue> ours = viaKorvel(in, files.path("korvel.srt"));
        ASSERT_EQ(ours.size(), row.cues);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ours[i].start, theirs[i].start);
            EXPECT_EQ(ours[i].end, theirs[i].end);
            EXPECT_EQ(plain(ours[i].text), plain(theirs[i].text));
        }
        // A lookup in the middle of each of FFmpeg's cues shows that cue
        // (among those on screen with it).
        TrackInfo track = externalTrack(in);
        for (const Cue& cue : theirs) {
            ProbedSubtitle s;
            ASSERT_TRUE(s.setTrackInfo(&track));
            const int64_t middle = (msOf(cue.start) + msOf(cue.end)) / 2;
            const std::string shown = plain(lookup(s, middle).text);
            EXPECT_NE(shown.find(plain(cue.text)), std::string::npos) << cue << " at " << middle << ": " << shown;
        }
    }
}

} // namespace
