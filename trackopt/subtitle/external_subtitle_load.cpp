// Reading a subtitle file into memory: the byte-order mark names the
// decoding, every line is kept as UTF-8.
#include "korvel/external_subtitle.h"

#include "subtitle/text_stream_codec.h"

#include "log.h"

#include <QFile>
#include <QTextStream>

#include <climits>
#include <cstring>
#include <new>

bool ExternalSubtitleTrackOpt::getTextCodecName(char* name, QString& path)
{
    // The mark is read through the full path (no length limit, no 8-bit
    // conversion that could fail).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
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

bool isAscii(const char* data, size_t size)
{
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) & 0x80)
            return false;
    }
    return true;
}

// Stores one line of UTF-8 bytes as a text stream would give it: ASCII as
// it is, anything else through the stream's UTF-8 decoder.
bool appendUtf8Line(SubtitleLines& lines, const char* data, size_t size)
{
    if (isAscii(data, size))
        return lines.append(data, size);
    const QByteArray repaired = textcodec::repairedUtf8(data, static_cast<int>(size));
    return lines.append(repaired.constData(), static_cast<size_t>(repaired.size()));
}

// UTF-8 files split into lines straight from their bytes: the same lines a
// text stream gives (a line ends at "\n", a "\r" before it goes too), without
// decoding every byte to UTF-16 and back.
// False when reading the file fails.
bool readUtf8Lines(QFile& file, SubtitleLines& lines)
{
    const qint64 chunk = 1 << 20;
    QByteArray pending;
    // Bytes of `pending` already searched for a line end: each block is
    // searched once, so a line of any length costs time linear in its size.
    int searched = 0;
    for (;;) {
        const int before = pending.size();
        if (before > INT_MAX - chunk)
            throw std::bad_alloc(); // a line longer than a byte array holds
        pending.resize(before + static_cast<int>(chunk));
        const qint64 got = file.read(pending.data() + before, chunk);
        pending.resize(before + static_cast<int>(got > 0 ? got : 0));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const char* data = pending.constData();
        const int size = pending.size();
        int begin = 0;
        for (;;) {
            const void* hit = std::memchr(data + searched, '\n', static_cast<size_t>(size - searched));
            if (!hit) {
                searched = size;
                break;
            }
            const int end = static_cast<int>(static_cast<const char*>(hit) - data);
            const int length = end > begin && data[end - 1] == '\r' ? end - begin - 1 : end - begin;
            if (!appendUtf8Line(lines, data + begin, static_cast<size_t>(length)))
                throw std::bad_alloc();
            begin = end + 1;
            searched = begin;
        }
        if (begin > 0) {
            pending.remove(0, begin);
            searched -= begin;
        }
    }
    // The last line without a line end loses a final "\r" as well.
    if (pending.endsWith('\r'))
        pending.chop(1);
    if (!pending.isEmpty() && !appendUtf8Line(lines, pending.constData(), static_cast<size_t>(pending.size())))
        throw std::bad_alloc();
    if (!lines.append("", 0)) // the end of the file, as the stream's null line
        throw std::bad_alloc();
    return true;
}

// Any other encoding through a text stream with the named codec.
void readStreamLines(QFile& file, const char* codecName, SubtitleLines& lines)
{
    QTextStream stream(&file);
    if (*codecName)
        textcodec::setStreamCodec(stream, codecName);
    // Until the end of the file the stream gives one line after another
    // (line end removed); at the end it gives the null string, kept as the
    // final empty line.
    QString line;
    for (;;) {
        const bool more = stream.readLineInto(&line);
        const QByteArray utf8 = more ? line.toUtf8() : QByteArray();
        if (!lines.append(utf8.constData(), static_cast<size_t>(utf8.size())))
            throw std::bad_alloc();
        if (!more)
            break;
    }
}

} // namespace

bool ExternalSubtitleTrackOpt::Load(QString& path)
{
    QFile file(path);
    const QByteArray name = QFile::encodeName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(LOG_ERROR, "Cannot read the subtitle file %s: %s", name.constData(),
            file.errorString().toLocal8Bit().constData());
        return true; // nothing to read: no lines
    }

    char codecName[10] = {0};
    const bool marked = getTextCodecName(codecName, path);

    Unload();
    try {
        lines = new SubtitleLines();
        if (!lines->valid())
            throw std::bad_alloc();

        // UTF-8 with its mark, or unmarked text where the system's encoding
        // is UTF-8 (unless it starts with the one mark the stream knows
        // beyond those getTextCodecName names, UTF-32BE's).
        const QByteArray head = file.peek(4);
        const bool utf32be = head.size() == 4 && head[0] == 0 && head[1] == 0 && uchar(head[2]) == 0xFE
            && uchar(head[3]) == 0xFF;
        bool read = true;
        if (marked && std::strcmp(codecName, "UTF-8") == 0) {
            file.read(3);
            read = readUtf8Lines(file, *lines);
        } else if (!marked && !utf32be && textcodec::localeIsUtf8()) {
            read = readUtf8Lines(file, *lines);
        } else {
            readStreamLines(file, codecName, *lines);
            read = file.error() == QFileDevice::NoError;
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
