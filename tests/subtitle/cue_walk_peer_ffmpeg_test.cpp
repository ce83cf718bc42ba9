// The formats read by a cue walk against FFmpeg's demuxer of each: for a
// file of every format with multi-line cues, and for the real files of
// these formats in the shared corpus, the SubRip conversion gives FFmpeg's
// cues (times within the format's unit, the same texts) and a lookup at
// the middle of each of FFmpeg's cues answers that cue. The fixtures keep
// to what both read alike; where FFmpeg reads a file differently (a minus
// sign, which it drops; the last cue of a format whose cues end where the
// next begins, which it never ends) the README says how these readers do.
// Skipped when no ffmpeg program is installed.
#include "subtitle_test_support.h"
#include "test_paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct PeerCue {
    int64_t start, end;
    std::string text;
};

int64_t msOf(const QByteArray& t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(t.trimmed().constData(), "%d:%d:%d,%d", &h, &m, &s, &ms);
    return ((int64_t(h) * 60 + m) * 60 + s) * 1000 + ms;
}

// The blocks of a SubRip file, CR LF as LF and blanks at line ends dropped
// (FFmpeg leaves some).
std::vector<PeerCue> blocksOf(const QByteArray& srt)
{
    std::vector<PeerCue> cues;
    const QList<QByteArray> lines = QByteArray(srt).replace("\r\n", "\n").split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int arrow = lines[i].indexOf(" --> ");
        if (arrow < 0)
            continue;
        PeerCue c;
        c.start = msOf(lines[i].left(arrow));
        c.end = msOf(lines[i].mid(arrow + 5));
        QByteArrayList text;
        while (i + 1 < lines.size() && !lines[i + 1].isEmpty()) {
            QByteArray line = lines[++i];
            while (line.endsWith(' '))
                line.chop(1);
            text << line;
        }
        c.text = text.join('\n').toStdString();
        cues.push_back(c);
    }
    return cues;
}

QString ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

std::vector<PeerCue> viaFfmpeg(const char* demuxer, const QString& in, const QString& out)
{
    QProcess p;
    p.start(ffmpeg(),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QString::fromLatin1(demuxer), QStringLiteral("-i"), in, QStringLiteral("-f"), QStringLiteral("srt"), out});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return blocksOf(readAll(out));
}

std::string plain(std::string text)
{
    for (const char* tag : {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"}) {
        for (size_t at; (at = text.find(tag)) != std::string::npos;)
            text.erase(at, std::strlen(tag));
    }
    return text;
}

// FFmpeg's end of a cue it never ends: about 2^32 ms after its start.
bool endless(const PeerCue& c)
{
    return c.end - c.start > (int64_t(1) << 31);
}

void comparePeers(const char* demuxer, const QString& in, int unitMs, int code)
{
    SubtitleFiles out;
    // FFmpeg writes an empty block for RealText's <window>: not a cue.
    std::vector<PeerCue> theirs;
    for (const PeerCue& c : viaFfmpeg(demuxer, in, out.path("ffmpeg.srt"))) {
        if (!c.text.empty())
            theirs.push_back(c);
    }
    TrackInfo track = externalTrack(in);
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    ASSERT_EQ(s.type(), code);
    QString path = out.path("korvel.srt");
    ASSERT_TRUE(s.ConvertToSrtFile(0, 1UL << 40, path));
    const std::vector<PeerCue> ours = blocksOf(readAll(path));
    ASSERT_FALSE(theirs.empty());
    ASSERT_EQ(ours.size(), theirs.size()) << readAll(path).constData();
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("cue " + std::to_string(i) + ": " + theirs[i].text);
        EXPECT_NEAR(ours[i].start, theirs[i].start, unitMs);
        if (endless(theirs[i]))
            EXPECT_EQ(ours[i].end, ours[i].start + 5000); // the last cue's few seconds
        else
            EXPECT_NEAR(ours[i].end, theirs[i].end, unitMs);
        EXPECT_EQ(ours[i].text, theirs[i].text);
        // A fresh source, so that each lookup is the first.
        ProbedSubtitle fresh;
        ASSERT_TRUE(fresh.setTrackInfo(&track));
        const int64_t end = endless(theirs[i]) ? ours[i].end : theirs[i].end;
        const Answer a = lookup(fresh, (theirs[i].start + end) / 2);
        EXPECT_TRUE(a.result);
        EXPECT_EQ(a.text, plain(theirs[i].text));
    }
}

struct PeerFile {
    const char* demuxer;
    const char* name;
    QByteArray content;
    int unitMs;
    int code;
};

} // namespace

