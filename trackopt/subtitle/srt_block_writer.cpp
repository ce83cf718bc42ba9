#include "subtitle/srt_block_writer.h"

#include <QFile>

#include <cinttypes>
#include <cstdio>

namespace {

const int kFlushSize = 256 * 1024;

// "%02d:%02d:%02d,%03d" of a millisecond count; hours take as many digits
// as they need.
int formatTime(char* at, size_t room, int64_t t)
{
    const int64_t hours = t / 3600000;
    int64_t rest = t - hours * 3600000;
    const int64_t minutes = rest / 60000;
    rest -= minutes * 60000;
    const int64_t seconds = rest / 1000;
    const int64_t millis = rest - seconds * 1000;
    return std::snprintf(at, room, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, hours,
                         minutes, seconds, millis);
}

} // namespace

SrtBlockWriter::SrtBlockWriter(const QString& path) : path_(path), file_(path) {}

SrtBlockWriter::~SrtBlockWriter()
{
    if (!finished_ && file_.isOpen()) {
        file_.cancelWriting();
        file_.commit();
    }
}

bool SrtBlockWriter::open()
{
    if (!file_.open(QIODevice::WriteOnly))
        return false;
    buffer_.reserve(kFlushSize + 4096);
    return true;
}

void SrtBlockWriter::beginBlock(int number, int64_t startMs, int64_t endMs)
{
    // Room for any 64-bit times, unlike a fixed 50-byte line.
    char line[128];
    int n = std::snprintf(line, sizeof line, "%d\n", number);
    buffer_.append(line, n);
    n = formatTime(line, sizeof line, startMs);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " --> ");
    n += formatTime(line + n, sizeof line - static_cast<size_t>(n), endMs);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\n");
    buffer_.append(line, n);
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
    if (!failed_ && !buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
        failed_ = true;
    buffer_.clear();
}

bool SrtBlockWriter::finish()
{
    finished_ = true;
    flush();
    if (blocks_ > 0 && !failed_ && file_.commit())
        return true;
    file_.cancelWriting();
    file_.commit(); // after cancelWriting this only removes the temporary file
    // Nothing written (or not all of it): what was at the path is gone, as
    // a file opened for writing would have been truncated and removed.
    QFile::remove(path_);
    return false;
}
