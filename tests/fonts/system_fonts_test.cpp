// The catalogue over the machine's own font folders, with the Debian font
// packages that scripts/install-deps installs.
#include "log_capture.h"

#include "korvel.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kTrueType = QStringLiteral("/usr/share/fonts/truetype/");

class SystemFontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"dejavu/DejaVuSans.ttf", "liberation/LiberationMono-Regular.ttf",
                              "noto/NotoSans-Regular.ttf", "arphic-gbsn00lp/gbsn00lp.ttf"}) {
            if (!QFileInfo::exists(kTrueType + QLatin1String(f)))
                GTEST_SKIP() << "font package missing (scripts/install-deps installs it): " << f;
        }
    }
    void TearDown() override { CFontsPro::release(); }
};

TEST_F(SystemFontsTest, DebianFontsAreCatalogued)
{
    LogCapture log;
    CFontsPro* fonts = CFontsPro::getInstance();
    ASSERT_NE(fonts, nullptr);
    fonts->init();
    for (const LogCapture::Line& l : log.lines())
        EXPECT_EQ(l.level, 1) << l.text;

    // Macintosh and Windows names.
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("DejaVu Sans")), kTrueType + QStringLiteral("dejavu/DejaVuSans.ttf"));
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("dejavu sans bold")),
              kTrueType + QStringLiteral("dejavu/DejaVuSans-Bold.ttf"));
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("LIBERATION MONO")),
              kTrueType + QStringLiteral("liberation/LiberationMono-Regular.ttf"));
    // Windows names only.
    EXPECT_EQ(fonts->getFontFile(QStringLiteral("Noto Sans Regular")),
              kTrueType + QStringLiteral("noto/NotoSans-Regular.ttf"));
    EXPECT_TRUE(fonts->getFontFile(QStringLiteral("Noto Sans")).startsWith(kTrueType + QStringLiteral("noto/NotoSans-")));
    // The Simplified-Chinese full name.
    const QString chinese = fonts->getFontName(QStringLiteral("gbsn00lp.ttf"));
    EXPECT_EQ(chinese, QString::fromUtf8("\xe6\x96\x87\xe9\xbc\x8e\xef\xbc\xb0\xef\xbc\xac\xe7\xae\x80\xe6\x8a\xa5\xe5\xae\x8b"));
    EXPECT_EQ(fonts->getFontFile(chinese), kTrueType + QStringLiteral("arphic-gbsn00lp/gbsn00lp.ttf"));
    EXPECT_EQ(fonts->getFontName(QStringLiteral("/DejaVuSans.ttf")), QStringLiteral("dejavu sans"));

    const QStringList& families = fonts->getFontList();
    for (const QString& f : {QStringLiteral("dejavu sans"), QStringLiteral("dejavu serif"),
                             QStringLiteral("liberation sans"), QStringLiteral("noto sans"), chinese})
        EXPECT_TRUE(families.contains(f)) << f.toStdString();
    QStringList sorted = families;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(families, sorted);
}

} // namespace
