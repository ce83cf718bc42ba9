// Arbitrary bytes as a font file: the naming-table reader must stay inside
// them, read from a file piecewise it must find what it finds in memory,
// and the catalogue must take whatever names it yields.
#include "fonts/font_file.h"
#include "fonts/font_folders.h"
#include "fonts/sfnt_names.h"

#include "korvel.h"
#include "utility.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include <sys/mman.h>
#include <unistd.h>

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
    if (!terminated(props.fullName) || !terminated(props.familyName) || props.localNameBytes > 1024
        || (result == korvel_internal::SfntNames::Found
            && (props.familyName[0] == L'\0' || props.fullName[0] == L'\0')))
        __builtin_trap();

    // The same bytes as a file, read piecewise with pread: the same answer,
    // byte for byte.
    const int fd = memfd_create("font", MFD_CLOEXEC);
    if (fd >= 0) {
        size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd, data + written, size - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        if (written == size) {
            _tagFONT_PROPERTIES fromFile;
            const korvel_internal::FontFileRead read = korvel_internal::readFontFile(fd, size, &fromFile);
            if (read.outcome != korvel_internal::FontFileRead::Read || read.names != result
                || std::memcmp(&props, &fromFile, sizeof props) != 0)
                __builtin_trap();
        }
        ::close(fd);
    }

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
