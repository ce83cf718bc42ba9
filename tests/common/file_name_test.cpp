// File names through QString without loss: every byte string comes back as
// it was, valid UTF-8 reads as text, and a message shows a name with control
// characters or stray bytes escaped, never raw.
#include "file_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <unistd.h>

namespace {

TEST(FileName, EveryByteStringComesBackAsItWas)
{
    const QByteArray cases[] = {
        QByteArray(""),
        QByteArray("plain.srt"),
        QByteArray("caf\xc3\xa9.srt"),
        QByteArray("\xe9\xff.srt"),
        // Overlong '/', an encoded surrogate, a truncated sequence, beyond U+10FFFF.
        QByteArray("\xc0\xaf"),
        QByteArray("\xed\xa0\x80\xed\xb3\xa9"),
        QByteArray("ab\xe2\x82"),
        QByteArray("\xf4\x90\x80\x80"),
        QByteArray("\xf0\x9f\x8e\xac film"),
        QByteArray("\x1b[31mred"),
    };
    for (const QByteArray& c : cases)
        EXPECT_EQ(filename::encode(filename::decode(c)).toHex().toStdString(), c.toHex().toStdString());
    // And random bytes.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        QByteArray bytes;
        const int size = static_cast<int>(rng() % 12);
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(rng() % 256);
        ASSERT_EQ(filename::encode(filename::decode(bytes)).toHex().toStdString(), bytes.toHex().toStdString());
    }
}

TEST(FileName, ValidTextReadsAsTextAndStrayBytesAsTheirOwnCodeUnits)
{
    EXPECT_EQ(filename::decode(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(filename::decode(QByteArray("\xf0\x9f\x8e\xac")), QString::fromUtf8("\xf0\x9f\x8e\xac"));
    const QString stray = filename::decode(QByteArray("a\xe9"));
    ASSERT_EQ(stray.size(), 2);
    EXPECT_EQ(stray.at(1).unicode(), 0xDCE9);
}

TEST(FileName, MessagesShowNamesEscaped)
{
    const struct {
        QByteArray name;
        const char* shown;
    } cases[] = {
        {QByteArray("plain name.srt"), "plain name.srt"},
        {QByteArray("caf\xc3\xa9.srt"), "caf\xc3\xa9.srt"},
        {QByteArray("\x1b[31mred.srt"), "$'\\e[31mred.srt'"},
        {QByteArray("a\nb"), "$'a\\nb'"},
        {QByteArray("\xe9\xff.srt"), "$'\\351\\377.srt'"},
        {QByteArray("it's\x07"), "$'it\\'s\\a'"},
        // A C1 control in valid UTF-8 moves a terminal as well.
        {QByteArray("x\xc2\x9b"
                    "2J"),
         "$'x\\302\\2332J'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filename::display(filename::decode(c.name)).toStdString(), std::string(c.shown))
            << c.name.toHex().toStdString();
}

TEST(FileName, AbsoluteKeepsTheBytes)
{
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    const QByteArray here(cwd);
    std::free(cwd);
    const QByteArray name("d\xe9.iso");
    EXPECT_EQ(filename::encode(filename::absolute(filename::decode(name))).toStdString(),
              (here + '/' + name).toStdString());
    EXPECT_EQ(filename::absolute(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
    EXPECT_EQ(filename::encode(filename::absolute(QStringLiteral("."))).toStdString(), here.toStdString());
}

} // namespace
