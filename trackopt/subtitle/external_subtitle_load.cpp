// Reading a subtitle file into memory: the byte-order mark names the
// decoding, every line is kept as UTF-8.
#include "korvel/external_subtitle.h"

#include "subtitle/text_stream_codec.h"

#include <QFile>
#include <QTextStream>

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
void readUtf8Lines(QFile& file, SubtitleLines& lines)
{
    const qint64 chunk = 1 << 20;
    QByteArray pending;
    QByteArray block;
    for (;;) {
        block = file.read(chunk);
        if (block.isEmpty())
            break;
        pending += block;
        const char* data = pending.constData();
        const int size = pending.size();
        int begin = 0;
        for (;;) {
            const void* hit = std::memchr(data + begin, '\n', static_cast<size_t>(size - begin));
            if (!hit)
                break;
            const int end = static_cast<int>(static_cast<const char*>(hit) - data);
            const int length = end > begin && data[end - 1] == '\r' ? end - begin - 1 : end - begin;
            if (!appendUtf8Line(lines, data + begin, static_cast<size_t>(length)))
                return; // out of memory: the lines read so far
            begin = end + 1;
        }
        pending.remove(0, begin);
    }
    // The last line without a line end loses a final "\r" as well.
    if (pending.endsWith('\r'))
        pending.chop(1);
    if (!pending.isEmpty() && !appendUtf8Line(lines, pending.constData(), static_cast<size_t>(pending.size())))
        return;
    lines.append("", 0); // the end of the file, as the stream's null line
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
        // Out of memory keeps the lines read so far; every scan also ends
        // at the last line, empty or not.
        if (!lines.append(utf8.constData(), static_cast<size_t>(utf8.size())) || !more)
            break;
    }
}

} // namespace

bool ExternalSubtitleTrackOpt::Load(QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // nothing to read: no lines

    char codecName[10] = {0};
    const bool marked = getTextCodecName(codecName, path);

    Unload();
    lines = new (std::nothrow) SubtitleLines();
    if (lines && !lines->valid()) {
        delete lines;
        lines = nullptr;
    }
    if (!lines)
        return true;

    // UTF-8 with its mark, or unmarked text where the system's encoding is
    // UTF-8 (unless it starts with the one mark the stream knows beyond
    // those getTextCodecName names, UTF-32BE's).
    const QByteArray head = file.peek(4);
    const bool utf32be = head.size() == 4 && head[0] == 0 && head[1] == 0 && uchar(head[2]) == 0xFE
        && uchar(head[3]) == 0xFF;
    if (marked && std::strcmp(codecName, "UTF-8") == 0) {
        file.read(3);
        readUtf8Lines(file, *lines);
    } else if (!marked && !utf32be && textcodec::localeIsUtf8()) {
        readUtf8Lines(file, *lines);
    } else {
        readStreamLines(file, codecName, *lines);
    }
    file.close();
    return true;
}
