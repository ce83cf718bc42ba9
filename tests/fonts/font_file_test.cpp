// A font file that shrinks while it is read: the reader comes back with a
// short read, never a fault and never names from bytes it did not get; the
// catalogue logs the file and goes on.
#include "catalogue_fixture.h"

#include "fonts/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fontfixture;

namespace {

class FontFileTest : public FontFolderTest {};

uint32_t be32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
        | uint8_t(b[at + 3]);
}

// The naming table's offset, from the directory of a font the builder made.
int nameTableOffset(const QByteArray& font)
{
    for (int record = 12; record + 16 <= font.size(); record += 16)
        if (font.mid(record, 4) == "name")
            return static_cast<int>(be32(font, record + 8));
    return -1;
}

// Cut anywhere in what the names need, a file gives a short read; cut only
// in texts no name needs, it still gives its names.
TEST_F(FontFileTest, AFileCutAfterItsSizeWasTakenIsAShortReadWhereItsNamesLie)
{
    // The full name's text lies past the naming table's first page, so that
    // the table takes more than one read; another long text follows it.
    Font font;
    font.names = {mac(FAMILY, "Shrink"), mac(SUBFAMILY, QByteArray(6000, 'x')), mac(FULL, "Shrink Full"),
                  mac(SUBFAMILY, QByteArray(3000, 'y'))};
    const QByteArray whole = build(font);
    const int table = nameTableOffset(whole);
    const int fullEnd = whole.indexOf("Shrink Full") + 11;
    ASSERT_GT(table, 0);
    ASSERT_GT(fullEnd - table, 4096 + 1000);

    using Outcome = korvel_internal::FontFileRead::Outcome;
    const struct Row {
        const char* label;
        int size; // what is left of the file when it is read
        Outcome outcome;
    } rows[] = {
        {"emptied", 0, Outcome::Shrunk},
        {"inside the offset table", 8, Outcome::Shrunk},
        {"inside the directory", 20, Outcome::Shrunk},
        {"inside the naming table's header", table + 3, Outcome::Shrunk},
        {"inside its records", table + 6 + 12, Outcome::Shrunk},
        {"inside its first page", table + 2000, Outcome::Shrunk},
        {"past its first page", table + 4096 + 10, Outcome::Shrunk},
        {"inside the full name", fullEnd - 1, Outcome::Shrunk},
        {"only after the full name", fullEnd + 10, Outcome::Read},
        {"one byte short", whole.size() - 1, Outcome::Read},
        {"whole", whole.size(), Outcome::Read},
    };
    const QString path = put(QStringLiteral("shrink.ttf"), whole);
    const QByteArray file = QFile::encodeName(path);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        writeFile(path, whole);
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        ASSERT_EQ(::truncate(file.constData(), r.size), 0);
        _tagFONT_PROPERTIES props;
        const korvel_internal::FontFileRead read = korvel_internal::readFontFile(fd, static_cast<uint64_t>(st.st_size),
                                                                                 &props);
        ::close(fd);
        EXPECT_EQ(read.outcome, r.outcome);
        if (r.outcome == Outcome::Read) {
            EXPECT_EQ(read.names, korvel_internal::SfntNames::Found);
            EXPECT_EQ(std::wstring(props.familyName), L"Shrink");
            EXPECT_EQ(std::wstring(props.fullName), L"Shrink Full");
        }
    }
}

// A file that holds fewer bytes than its size says (a kernel attribute file
// gives a page as its size) is what the catalogue meets when a font is cut
// while it is read: it is logged and skipped, and the build goes on.
TEST_F(FontFileTest, TheCatalogueLogsAndSkipsAFileShorterThanItsSize)
{
    const char* attribute = "/sys/devices/system/cpu/online";
    struct stat st;
    if (::stat(attribute, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64)
        GTEST_SKIP() << "no kernel attribute file with a page as its size: " << attribute;
    const QString alias = root_ + QStringLiteral("/a-cut.ttf");
    ASSERT_EQ(::symlink(attribute, QFile::encodeName(alias).constData()), 0);
    const QString good = putFont(QStringLiteral("b-good.ttf"), "Good", "Good");

    LogCapture log;
    CFontsPro* fonts = catalogue();
    const std::vector<LogCapture::Line> expected = {
        {2, "ERROR: '" + QFile::encodeName(alias).toStdString() + "' became shorter while it was read"},
        {1, got(QStringLiteral("good"), good)},
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(fonts->getFontFile(QString()), good);
}

} // namespace
