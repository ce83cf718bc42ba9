#include "subtitle/external/text_stream_codec.h"

#include "subtitle/external/code_page_guess.h"

#include <QIODevice>
#include <QString>
#include <QTextCodec>
#include <QTextStream>

#include <cstdint>
#include <cstring>
#include <memory>

namespace textcodec {

QByteArray streamDecodedUtf8(QIODevice& device, const char* codecName)
{
    QTextStream stream(&device);
    if (codecName && *codecName) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        if (QTextCodec* codec = QTextCodec::codecForName(codecName))
            stream.setCodec(codec);
#else
        if (const auto encoding = QStringConverter::encodingForName(codecName))
            stream.setEncoding(*encoding);
#endif
    }
    return stream.readAll().toUtf8();
}

bool isValidUtf8(const char* data, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        // ASCII eight bytes at a time.
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & 0x8080808080808080ull)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

void decodeToUtf8(const char* codecName, const char* data, size_t size,
                  const std::function<void(const char*, size_t)>& sink)
{
    const size_t piece = 1 << 20;
    if (std::strcmp(codecName, "windows-874") == 0) {
        // Thai by its own table (Qt's codec of the name lacks 0x80 to 0x9F).
        for (size_t at = 0; at < size; at += piece) {
            const size_t n = size - at < piece ? size - at : piece;
            QString text;
            text.reserve(static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                text += QChar(codepage::thaiWindows(static_cast<unsigned char>(data[at + i])));
            const QByteArray utf8 = text.toUtf8();
            sink(utf8.constData(), static_cast<size_t>(utf8.size()));
        }
        return;
    }
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec)
        codec = QTextCodec::codecForName("windows-1252");
    const bool vietnamese = std::strcmp(codecName, "windows-1258") == 0;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // In pieces of a megabyte; the state carries a multi-byte character cut
    // between two pieces, and a piece's text stays small.
    for (size_t at = 0; at < size; at += piece) {
        const int n = static_cast<int>(size - at < piece ? size - at : piece);
        QString text = codec->toUnicode(data + at, n, &state);
        // Vietnamese in Windows-1258 writes most tones as combining marks:
        // composed, as every other source of the text gives them.
        if (vietnamese)
            text = text.normalized(QString::NormalizationForm_C);
        const QByteArray utf8 = text.toUtf8();
        sink(utf8.constData(), static_cast<size_t>(utf8.size()));
    }
}

QByteArray repairedUtf8(const char* data, int size)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The stream saw the line end after the line: decoded with it, a
    // sequence cut short by the end of the line becomes U+FFFD as there.
    QByteArray line(data, size);
    line += '\n';
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = QTextCodec::codecForMib(106)->toUnicode(line.constData(), line.size(), &state);
    text.chop(1);
    return text.toUtf8();
#else
    auto decode = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return QString(decode(QByteArrayView(data, size))).toUtf8();
#endif
}

} // namespace textcodec
