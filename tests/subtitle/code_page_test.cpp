// The code page of a file without a byte-order mark that is not UTF-8,
// chosen by its text: every Windows code page, ISO-8859-2/-7/-8/-15,
// KOI8-R, KOI8-U, CP866 and the East Asian ones, from a single cue to many; the
// code page a host names; and how the encoding was chosen.
#include "subtitle_test_support.h"

#include <QTextCodec>

#include <vector>

namespace {

struct Sample {
    const char* codec; // as Qt names it
    const char* text;  // UTF-8, "|" between the cue's lines
};

// Each text in its code page, alone in one cue and in a file of ten.
const Sample kSamples[] = {
    {"windows-1252", "“You’re late again,” she said.|It’s not my fault."},
    {"windows-1252", "Wir treffen uns in der Königstraße."},
    {"windows-1252", "Où est la gare ? Je ne sais pas."},
    {"ISO-8859-15", "Il a reçu une lettre de sa sœur aînée."},
    {"windows-1250", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
    {"windows-1250", "Zażółć gęślą jaźń, powiedział cicho."},
    {"ISO-8859-2", "Árvíztűrő tükörfúrógép, köszönöm szépen."},
    {"windows-1251", "Жж Зз Кк Лл Ыы Чч Щщ Юю Яя"},
    {"windows-1251", "Дякую, це було дуже добре, їжак."},
    {"KOI8-R", "Съешь же ещё этих мягких французских булок."},
    {"IBM866", "Я не знаю, где мой брат."},
    {"KOI8-U", "Ґанок і ґудзик - це українські слова."},
    {"windows-1253", "Τι συνέβη με σένα, Άννα;"},
    {"ISO-8859-7", "Δεν ξέρω πού είναι ο αδελφός μου."},
    {"windows-1254", "Kardeşimin nerede olduğunu bilmiyorum."},
    {"windows-1255", "אני לא יודע איפה אחי."},
    {"ISO-8859-8", "תודה רבה, זה היה מאוד טוב."},
    {"windows-1256", "لا أعرف أين أخي."},
    {"windows-1257", "Es nezinu, kur ir mans brālis."},
    {"windows-1257", "Nežinau, kur yra mano brolis."},
    {"TIS-620", "ฉันไม่รู้ว่าพี่ชายของฉันอยู่ที่ไหน"},
    {"Big5", "她有一隻貓。貓有皮毛"},
    {"GB18030", "我不知道我哥哥在哪里。"},
    {"GB18030", "住手！这很危险。"}, // uchardet calls these few bytes UTF-8
    {"windows-1252", "Andiamo in città più tardi."},
    {"windows-1254", "Yarın İzmir'e gidiyoruz."},
    {"windows-949", "정말 고마워요, 아주 좋았어요."},
    {"Shift_JIS", "ありがとうございます、とても良かったです。"},
};

QByteArray srtOf(const char* text, int cues)
{
    QByteArray content;
    for (int i = 0; i < cues; ++i) {
        content += QByteArray::number(i + 1) + "\r\n00:00:" + QByteArray::number(10 + i).rightJustified(2, '0')
            + ",000 --> 00:00:" + QByteArray::number(10 + i).rightJustified(2, '0') + ",900\r\n"
            + QByteArray(text).replace('|', "\r\n") + "\r\n\r\n";
    }
    return content;
}

TEST(CodePage, EachUsualCodePageIsReadWithItsOwnLetters)
{
    SubtitleFiles files;
    for (const Sample& sample : kSamples) {
        for (const int cues : {1, 10}) {
            SCOPED_TRACE(std::string(sample.codec) + " " + sample.text + " x" + std::to_string(cues));
            QTextCodec* codec = QTextCodec::codecForName(sample.codec);
            ASSERT_NE(codec, nullptr);
            const QByteArray bytes = codec->fromUnicode(QString::fromUtf8(srtOf(sample.text, cues)));
            TrackInfo track = externalTrack(files.write("e.srt", bytes));
            ProbedSubtitle s;
            ASSERT_TRUE(s.setTrackInfo(&track));
            EXPECT_STREQ(s.codePageSource(), "detected");
            EXPECT_EQ(lookup(s, 10500).text, QByteArray(sample.text).replace('|', '\n').toStdString());
        }
    }
}

TEST(CodePage, WindowsThaiKeepsItsPunctuation)
{
    // Windows-874 holds "…" and curly quotes at 0x85 and 0x91 to 0x94,
    // where TIS-620 has nothing.
    QByteArray bytes = "1\r\n00:00:10,000 --> 00:00:10,900\r\n";
    bytes += "\x93\xA2\xCD\xBA\xA4\xD8\xB3\xC1\xD2\xA1\x94\x85\r\n\r\n"; // “ขอบคุณมาก”…
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("th.srt", bytes));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_STREQ(s.codePage(), "windows-874");
    EXPECT_EQ(lookup(s, 10500).text, "“ขอบคุณมาก”…");
}

TEST(CodePage, TheEncodingUsedAndHowItWasChosen)
{
    SubtitleFiles files;
    const struct {
        const char* what;
        QByteArray bytes;
        const char* codePage;
        const char* source;
    } rows[] = {
        {"a byte-order mark", "\xEF\xBB\xBF" + srtOf("Grüße", 1), "UTF-8", "mark"},
        {"UTF-16 by its mark",
         QByteArray("\xFF\xFE", 2)
             + QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromUtf8(srtOf("Grüße", 1))),
         "UTF-16LE", "mark"},
        {"valid UTF-8", srtOf("Grüße", 1), "UTF-8", "UTF-8"},
        {"an 8-bit file",
         QTextCodec::codecForName("windows-1251")->fromUnicode(QString::fromUtf8(srtOf("Привет, мир", 3))),
         "windows-1251", "detected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TrackInfo track = externalTrack(files.write("c.srt", row.bytes));
        ProbedSubtitle s;
        ASSERT_TRUE(s.setTrackInfo(&track));
        EXPECT_STREQ(s.codePage(), row.codePage);
        EXPECT_STREQ(s.codePageSource(), row.source);
    }
    ProbedSubtitle nothing;
    EXPECT_STREQ(nothing.codePage(), "");
    EXPECT_STREQ(nothing.codePageSource(), "");
}

TEST(CodePage, ACodePageTheHostNamesIsUsedAndKept)
{
    // Bytes that are valid UTF-8 ("été") but meant as Windows-1252: only
    // the host knows.
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("g.srt", srtOf("été", 2)));
    ProbedSubtitle s;
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_EQ(lookup(s, 10500).text, "été");

