// CFontsPro::GetFontProperties: one font file, read through one read-only
// mapping of the whole file; the naming table is read by readSfntNames.
#include "fonts/sfnt_names.h"

#include "korvel/fonts.h"
#include "log.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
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

class Mapping {
public:
    Mapping(void* address, size_t size) : address_(address), size_(size) {}
    ~Mapping()
    {
        if (address_ != MAP_FAILED)
            ::munmap(address_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }

private:
    void* address_;
    size_t size_;
};

} // namespace

bool CFontsPro::GetFontProperties(const wchar_t* path, _tagFONT_PROPERTIES* props)
{
    const QByteArray file = QFile::encodeName(korvel_internal::wideFieldText(path));
    // O_NONBLOCK: a FIFO that takes a font's name must not hang the build.
    FileDescriptor fd(::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        Log(LOG_ERROR, "ERROR:  failed to open '%s'", file.constData());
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
        Log(LOG_ERROR, "ERROR:  failed to open '%s'", file.constData());
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    const int mapError = errno;
    Mapping view(address, size);
    if (address == MAP_FAILED) {
        // An empty file cannot be mapped (EINVAL): it is refused here.
        Log(LOG_ERROR, "ERROR: CreateFileMapping failed, err =%d", mapError);
        return false;
    }
    return korvel_internal::readSfntNames(view.data(), size, props) == korvel_internal::SfntNames::Found;
}