TEST(CueWalkPeerFfmpeg, EachFormatGivesFfmpegsCues)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    const PeerFile files[] = {
        {"vplayer", "a.txt",
         "00:00:01:First line|second line\n00:00:03:Second\n00:00:04.50:Third|two|three\n00:00:07:\n"
         "00:01:00:After a gap\n00:01:02:\n",
         10, SUBFILE_TMPLAYER},
        {"subviewer", "a.sub",
         "[INFORMATION]\n[TITLE]Peer\n[AUTHOR]x\n[END INFORMATION]\n[SUBTITLE]\n"
         "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n\n00:00:01.50,00:00:03.25\nFirst line[br]second\n\n"
         "00:00:04.00,00:00:05.00\nOne line\nand another\n\n01:02:03.40,01:02:05.00\nAn hour on\n",
         10, SUBFILE_SUBVIEWER2},
        {"mpl2", "b.txt", "[10][25]/Italic line|plain line\n[30][40]Two\n[45][60]\\Bold|_Under\n[70][95]/Both|/lines\n",
         100, SUBFILE_MPL2},
        {"subviewer1", "c.sub",
         "******** START SCRIPT ********\n[00:00:01]\nFirst|second\n[00:00:03]\n\n[00:00:04]\nThird\n"
         "[00:00:06]\n\n[00:01:00]\nMinute\n[00:01:02]\n\n",
         1000, SUBFILE_START_SCRIPT},
        {"sami", "a.smi",
         "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\"><!--\n.ENUSCC {Name: English; lang: en-US;}\n--></STYLE>\n"
         "</HEAD>\n<BODY>\n<SYNC Start=1000><P Class=ENUSCC>Hello<br>world\n<SYNC Start=3000><P Class=ENUSCC>&nbsp;\n"
         "<SYNC Start=4000><P Class=ENUSCC><i>Second</i> <b>cue</b>\n<SYNC Start=6500><P Class=ENUSCC>Third\n"
         "<SYNC Start=8000><P Class=ENUSCC>&nbsp;\n</BODY>\n</SAMI>\n",
         1, SUBFILE_SAMI},
        {"aqtitle", "a.aqt", "-->> 25\nFirst line\nSecond line\n-->> 100\n\n-->> 125\nThird\n-->> 200\n", 40,
         SUBFILE_AQTITLE},
        {"pjs", "d.txt", "10,30,\"First|second\"\n40,55,\"Third\"\n60,70,\"with, comma\"\n", 100, SUBFILE_PJS},
        {"mpsub", "e.sub", "TITLE=peer\nFORMAT=TIME\n\n1 2\nFirst line\nsecond\n\n1.5 1.25\nThird\n\n2 1\nFourth\n", 10,
         SUBFILE_MPSUB},
        {"jacosub", "a.jss",
         "#TIMERES 100\n0:00:01.00 0:00:02.50 D First\\nsecond\n0:00:03.00 0:00:04.00 D Plain text\n"
         "@500 @650 D Units\n",
         10, SUBFILE_JACOSUB},
        {"realtext", "a.rt",
         "<window type=\"generic\" duration=\"00:01:00.00\">\n"
         "<time begin=\"00:00:01.00\" end=\"00:00:03.50\"/><clear/>First<br/>second\n"
         "<time begin=\"00:00:04.00\" end=\"00:00:06.00\"/><clear/>Third\n</window>\n",
         10, SUBFILE_REALTEXT},
        {"webvtt", "a.vtt",
         "WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.500 align:start\n<v Bob>Hello</v> <i>ital</i> &amp; more\n"
         "second line\n\ncue-id\n00:04.000 --> 00:05.250\n<b>Bold</b> <u>u</u>\n\n"
         "01:00:06.000 --> 01:00:07.000\nAn hour on\n",
         1, SUBFILE_WEBVTT},
    };
    SubtitleFiles dir;
    for (const PeerFile& f : files) {
        SCOPED_TRACE(f.demuxer);
        comparePeers(f.demuxer, dir.write(QString::fromLatin1(f.name), f.content), f.unitMs, f.code);
    }
}

TEST(CueWalkPeerFfmpeg, RealFilesGiveFfmpegsCues)
{
    if (ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg not installed";
    // Real files of these formats with cues before 0, whose minus sign
    // FFmpeg drops: compared without those cues (a copy made here).
    const struct {
        const char* file;
        const char* demuxer;
        int unitMs;
        int code;
    } real[] = {
        {"subtitles/gaupol--tmplayer.txt", "vplayer", 10, SUBFILE_TMPLAYER},
        {"subtitles/gaupol--tmplayer-1.txt", "vplayer", 10, SUBFILE_TMPLAYER},
        {"subtitles/gaupol--tmplayer-2.txt", "vplayer", 10, SUBFILE_TMPLAYER},
        {"subtitles/gaupol--subviewer2.sub", "subviewer", 10, SUBFILE_SUBVIEWER2},
        {"subtitles/gaupol--mpl2.txt", "mpl2", 100, SUBFILE_MPL2},
    };
    SubtitleFiles dir;
    int compared = 0;
    for (const auto& r : real) {
        SCOPED_TRACE(r.file);
        const QString path = testpaths::corpus(QString::fromLatin1(r.file));
        if (path.isEmpty())
            continue;
        QByteArrayList kept;
        bool skipping = false;
        for (const QByteArray& line : readAll(path).split('\n')) {
            const QByteArray t = line.trimmed();
            const bool negative = t.startsWith('-') || t.startsWith("[-") || t.contains(",-");
            if (negative)
                skipping = true; // a timing line of a cue before 0: it and its text
            else if (t.isEmpty() || t[0] == '[' || (t[0] >= '0' && t[0] <= '9'))
                skipping = false;
            if (!skipping)
                kept << line;
        }
        comparePeers(r.demuxer, dir.write(QFileInfo(path).fileName(), kept.join('\n')), r.unitMs, r.code);
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "the shared corpus is absent";
}
