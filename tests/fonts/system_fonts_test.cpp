// The catalogue over the machine's own font folders. Which fonts are there
// depends on the packages installed, so what the test expects is derived
// from the files the build reads (its "Got" lines, in reading order): every
// name leads to the last file read under it, the files are read in file-name
// order, and the fonts of the Debian packages that scripts/install-deps
// installs are found under their own file names, wherever the packages put
// them.
#include "log_capture.h"
#include "qt_print.h"

#include "korvel.h"

#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace {

const QString kTrueType = QStringLiteral("/usr/share/fonts/truetype/");

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// One font the catalogue recorded: its name and file, from a "Got" line.
struct Recorded {
    QString name;
    QString path;
};

std::vector<Recorded> recordedFonts(const LogCapture& log)
{
    std::vector<Recorded> fonts;
    const std::string arrow = " ---> ";
    for (const LogCapture::Line& l : log.lines()) {
        if (l.level != 1 || l.text.rfind("Got ", 0) != 0)
            continue;
        const size_t at = l.text.find(arrow);
        if (at == std::string::npos)
            continue;
        fonts.push_back({QString::fromLocal8Bit(l.text.substr(4, at - 4).c_str()),
                         QFile::decodeName(QByteArray::fromStdString(l.text.substr(at + arrow.size())))});
    }
    return fonts;
}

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

    // The files in reading order: by file name without regard to case, then
    // by path; each name leads to the last file read under it.
    const std::vector<Recorded> recorded = recordedFonts(log);
    ASSERT_FALSE(recorded.empty());
    QMap<QString, QString> lastFileOf;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const Recorded& r = recorded[i];
        EXPECT_TRUE(QFileInfo(r.path).isFile()) << r.path.toStdString();
        lastFileOf[r.name] = r.path;
        if (i == 0)
            continue;
        const Recorded& before = recorded[i - 1];
        const int byName = fileNameOf(before.path).compare(fileNameOf(r.path), Qt::CaseInsensitive);
        EXPECT_TRUE(byName < 0 || (byName == 0 && before.path < r.path))
            << before.path.toStdString() << " read before " << r.path.toStdString();
    }
    for (auto it = lastFileOf.cbegin(); it != lastFileOf.cend(); ++it)
        EXPECT_EQ(fonts->getFontFile(it.key()), it.value()) << "name " << it.key().toStdString();

    // The packages' fonts, by Macintosh and Windows names in any case, each
    // found in a file of its own name.
    const struct Row {
        const char* query;
        const char* name;
        const char* file;
    } rows[] = {
        {"DejaVu Sans", "dejavu sans", "DejaVuSans.ttf"},
        {"dejavu sans bold", "dejavu sans bold", "DejaVuSans-Bold.ttf"},
        {"LIBERATION MONO", "liberation mono", "LiberationMono-Regular.ttf"},
        {"Noto Sans Regular", "noto sans regular", "NotoSans-Regular.ttf"}, // Windows names only
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.query);
        const QString file = fonts->getFontFile(QString::fromUtf8(r.query));
        EXPECT_EQ(file, lastFileOf.value(QString::fromUtf8(r.name)));
        EXPECT_EQ(fileNameOf(file), QString::fromUtf8(r.file));
    }
    // A family that is no font's full name: one of the family's files.
    EXPECT_TRUE(fileNameOf(fonts->getFontFile(QStringLiteral("Noto Sans"))).startsWith(QStringLiteral("NotoSans-")));

    // The Simplified-Chinese full name.
    const QString chinese = fonts->getFontName(QStringLiteral("gbsn00lp.ttf"));
    EXPECT_EQ(
        chinese,
        QString::fromUtf8("\xe6\x96\x87\xe9\xbc\x8e\xef\xbc\xb0\xef\xbc\xac\xe7\xae\x80\xe6\x8a\xa5\xe5\xae\x8b"));
    EXPECT_EQ(fileNameOf(fonts->getFontFile(chinese)), QStringLiteral("gbsn00lp.ttf"));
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
