// CFontsPro::GetFontProperties: one font file, opened, sized and read with
// pread (font_file.h), and the log line of a file that cannot be read.
#include "fonts/font_file.h"
#include "fonts/font_properties.h"
#include "fonts/sfnt_names.h"

#include "korvel/fonts.h"
#include "log.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the call leaves, whichever way.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens, sizes and reads one file into out (the properties record or the
// names as text), with the log line of a file that cannot be read.
template <class Out>
bool readAt(int folder, const char* name, const char* file, Out* out)
{
    // O_NONBLOCK: a FIFO that takes a font's name must not hang the build.
    FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        Log(LOG_ERROR, "ERROR:  failed to open '%s'", file);
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        Log(LOG_ERROR, "ERROR: GetFileSize failed");
        return false;
    }
    // A folder (or a device) opens here but is no font file; it is refused
    // as an open failure, the way a file-only open refuses it.
    if (!S_ISREG(st.st_mode)) {
        Log(LOG_ERROR, "ERROR:  failed to open '%s'", file);
        return false;
    }
    // An empty file is refused as a file mapping of it is (EINVAL).
    if (st.st_size == 0) {
        Log(LOG_ERROR, "ERROR: CreateFileMapping failed, err =%d", EINVAL);
        return false;
    }
    const korvel_internal::FontFileRead read = korvel_internal::readFontFile(fd.get(),
                                                                             static_cast<uint64_t>(st.st_size), out);
    switch (read.outcome) {
    case korvel_internal::FontFileRead::ReadError:
        // The read takes the place of the view of the file.
        Log(LOG_ERROR, "ERROR: MapViewOfFile failed, err =%d", read.error);
        return false;
    case korvel_internal::FontFileRead::Shrunk:
        Log(LOG_ERROR, "ERROR: '%s' became shorter while it was read", file);
        return false;
    case korvel_internal::FontFileRead::Read:
        break;
    }
    return read.names == korvel_internal::SfntNames::Found;
}

} // namespace

namespace korvel_internal {

bool readFontNamesAt(int folder, const char* name, const char* file, FontText* names)
{
    return readAt(folder, name, file, names);
}

} // namespace korvel_internal

bool CFontsPro::GetFontProperties(const wchar_t* path, _tagFONT_PROPERTIES* props)
{
    const QByteArray file = QFile::encodeName(korvel_internal::wideFieldText(path));
    return readAt(AT_FDCWD, file.constData(), file.constData(), props);
}
