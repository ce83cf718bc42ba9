// What the catalogue records for a font file, by the contents of its naming
// table: one fixture font per row, built in code.
#include "catalogue_fixture.h"

using namespace fontfixture;

namespace {

// Writes fonts built in memory into the test's font folder, lets the catalogue read that folder,
// and compares the recorded names and log lines with what the naming table holds. The catalogue is
// one instance that builds on its first use, so the tests that go through several fonts call
// release() before each one, or the answers would still be those of the font before. Such a test
// writes its fonts under one file name, which leaves a single font in the folder at a time.
struct NameCase {
    const char* label;
    Font font;
    QString name;   // the recorded name; empty: the file is not recorded
    QString family; // the recorded family
};

Font withNames(std::vector<Name> names)
{
    Font f;
    f.names = std::move(names);
    return f;
}

const QString kChinese = QString::fromUtf8("\xe5\xae\x8b\xe4\xbd\x93 Std"); // "Song" in Chinese, then "Std"
const QString kJapanese = QString::fromUtf8("\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf"); // "Gothic" in katakana

// Put in front of a name to see that decoding keeps U+FEFF as a character and does not strip it as
// an encoding mark.
const QString kBom = QString(QChar(0xfeff));

std::vector<NameCase> nameCases()
{
    Font capitalTag = withNames({mac(FAMILY, "Capital"), mac(FULL, "Capital Tag")});
    capitalTag.nameTag = "NAME";
    Font otto = withNames({mac(FAMILY, "Cff Outlines"), mac(FULL, "Cff Outlines")});
    otto.version = "OTTO";
    Font appleTrue = withNames({mac(FAMILY, "Apple")});
    appleTrue.version = "true";
    // The font is given a family all the same, so that an empty result comes from the absent table
    // and not from absent names.
    Font noNameTable = withNames({mac(FAMILY, "Hidden")});
    noNameTable.hasNameTable = false;
    Font zeroTag = withNames({mac(FAMILY, "Behind Zero")});
    zeroTag.zeroTagFirst = true;

    // Together the rows fix the order of choice. A Windows full name is not used beside a
    // Macintosh family ("mac face" twice), while a Macintosh full name without a family takes just
    // the family from the Windows records ("mac full", "win family"). A full name in language
    // 0x0804 replaces both name and family, but only where some family exists; alone it records
    // nothing.
    return {
        {"Macintosh names", withNames({mac(FAMILY, "Arial"), mac(SUBFAMILY, "Bold"), mac(FULL, "Arial Bold")}),
         "arial bold", "arial"},
        {"family without full name", withNames({mac(FAMILY, "Family Only")}), "family only", "family only"},
        {"Windows-only Latin names", withNames({win(FAMILY, "Noto Sans"), win(FULL, "Noto Sans Regular")}),
         "noto sans regular", "noto sans"},
        {"Windows names: English preferred over the first language",
         withNames({win(FAMILY, "Schrift", 0x0407), win(FULL, "Schrift Fett", 0x0407), win(FAMILY, "Script"),
                    win(FULL, "Script Bold")}),
         "script bold", "script"},
        {"Windows names in another language only", withNames({win(FAMILY, kJapanese, 0x0411)}), kJapanese, kJapanese},
        {"Unicode-platform names", withNames({uni(FAMILY, "Uni Face"), uni(FULL, "Uni Face Book")}), "uni face book",
         "uni face"},
        {"Macintosh names win over Windows names",
         withNames({mac(FAMILY, "Mac Face"), win(FAMILY, "Windows Face"), win(FULL, "Windows Face Bold")}), "mac face",
         "mac face"},
        {"Windows full name with a Macintosh family only", withNames({mac(FAMILY, "Mac Face"), win(FULL, "Other")}),
         "mac face", "mac face"},
        {"Macintosh full name with a Windows family only",
         withNames({mac(FULL, "Mac Full"), win(FAMILY, "Win Family"), win(FULL, "Win Full")}), "mac full",
         "win family"},
        {"Simplified-Chinese full name, kept in its case",
         withNames({mac(FAMILY, "Song"), mac(FULL, "Song Regular"), win(FULL, kChinese, 0x0804)}), kChinese, kChinese},
        {"Simplified-Chinese full name of a Windows-only font",
         withNames({win(FAMILY, "Song"), win(FAMILY, kChinese, 0x0804), win(FULL, kChinese, 0x0804)}), kChinese,
         kChinese},
        {"Simplified-Chinese name without any family", withNames({win(FULL, kChinese, 0x0804)}), "", ""},
        {"capital NAME tag", capitalTag, "capital tag", "capital"},
        {"empty family records", withNames({mac(FAMILY, ""), win(FAMILY, ""), mac(FULL, "No Family")}), "", ""},
        {"Windows family of one lone surrogate: the replacement character",
         withNames({win(FAMILY, QString(QChar(0xdbdb)))}), QString(QChar(0xfffd)), QString(QChar(0xfffd))},
        {"names that start with a byte-order mark keep it",
         withNames({win(FAMILY, kBom + "Bom Face"), win(FULL, kBom)}), kBom, kBom + "bom face"},
        {"8-bit name cut at its zero byte", withNames({mac(FAMILY, QByteArray("Cut\0Here", 8))}), "cut", "cut"},
        {"OpenType with CFF outlines", otto, "", ""},
        {"Apple 'true' version", appleTrue, "", ""},
        {"no naming table", noNameTable, "", ""},
        {"zero tag ends the table directory", zeroTag, "", ""},
    };
}

class FontNamesTest : public FontFolderTest {};

TEST_F(FontNamesTest, RecordsNamesByNamingTable)
{
    for (const NameCase& c : nameCases()) {
        SCOPED_TRACE(c.label);
        CFontsPro::release();
        LogCapture log;
        const QString path = put(QStringLiteral("case.ttf"), c.font);
        CFontsPro* fonts = catalogue();
        // The message may call front() on the log because gtest evaluates it only when the check
        // fails, and then there is at least one line.
        if (c.name.isEmpty()) {
            // Skipped silently: not a TrueType font, or no family name.
            EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
            // An empty query gives the first font in name order, so an empty answer means that no
            // font was recorded at all.
            EXPECT_EQ(fonts->getFontFile(QString()), QString());
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines().front(), (LogCapture::Line{1, got(c.name, path)}));
        EXPECT_EQ(fonts->getFontFile(c.name), path);
        EXPECT_EQ(fonts->getFontFile(c.family), path);
        // Gives the name as it was recorded; the lookups by name ignore case for Latin names and
        // would not show a wrong spelling.
        EXPECT_EQ(fonts->getFontName(QStringLiteral("case.ttf")), c.name);
    }
}

TEST_F(FontNamesTest, CollectionIsSkippedSilently)
{
    LogCapture log;
    const QByteArray member = build(withNames({mac(FAMILY, "Member")}));
    put(QStringLiteral("pair.ttf"), collection({member, member}));
    EXPECT_EQ(catalogue()->getFontFile(QString()), QString());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FontNamesTest, LongNamesAreCutToTheirFields)
{
    const QByteArray longMac(3000, 'm');
    const QString longWin(3000, QLatin1Char('w'));
    QString longChinese;
    for (int i = 0; i < 700; ++i)
        longChinese += QChar(0x4e00 + i);
    // A surrogate pair straddling the 512-unit limit of the Chinese name.
    const QString pair = QString::fromUcs4(U"\U00020000");
    // The pair takes units 511 and 512, counted from 0. A plain cut to 512 units would keep its
    // first half alone, so the name is expected to end before the pair, at 511 units.
    const QString straddling = QString(511, QChar(0x4e00)) + pair + QStringLiteral("x");
    // The same for the limit of 1023: the pair takes units 1022 and 1023, so 1022 units are left.
    // In endingInPair it takes 1021 and 1022, which just fits, and nothing is cut.
    const QString straddlingWin = QString(1022, QLatin1Char('w')) + pair + QStringLiteral("x");
    const QString endingInPair = QString(1021, QLatin1Char('w')) + pair;

    struct Row {
        const char* label;
        Font font;
        QString name;
    } rows[] = {
        {"8-bit family", withNames({mac(FAMILY, longMac)}), QString(1023, QLatin1Char('m'))},
        {"UTF-16 family", withNames({win(FAMILY, longWin)}), QString(1023, QLatin1Char('w'))},
        {"UTF-16 family cut inside a pair", withNames({win(FAMILY, straddlingWin)}), straddlingWin.left(1022)},
        {"UTF-16 family ending in a whole pair", withNames({win(FAMILY, endingInPair)}), endingInPair},
        {"Chinese full name", withNames({mac(FAMILY, "F"), win(FULL, longChinese, 0x0804)}), longChinese.left(512)},
        {"Chinese name cut inside a pair", withNames({mac(FAMILY, "F"), win(FULL, straddling, 0x0804)}),
         straddling.left(511)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFontsPro::release();
        const QString path = put(QStringLiteral("long.ttf"), r.font);
        EXPECT_EQ(catalogue()->getFontName(QStringLiteral("long.ttf")), r.name);
    }
}

// Records and tables that point outside the file are passed over; whatever
// lies inside is still read.
TEST_F(FontNamesTest, PointersOutsideTheFileAreSkipped)
{
    Name outside = mac(FAMILY, "Outside");
    outside.offset = 0xfff0;
    Name tooLong = mac(FAMILY, "Too Long");
    tooLong.length = 0xffff;
    Font tableOutside = withNames({mac(FAMILY, "Lost")});
    // Close to the largest signed 32-bit value: adding 16 to it already gives 0x80000000, so a
    // bounds check in signed 32-bit arithmetic would overflow.
    tableOutside.nameTableOffset = 0x7ffffff0;
    Font tableAtEnd = withNames({mac(FAMILY, "Lost")});
    // In unsigned 32-bit arithmetic this offset plus the table's 6-byte header wraps round to 5,
    // which would look like a place inside the file.
    tableAtEnd.nameTableOffset = 0xffffffff;
    Font storageOutside = withNames({mac(FAMILY, "Lost")});
    storageOutside.storageOffset = 0xfff0;

    struct Row {
        const char* label;
        Font font;
        QString name;
    } rows[] = {
        {"string offset outside, Windows family inside", withNames({outside, win(FAMILY, "Inside")}), "inside"},
        {"string length past the end, 8-bit family after it", withNames({tooLong, mac(FAMILY, "Second")}), "second"},
        {"only family outside", withNames({outside, mac(FULL, "Full Only")}), ""},
        {"naming table outside", tableOutside, ""},
        {"naming table at the largest offset", tableAtEnd, ""},
        {"string storage outside", storageOutside, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        CFontsPro::release();
        LogCapture log;
        put(QStringLiteral("broken.ttf"), r.font);
        EXPECT_EQ(catalogue()->getFontName(QStringLiteral("broken.ttf")), r.name);
        EXPECT_EQ(log.lines().size(), r.name.isEmpty() ? 0u : 1u);
    }
}

// Every prefix of a good font: never a crash, never a name that is not the
// font's own; each name once its bytes are all there.
TEST_F(FontNamesTest, TruncatedFilesNeverYieldForeignNames)
{
    const QByteArray whole = build(withNames({win(FAMILY, "Trunc"), win(FULL, "Trunc Full")}));
    // Five UTF-16 characters take 10 bytes. The full name starts with the same bytes, so indexOf()
    // finds the family only because its text is stored first.
    const int familyEnd = whole.indexOf(utf16be("Trunc")) + 10;
    // The full name's 20 bytes must be the last of the file; then the whole file is the one prefix
    // that holds it, and every shorter one that reaches familyEnd falls back to the family.
    ASSERT_EQ(whole.indexOf(utf16be("Trunc Full")) + 20, whole.size());
    for (int n = 1; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        CFontsPro::release();
        put(QStringLiteral("t.ttf"), whole.left(n));
        const QString name = catalogue()->getFontName(QStringLiteral("t.ttf"));
        if (n < familyEnd)
            EXPECT_EQ(name, QString());
        else if (n < whole.size())
            EXPECT_EQ(name, QStringLiteral("trunc"));
        else
            EXPECT_EQ(name, QStringLiteral("trunc full"));
    }
}

} // namespace
