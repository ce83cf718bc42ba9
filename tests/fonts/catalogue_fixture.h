// A folder of fixture fonts that the catalogue reads in place of the system
// font folders, and the catalogue instance over it.
#ifndef TESTS_FONTS_CATALOGUE_FIXTURE_H
#define TESTS_FONTS_CATALOGUE_FIXTURE_H

#include "font_builder.h"
#include "log_capture.h"
#include "qt_print.h"

#include "fonts/font_folders.h"
#include "korvel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class FontFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = QDir(dir_.path()).canonicalPath();
        korvel_internal::setFontFolders({root_});
    }
    void TearDown() override
    {
        CFontsPro::release();
        korvel_internal::restoreSystemFontFolders();
    }

    // Writes bytes to a path, making its folders.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }
    // Writes bytes to root/relative; the path.
    QString put(const QString& relative, const QByteArray& bytes)
    {
        const QString path = root_ + QLatin1Char('/') + relative;
        writeFile(path, bytes);
        return path;
    }
    QString put(const QString& relative, const fontfixture::Font& font)
    {
        return put(relative, fontfixture::build(font));
    }
    // A font with Macintosh family and full names.
    QString putFont(const QString& relative, const QByteArray& family, const QByteArray& full)
    {
        return put(relative, fontfixture::macFont(family, full));
    }

    CFontsPro* catalogue()
    {
        CFontsPro* fonts = CFontsPro::getInstance();
        EXPECT_NE(fonts, nullptr);
        fonts->init();
        return fonts;
    }

    static std::string got(const QString& name, const QString& path)
    {
        return "Got " + name.toLocal8Bit().toStdString() + " ---> " + QFile::encodeName(path).toStdString();
    }

    QTemporaryDir dir_;
    QString root_;
};

inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << '"' << s.toStdString() << '"';
}

#endif
