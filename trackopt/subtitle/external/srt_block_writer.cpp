#include "subtitle/external/srt_block_writer.h"
#include "file_name.h"

#include "log.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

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

SrtBlockWriter::SrtBlockWriter(const QString& path) : path_(filename::encode(path).toStdString()) {}

SrtBlockWriter::~SrtBlockWriter()
{
    if (!finished_)
        out_.discard();
}

bool SrtBlockWriter::open()
{
    struct stat st {};
    hadTarget_ = lstat(path_.c_str(), &st) == 0;
    targetDevice_ = hadTarget_ ? static_cast<uint64_t>(st.st_dev) : 0;
    targetInode_ = hadTarget_ ? static_cast<uint64_t>(st.st_ino) : 0;
    if (out_.open(path_, fileout::AtomicOutput::AllowStreams)) {
        if (!out_.notice().empty())
            Log(LOG_ERROR, "%s", out_.notice().c_str());
        return true;
    }
    Log(LOG_ERROR, "No SubRip file is written: %s", out_.error().c_str());
    return false;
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
    out_.write(line, static_cast<size_t>(at - line));
    ++blocks_;
}

void SrtBlockWriter::write(const QByteArray& bytes)
{
    out_.write(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void SrtBlockWriter::write(const char* data, size_t size)
{
    out_.write(data, size);
}

void SrtBlockWriter::removeTarget()
{
    // What was at the path goes, as a file opened for writing would have
    // been truncated and removed; a device or a pipe stays, and a link is
    // removed itself, never what it points to. A file put there since the
    // writer opened (another run's finished output) is not this writer's
    // to remove.
    struct stat st {};
    if (hadTarget_ && lstat(path_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == targetDevice_
        && static_cast<uint64_t>(st.st_ino) == targetInode_ && !S_ISDIR(st.st_mode) && !fileout::isStreamPath(path_))
        ::unlink(path_.c_str());
}

bool SrtBlockWriter::finish()
{
    finished_ = true;
    const bool direct = out_.direct();
    std::string why;
    if (failure_ || blocks_ == 0) {
        // Nothing complete to write: a stream is only closed.
        why = failure_ ? failure_ : "no cue falls into the window";
        why += " (" + path_ + ")";
        out_.discard();
    } else if (out_.commit()) {
        return true;
    } else {
        why = out_.error();
    }
    if (!direct)
        removeTarget();
    Log(LOG_ERROR, "No SubRip file is written: %s", why.c_str());
    return false;
}
