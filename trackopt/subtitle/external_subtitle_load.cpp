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

bool ExternalSubtitleTrackOpt::Load(QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // nothing to read: no lines

    QTextStream stream(&file);
    char codecName[10] = {0};
    if (getTextCodecName(codecName, path))
        textcodec::setStreamCodec(stream, codecName);

    Unload();
    lines = new (std::nothrow) SubtitleLines();
    if (lines && !lines->valid()) {
        delete lines;
        lines = nullptr;
    }
    if (!lines)
        return true;

    // Until the end of the file the stream gives one line after another
    // (line end removed); at the end it gives the null string, kept as the
    // final empty line.
    QString line;
    for (;;) {
        const bool more = stream.readLineInto(&line);
        const QByteArray utf8 = more ? line.toUtf8() : QByteArray();
        // Out of memory keeps the lines read so far; every scan also ends
        // at the last line, empty or not.
        if (!lines->append(utf8.constData(), static_cast<size_t>(utf8.size())) || !more)
            break;
    }
    file.close();
    return true;
}
