#include "subtitle/srt_block_writer.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

const int kFlushSize = 256 * 1024;

// Decimal digits of v (v >= 0), at least `width` of them, written at `at`;
// returns the end. (snprintf costs more than the rest of a block.)
char* digits(char* at, int64_t v, int width)
{
    char tmp[24];
    int n = 0;
    uint64_t u = static_cast<uint64_t>(v);
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    while (n < width)
        tmp[n++] = '0';
    while (n)
        *at++ = tmp[--n];
    return at;
}

// "%02d:%02d:%02d,%03d" of a millisecond count (>= 0); hours take as many
// digits as they need.
char* formatTime(char* at, int64_t t)
{
    const int64_t hours = t / 3600000;
    int64_t rest = t - hours * 3600000;
    const int64_t minutes = rest / 60000;
    rest -= minutes * 60000;
    const int64_t seconds = rest / 1000;
    const int64_t millis = rest - seconds * 1000;
    at = digits(at, hours, 2);
    *at++ = ':';
    at = digits(at, minutes, 2);
    *at++ = ':';
    at = digits(at, seconds, 2);
    *at++ = ',';
    return digits(at, millis, 3);
}

} // namespace

SrtBlockWriter::SrtBlockWriter(const QString& path) : path_(path), file_(path), direct_(path) {}

SrtBlockWriter::~SrtBlockWriter()
{
    if (!finished_ && file_.isOpen()) {
        file_.cancelWriting();
        file_.commit();
    }
}

bool SrtBlockWriter::open()
{
    // isFile() follows links: a link to a regular file is written through.
    const QFileInfo info(path_);
    isDirect_ = info.exists() && !info.isFile() && !info.isDir();
    if (isDirect_ ? !direct_.open(QIODevice::WriteOnly) : !file_.open(QIODevice::WriteOnly))
        return false;
    buffer_.reserve(kFlushSize + 4096);
    return true;
}

void SrtBlockWriter::beginBlock(int number, int64_t startMs, int64_t endMs)
{
    // Room for any 64-bit times, unlike a fixed 50-byte line.
    char line[128];
    char* at = line;
    if (number < 0) {
        *at++ = '-';
        at = digits(at, -static_cast<int64_t>(number), 1);
    } else {
        at = digits(at, number, 1);
    }
    *at++ = '\n';
    at = formatTime(at, startMs < 0 ? 0 : startMs);
    std::memcpy(at, " --> ", 5);
    at += 5;
    at = formatTime(at, endMs < 0 ? 0 : endMs);
    *at++ = '\n';
    buffer_.append(line, static_cast<int>(at - line));
    ++blocks_;
    if (buffer_.size() >= kFlushSize)
        flush();
}

void SrtBlockWriter::write(const QByteArray& bytes)
{
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushSize)
        flush();
}

void SrtBlockWriter::write(const char* data, size_t size)
{
    buffer_.append(data, static_cast<int>(size));
    if (buffer_.size() >= kFlushSize)
        flush();
}

void SrtBlockWriter::flush()
{
    QFileDevice& out = isDirect_ ? static_cast<QFileDevice&>(direct_) : file_;
    if (!failed_ && !buffer_.isEmpty() && out.write(buffer_) != buffer_.size())
        failed_ = true;
    buffer_.clear();
}

bool SrtBlockWriter::finish()
{
    finished_ = true;
    flush();
    if (isDirect_) {
        // A device or a pipe is neither replaced nor removed.
        if (!direct_.flush())
            failed_ = true;
        direct_.close();
        return blocks_ > 0 && !failed_;
    }
    if (blocks_ > 0 && !failed_ && file_.commit())
        return true;
    file_.cancelWriting();
    file_.commit(); // after cancelWriting this only removes the temporary file
    // Nothing written (or not all of it): what was at the path is gone, as
    // a file opened for writing would have been truncated and removed.
    QFile::remove(path_);
    return false;
}
