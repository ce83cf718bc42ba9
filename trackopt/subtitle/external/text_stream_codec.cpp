#include "subtitle/external/text_stream_codec.h"

#include <QIODevice>
#include <QString>
#include <QTextCodec>
#include <QTextStream>

#include <uchardet.h>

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

namespace {

// Whether Qt decodes the named encoding as a single-byte code page: every
// byte on its own gives one character.
QTextCodec* singleByteCodec(const QByteArray& name)
{
    QTextCodec* codec = QTextCodec::codecForName(name);
    if (!codec)
        return nullptr;
    // Unicode forms and the 7-bit escape encodings, whose bytes are no
    // characters of their own.
    static const char* const stateful[] = {"UTF", "ISO-2022", "HZ", "X-ISO-10646"};
    for (const char* prefix : stateful) {
        if (name.toUpper().startsWith(prefix))
            return nullptr;
    }
    // The multi-byte sets (Shift_JIS, EUC, Big5, GB18030) join bytes.
    char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes, 256, &state);
    return text.size() == 256 ? codec : nullptr;
}

} // namespace

QByteArray eightBitEncoding(const char* data, size_t size)
{
    static const QByteArray fallback("windows-1252");
    std::unique_ptr<std::remove_pointer<uchardet_t>::type, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                         uchardet_delete);
    if (!detector)
        return fallback;
    // One pass over all of the bytes, in pieces the detector's int takes.
    const size_t piece = 1 << 30;
    for (size_t at = 0; at < size; at += piece) {
        if (uchardet_handle_data(detector.get(), data + at, size - at < piece ? size - at : piece) != 0)
            return fallback;
    }
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    const QByteArray name = found ? QByteArray(found) : QByteArray();
    if (name.isEmpty())
        return fallback;
    if (name.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return "UTF-8";
    return singleByteCodec(name) ? name : fallback;
}

void decodeToUtf8(const char* codecName, const char* data, size_t size,
                  const std::function<void(const char*, size_t)>& sink)
{
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec)
        codec = QTextCodec::codecForName("windows-1252");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // In pieces of a megabyte: a single-byte code page has no state to
    // carry between them, and a piece's text stays small.
    const size_t piece = 1 << 20;
    for (size_t at = 0; at < size; at += piece) {
        const int n = static_cast<int>(size - at < piece ? size - at : piece);
        const QByteArray utf8 = codec->toUnicode(data + at, n, &state).toUtf8();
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
