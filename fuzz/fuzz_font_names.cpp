// Arbitrary bytes as a font file: the naming-table reader must stay inside
// them, and the catalogue must take whatever names it yields.
#include "fonts/font_folders.h"
#include "fonts/sfnt_names.h"

#include "korvel.h"
#include "utility.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cwchar>

namespace {

void dropLine(int, const char*, void*) {}

bool terminated(const wchar_t (&field)[1024])
{
    return wmemchr(field, L'\0', 1024) != nullptr;
}

// A folder holding the one font file the catalogue reads.
struct FontFolder {
    QTemporaryDir dir;
    QString file;
    FontFolder()
    {
        file = dir.path() + QStringLiteral("/input.ttf");
        korvel_internal::setFontFolders({dir.path()});
        UtilitySetLogSink(dropLine, nullptr);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as they are (an exact-size buffer), so that a read past the
    // end is caught by the sanitizer.
    _tagFONT_PROPERTIES props;
    const korvel_internal::SfntNames result = korvel_internal::readSfntNames(data, size, &props);
    if (!terminated(props.fullName) || !terminated(props.familyName) || props.localNameBytes > 1024 ||
        (result == korvel_internal::SfntNames::Found && (props.familyName[0] == L'\0' || props.fullName[0] == L'\0')))
        __builtin_trap();

    // A font with names, as a file of the catalogue: mapped, read, recorded
    // under its names. (Files without names take the same reader; they are
    // left out to keep the run fast.)
    if (result != korvel_internal::SfntNames::Found)
        return 0;
    static FontFolder folder;
    QFile f(folder.file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    f.close();
    CFontsPro* fonts = CFontsPro::getInstance();
    if (fonts) {
        const QString name = fonts->getFontName(QStringLiteral("input.ttf"));
        if (name.isEmpty() || fonts->getFontFile(name) != folder.file)
            __builtin_trap();
        CFontsPro::release();
    }
    return 0;
}
