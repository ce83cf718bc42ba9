// The SubRip files written here against what FFmpeg writes for the same
// input, for files without the formats' quirks (plain texts, three-digit
// milliseconds, two-digit hundredths, cues in order): the same cues, times
// and texts. Skipped when no ffmpeg program is installed.
#include "subtitle_test_support.h"

#include "log_capture.h"

#include <QProcess>
#include <QStandardPaths>

#include <vector>

namespace {

struct Cue {
    std::string start, end, text;
    bool operator==(const Cue& o) const { return start == o.start && end == o.end && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Cue& c)
{
    return os << c.start << " --> " << c.end << " [" << c.text << "]";
}

// The blocks of a SubRip file, without their numbers.
std::vector<Cue> readBlocks(const QByteArray& srt)
{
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
        while (i + 1 < lines.size() && !lines[i + 1].isEmpty())
            text << lines[++i];
        c.text = text.join('\n').toStdString();
        cues.push_back(c);
    }
    return cues;
}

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
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

std::vector<Cue> viaFfmpeg(const QString& in, const QString& out)
{
    QProcess p;
    p.start(ffmpeg(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), in,
                       out});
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
    for (int i = 0; i < 300; ++i) {
        const int start = 500 + i * 2370;
        const int end = start + 1000 + (i * 37) % 1300;
        const QByteArray text = i % 3 == 0 ? "Cue " + QByteArray::number(i) + ", with a comma"
                                           : "Line " + QByteArray::number(i) + " one";
        const QByteArray second = i % 3 == 1 ? QByteArray("and line two") : QByteArray();
        srt += QByteArray::number(i + 1) + '\n' + clock(start, ',', 3) + " --> " + clock(end, ',', 3) + '\n' + text
            + '\n' + (second.isEmpty() ? QByteArray() : second + '\n') + '\n';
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
        ASSERT_EQ(ours.size(), 300u);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ours[i], theirs[i]) << "cue " << i;
    }
}

} // namespace
