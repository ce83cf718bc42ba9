// The single instance, when it builds, and the three lookups.
#include "catalogue_fixture.h"

using namespace fontfixture;

namespace {

// "Song" in Chinese, then a Latin word with a capital.
const QString kChinese = QString::fromUtf8("\xe5\xae\x8b\xe4\xbd\x93 Std");

class FontLookupTest : public FontFolderTest {
protected:
    void SetUp() override
    {
        FontFolderTest::SetUp();
        // Names in key order: "sans bold", "sans book", "serif", kChinese.
        bold = putFont(QStringLiteral("sans/Sans-Bold.ttf"), "Sans", "Sans Bold");
        book = putFont(QStringLiteral("sans/Sans-Book.ttf"), "Sans", "Sans Book");
        serif = putFont(QStringLiteral("serif/Serif.ttf"), "Serif", "Serif");
        Font song = macFont("Song", "Song Regular");
        song.names.push_back(win(FULL, kChinese, 0x0804));
        this->song = put(QStringLiteral("cjk/song.ttf"), song);
    }
    QString bold, book, serif, song;
};

TEST_F(FontLookupTest, GetFontFileByNameInAnyCaseOrByFamily)
{
    CFontsPro* fonts = catalogue();
    const struct {
        QString query;
        QString file;
    } rows[] = {
        {QStringLiteral("Sans Book"), book},
        {QStringLiteral("SANS BOLD"), bold},
        {QStringLiteral("sAnS bOoK"), book},
        {QStringLiteral("serif"), serif},
        // A family that is no font's name: the font recorded for it, the one
        // whose file name sorts last.
        {QStringLiteral("Sans"), book},
        {QStringLiteral("SANS"), book},
        // Empty: the first font in name order.
        {QString(), bold},
        // A Simplified-Chinese name is recorded as read and found as given.
        {kChinese, song},
        {kChinese.toLower(), QString()},
        {QStringLiteral("Song"), QString()}, // its family is the Chinese name
        {QStringLiteral("sans bol"), QString()},
        {QStringLiteral("Mono"), QString()},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fonts->getFontFile(r.query), r.file) << r.query;
}

TEST_F(FontLookupTest, GetFontNameBySubstringOfThePath)
{
    CFontsPro* fonts = catalogue();
    const struct {
        QString text;
        QString name;
    } rows[] = {
        {QStringLiteral("Serif.ttf"), QStringLiteral("serif")},
        {QStringLiteral("song"), kChinese},
        // In several paths: the font whose name sorts first.
        {QStringLiteral("Sans-Bo"), QStringLiteral("sans bold")},
        {QStringLiteral("/"), QStringLiteral("sans bold")},
        {QStringLiteral("Book"), QStringLiteral("sans book")},
        {QStringLiteral("SANS-BOOK"), QString()}, // case-sensitive
        {QStringLiteral("mono"), QString()},
        {QString(), QString()},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fonts->getFontName(r.text), r.name) << r.text;
}

TEST_F(FontLookupTest, EmptyCatalogueGivesEmptyAnswers)
{
    korvel_internal::setFontFolders({root_ + QStringLiteral("/none")});
    CFontsPro* fonts = catalogue();
    EXPECT_EQ(fonts->getFontFile(QString()), QString());
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("sans")), QString());
    EXPECT_EQ(fonts->getFontName(QStringLiteral("/")), QString());
}

TEST_F(FontLookupTest, OneInstanceBuiltOnceOnFirstUse)
{
    LogCapture log;
    CFontsPro* fonts = CFontsPro::getInstance();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(CFontsPro::getInstance(), fonts);
    EXPECT_TRUE(log.lines().empty()); // made, not built

    // Each lookup builds an unbuilt catalogue; even with an empty text.
    EXPECT_EQ(fonts->getFontName(QString()), QString());
    EXPECT_EQ(log.lines().size(), 4u);
    fonts->init();
    fonts->init();
    EXPECT_EQ(log.lines().size(), 4u);

    // Not seen until the instance is made anew.
    const QString added = putFont(QStringLiteral("added.ttf"), "Added", "Added");
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("added")), QString());
    CFontsPro::release();
    CFontsPro::release(); // nothing to release
    log.clear();
    fonts = CFontsPro::getInstance();
    ASSERT_NE(fonts, nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("added")), added);
    EXPECT_EQ(log.lines().size(), 5u);
}

// The only test of this program that asks for the family list: the list is
// filled once per process.
TEST_F(FontLookupTest, FamilyListIsFilledOncePerProcess)
{
    QStringList& families = catalogue()->getFontList();
    EXPECT_EQ(families, (QStringList{QStringLiteral("sans"), QStringLiteral("serif"), kChinese}));
    EXPECT_EQ(&catalogue()->getFontList(), &families);

    // A new instance over other fonts finds them, but the list keeps the
    // first build's families.
    CFontsPro::release();
    QDir(root_).removeRecursively();
    const QString mono = putFont(QStringLiteral("mono.ttf"), "Mono", "Mono");
    CFontsPro* fonts = catalogue();
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("mono")), mono);
    EXPECT_EQ(&fonts->getFontList(), &families);
    EXPECT_EQ(fonts->getFontList(), (QStringList{QStringLiteral("sans"), QStringLiteral("serif"), kChinese}));
}

} // namespace
