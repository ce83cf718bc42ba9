// Reading a subtitle file into memory: the whole file in one buffer, its
// encoding decided once (byte-order mark, valid UTF-8, or the detected 8-bit
// code page), every line kept as UTF-8 in place.
#include "korvel/external_subtitle.h"
#include "file_name.h"

#include "subtitle/external/memory_advice.h"
#include "subtitle/external/code_page_guess.h"
#include "subtitle/external/external_subtitle_state.h"
#include "subtitle/external/text_stream_codec.h"

#include "eintr.h"
#include "log.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

bool ExternalSubtitleTrackOpt::getTextCodecName(char* name, QString& path)
{
    // The mark is read through the full path (no length limit, no 8-bit
    // conversion that could fail).
    const int fd = ::open(filename::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    QFile file;
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    char head[3] = {0, 0, 0};
    const qint64 got = file.read(head, sizeof head);
    file.close();

    const unsigned char* b = reinterpret_cast<const unsigned char*>(head);
    const char* found = nullptr;
    if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        found = "UTF-8";
    else if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        found = "UTF-16LE";
    else if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        found = "UTF-16BE";
    if (!found)
        return false;
    // The caller's buffer is zero-filled and longer than any name.
    std::memcpy(name, found, std::strlen(found));
    return true;
}

namespace {

// A malloc buffer that is freed unless it is handed on.
struct Buffer {
    char* data = nullptr;
    size_t size = 0;
    size_t room = 0;
    ~Buffer() { std::free(data); }
    char* release()
    {
        char* d = data;
        data = nullptr;
        return d;
    }
    void reserve(size_t want)
    {
        if (want <= room)
            return;
        char* grown = static_cast<char*>(std::realloc(data, want));
        if (!grown)
            throw std::bad_alloc();
        data = grown;
        room = want;
        populate(data, room);
    }
    // The pages of a large buffer made present in one call instead of one
    // fault each, on large pages where the system gives them.
    static void populate(char* at, size_t size) { memadvice::adviseLarge(at, size, size >= (size_t(1) << 20)); }
};

// The rest of the file's bytes, with room for two terminators behind them.
// False when reading fails.
bool readRest(QFile& file, Buffer& out)
{
    const qint64 known = file.size() - file.pos();
    out.reserve(static_cast<size_t>(known > 0 ? known : 0) + 2 + 1);
    for (;;) {
        if (out.room - out.size < 2 + 1)
            out.reserve(out.room + out.room / 2 + (1 << 16)); // a pipe, or a file that grew
        const qint64 want = static_cast<qint64>(out.room - out.size - 2);
        const qint64 got = file.read(out.data + out.size, want);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.size += static_cast<size_t>(got);
    }
}

// UTF-8 text split into lines in place; lines with invalid sequences are
// repaired as a text stream decodes them (each bad sequence U+FFFD).
void adoptUtf8(SubtitleLines& lines, Buffer& bytes, size_t skip, bool mayHoldInvalid)
{
    if (skip) {
        std::memmove(bytes.data, bytes.data + skip, bytes.size - skip);
        bytes.size -= skip;
    }
    const size_t size = bytes.size;
    const size_t room = bytes.room;
    if (!lines.adopt(bytes.release(), size, room))
        throw std::bad_alloc();
    if (!mayHoldInvalid)
        return;
    for (int32_t i = 0; i < lines.count; ++i) {
        const char* line = lines.at(i);
        const size_t length = std::strlen(line);
        if (textcodec::isValidUtf8(line, length))
            continue;
        const QByteArray repaired = textcodec::repairedUtf8(line, static_cast<int>(length));
        if (!lines.replaceLine(i, repaired.constData(), static_cast<size_t>(repaired.size())))
            throw std::bad_alloc();
    }
}

// Text decoded to UTF-8 elsewhere, split into lines in place.
void adoptDecoded(SubtitleLines& lines, const QByteArray& utf8)
{
    Buffer copy;
    copy.reserve(static_cast<size_t>(utf8.size()) + 2);
    std::memcpy(copy.data, utf8.constData(), static_cast<size_t>(utf8.size()));
    copy.size = static_cast<size_t>(utf8.size());
    adoptUtf8(lines, copy, 0, false);
}

} // namespace

namespace {

// The largest subtitle file that is read (the header says it).
constexpr uint64_t kLargestSubtitleFile = 1ULL << 30;

// What a file that is not a regular one is, for the refusal.
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Opens the subtitle file without waiting for a writer (a FIFO) or a device,
// and takes it only when it is a regular file of at most
// kLargestSubtitleFile bytes whose start is not all zero bytes (a sparse
// or zero-filled file is no text, and is refused before it is read whole).
// Returns the descriptor, or -1 with the refusal logged.
int openSubtitleFile(const QByteArray& name, char* head, size_t headRoom, size_t* headSize)
{
    const int fd = fileout::retryInterrupted(
        [&] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) {
        Log(LOG_ERROR, "Cannot read the subtitle file %s: %s", name.constData(), std::strerror(errno));
        return -1;
    }
    struct stat st {};
    const char* refusal = nullptr;
    char why[160];
    if (fileout::retryInterrupted([&] { return fstat(fd, &st); }) != 0) {
        std::snprintf(why, sizeof why, "%s", std::strerror(errno));
        refusal = why;
    } else if (!S_ISREG(st.st_mode)) {
        std::snprintf(why, sizeof why, "it is %s, not a file", kindOf(st.st_mode));
        refusal = why;
    } else if (static_cast<uint64_t>(st.st_size) > kLargestSubtitleFile) {
        std::snprintf(why, sizeof why, "it is larger (%lld bytes) than the largest subtitle file read (%llu bytes)",
                      static_cast<long long>(st.st_size), static_cast<unsigned long long>(kLargestSubtitleFile));
        refusal = why;
    } else {
        const ssize_t got = fileout::retryInterrupted([&] { return ::pread(fd, head, headRoom, 0); });
        if (got < 0) {
            std::snprintf(why, sizeof why, "%s", std::strerror(errno));
            refusal = why;
        } else {
            *headSize = static_cast<size_t>(got);
            if (got > 0 && std::all_of(head, head + got, [](char c) { return c == 0; })) {
                std::snprintf(why, sizeof why, "it holds only zero bytes at its start (%zd of them): no text", got);
                refusal = why;
            }
        }
    }
    if (refusal) {
        Log(LOG_ERROR, "Cannot read the subtitle file %s: %s", name.constData(), refusal);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The encoding a byte-order mark at the start names, or null.
const char* markedEncoding(const char* head, size_t size)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(head);
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return "UTF-8";
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return "UTF-16LE";
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return "UTF-16BE";
    return nullptr;
}

} // namespace

bool ExternalSubtitleTrackOpt::Load(QString& path)
{
    const QByteArray name = filename::encode(path);
    std::vector<char> head(64 * 1024);
    size_t headSize = 0;
    const int fd = openSubtitleFile(name, head.data(), head.size(), &headSize);
    if (fd < 0)
        return true; // nothing to read: no lines
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Log(LOG_ERROR, "Cannot read the subtitle file %s: %s", name.constData(),
            file.errorString().toLocal8Bit().constData());
        return true;
    }

    char codecName[10] = {0};
    const char* mark = markedEncoding(head.data(), headSize);
    const bool marked = mark != nullptr;
    if (mark)
        std::memcpy(codecName, mark, std::strlen(mark));

    Unload();
    try {
        lines = new SubtitleLines();
        if (!lines->valid())
            throw std::bad_alloc();

        // UTF-16 by its mark, and UTF-32BE's mark (which the stream knows
        // beyond those getTextCodecName names), through a text stream.
        const QByteArray head = file.peek(4);
        const bool utf32be = head.size() == 4 && head[0] == 0 && head[1] == 0 && uchar(head[2]) == 0xFE
            && uchar(head[3]) == 0xFF;
        bool read = true;
        if (marked || utf32be) {
            state->codePage = utf32be ? QByteArray("UTF-32BE") : QByteArray(codecName);
            state->codePageSource = "mark";
        }
        if ((marked && std::strcmp(codecName, "UTF-8") != 0) || utf32be) {
            const QByteArray utf8 = textcodec::streamDecodedUtf8(file, codecName);
            read = file.error() == QFileDevice::NoError;
            if (read)
                adoptDecoded(*lines, utf8);
        } else {
            Buffer bytes;
            read = readRest(file, bytes);
            if (read && marked) {
                adoptUtf8(*lines, bytes, 3, true); // UTF-8 by its mark
            } else if (read) {
                // No mark: the code page the host named; else UTF-8 when
                // every byte sequence is valid UTF-8; else the code page
                // the text itself points to.
                QByteArray encoding = state->givenCodePage;
                const char* how = "given";
                if (encoding.isEmpty() && textcodec::isValidUtf8(bytes.data, bytes.size)) {
                    encoding = "UTF-8";
                    how = "UTF-8";
                } else if (encoding.isEmpty()) {
                    encoding = codepage::guess(bytes.data, bytes.size);
                    how = "detected";
                }
                state->codePage = encoding;
                state->codePageSource = how;
                if (encoding == "UTF-8") {
                    adoptUtf8(*lines, bytes, 0, std::strcmp(how, "UTF-8") != 0);
                } else {
                    Log(LOG_INFO, "The subtitle file %s is read as %s (%s)", name.constData(), encoding.constData(),
                        how);
                    // Decoded straight into the buffer the lines keep.
                    Buffer text;
                    text.reserve(bytes.size + bytes.size / 4 + 2);
                    textcodec::decodeToUtf8(encoding.constData(), bytes.data, bytes.size,
                                            [&text](const char* piece, size_t n) {
                                                if (text.room - text.size < n + 2)
                                                    text.reserve(std::max(text.room * 3 / 2, text.size + n + 2));
                                                std::memcpy(text.data + text.size, piece, n);
                                                text.size += n;
                                            });
                    std::free(bytes.release());
                    adoptUtf8(*lines, text, 0, false);
                }
            }
        }
        if (!read) {
            Log(LOG_ERROR, "Cannot read the subtitle file %s: %s", name.constData(),
                file.errorString().toLocal8Bit().constData());
            Unload();
        }
    } catch (const std::bad_alloc&) {
        Unload();
        Log(LOG_ERROR, "The subtitle file %s is not loaded: out of memory", name.constData());
    }
    file.close();
    return true;
}