    // Named after loading: read again at once, the lookups afresh.
    EXPECT_TRUE(s.setCodePage("cp1252"));
    EXPECT_STREQ(s.codePage(), "windows-1252");
    EXPECT_STREQ(s.codePageSource(), "given");
    EXPECT_EQ(lookup(s, 10500).text, "Ã©tÃ©");

    // Kept for the next track; an unknown name changes nothing.
    EXPECT_FALSE(s.setCodePage("no-such-code-page"));
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_STREQ(s.codePageSource(), "given");

    // A mark still decides; an empty name lets the loader choose again.
    TrackInfo marked = externalTrack(files.write("m.srt", "\xEF\xBB\xBF" + srtOf("Grüße", 1)));
    ASSERT_TRUE(s.setTrackInfo(&marked));
    EXPECT_STREQ(s.codePageSource(), "mark");
    EXPECT_TRUE(s.setCodePage(""));
    ASSERT_TRUE(s.setTrackInfo(&track));
    EXPECT_STREQ(s.codePageSource(), "UTF-8");

    // Through the facade, after binding the track.
    const QByteArray cyrillic = QTextCodec::codecForName("KOI8-R")->fromUnicode(
        QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nМир\n\n"));
    TrackInfo koi = externalTrack(files.write("k.srt", cyrillic));
    SubtitleTrackOpt facade;
    ASSERT_TRUE(facade.setTrackInfo(&koi));
    EXPECT_TRUE(facade.setCodePage("windows-1251"));
    EXPECT_FALSE(facade.setCodePage("no-such-code-page"));
    const OutputSubtitle* out = facade.getOutputSubtitle(1.5, 720, 576);
    ASSERT_NE(out, nullptr);
    const QByteArray koiBytes = QTextCodec::codecForName("KOI8-R")->fromUnicode(QStringLiteral("Мир"));
    EXPECT_STREQ(out->text, QTextCodec::codecForName("windows-1251")->toUnicode(koiBytes).toUtf8().constData());
    SubtitleTrackOpt unbound;
    EXPECT_FALSE(unbound.setCodePage("windows-1251"));
}

} // namespace
