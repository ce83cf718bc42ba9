// The parts of a font file the naming-table reader needs, read with pread:
// the first page (offset table and directory), then the naming table as far
// as its records reach.
#include "fonts/font_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

namespace korvel_internal {

namespace {

// The first read of the file covers a directory of up to 63 tables (fonts
// have some 10 to 30); the first read of the naming table covers the
// header, records and family and full names of nearly every font (more is
// read when its records reach further).
constexpr size_t kFirstRead = 1024;
constexpr size_t kFirstNameRead = 4096;

enum class Got { All, Error, Short };

// Reads exactly length bytes at offset into to.
Got readAt(int fd, uint8_t* to, size_t length, uint64_t offset, int* error)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, to + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return Got::Error;
        }
        if (n == 0)
            return Got::Short;
        done += static_cast<size_t>(n);
    }
    return Got::All;
}

// The bytes of one stretch of the file, from a fixed file offset, grown on
// request: only the part not yet held is read. It starts in a buffer of its
// own (a page: a whole directory or a small naming table) and moves to the
// heap only for more.
class Stretch {
public:
    Stretch(int fd, uint64_t offset) : fd_(fd), offset_(offset) {}
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    Got growTo(size_t length, int* error)
    {
        if (length <= size_)
            return Got::All;
        if (length > capacity_) {
            std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[length]);
            if (!bigger) {
                *error = ENOMEM;
                return Got::Error;
            }
            std::memcpy(bigger.get(), data_, size_);
            heap_ = std::move(bigger);
            data_ = heap_.get();
            capacity_ = length;
        }
        const Got got = readAt(fd_, data_ + size_, length - size_, offset_ + size_, error);
        if (got == Got::All)
            size_ = length;
        return got;
    }

private:
    int fd_;
    uint64_t offset_;
    uint8_t local_[kFirstNameRead];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* data_ = local_;
    size_t size_ = 0;
    size_t capacity_ = kFirstNameRead;
};

FontFileRead failed(Got got, int error)
{
    FontFileRead r;
    r.outcome = got == Got::Error ? FontFileRead::ReadError : FontFileRead::Shrunk;
    r.error = error;
    return r;
}

FontFileRead found(SfntNames names)
{
    FontFileRead r;
    r.names = names;
    return r;
}

// The reads both readers share; none(result) answers a file without a
// naming table, names(data, size) reads the naming table read.
template <class None, class Names>
FontFileRead readWith(int fd, uint64_t size, None&& none, Names&& names)
{
    int error = 0;
    // Every length asked for below lies inside the size fstat gave: a read
    // that comes back short means the file has shrunk since.
    Stretch head(fd, 0);
    Got got = head.growTo(static_cast<size_t>(std::min<uint64_t>(size, kFirstRead)), &error);
    if (got == Got::All) {
        const size_t directory = directoryBytes(head.data(), head.size());
        got = head.growTo(static_cast<size_t>(std::min<uint64_t>(size, directory)), &error);
    }
    if (got != Got::All)
        return failed(got, error);

    const NameTableAt at = findNameTable(head.data(), head.size());
    if (at.result != SfntNames::Found || at.offset > size)
        return found(none(at.result == SfntNames::Found ? SfntNames::NoFamily : at.result));

    // The naming table: first as long as the directory says (up to a page),
    // then as far as its records turn out to reach (a few rounds: header,
    // records, texts), never past the file's end.
    const uint64_t available = size - at.offset;
    Stretch table(fd, at.offset);
    size_t want = std::clamp<size_t>(at.length, 6, kFirstNameRead);
    for (int round = 0; round < 4; ++round) {
        got = table.growTo(static_cast<size_t>(std::min<uint64_t>(available, want)), &error);
        if (got != Got::All)
            return failed(got, error);
        want = nameTableBytes(table.data(), table.size());
        if (want <= table.size() || table.size() == available)
            break;
    }
    return found(names(table.data(), table.size()));
}

} // namespace

FontFileRead readFontFile(int fd, uint64_t size, _tagFONT_PROPERTIES* props)
{
    return readWith(
        fd, size,
        [props](SfntNames result) {
            std::memset(props, 0, sizeof *props);
            return result;
        },
        [props](const uint8_t* data, size_t length) { return readNameTable(data, length, props); });
}

FontFileRead readFontFile(int fd, uint64_t size, FontText* names)
{
    return readWith(
        fd, size,
        [names](SfntNames result) {
            *names = FontText();
            return result;
        },
        [names](const uint8_t* data, size_t length) { return readNameTableText(data, length, names); });
}

} // namespace korvel_internal
