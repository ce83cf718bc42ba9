#include "subtitle/text_stream_codec.h"

#include <QTextStream>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#else
#include <QStringConverter>
#endif

namespace textcodec {

bool setStreamCodec(QTextStream& stream, const char* name)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec* codec = QTextCodec::codecForName(name);
    if (!codec)
        return false;
    stream.setCodec(codec);
    return true;
#else
    const auto encoding = QStringConverter::encodingForName(name);
    if (!encoding)
        return false;
    stream.setEncoding(*encoding);
    return true;
#endif
}

} // namespace textcodec

namespace textcodec {

bool localeIsUtf8()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QTextCodec* codec = QTextCodec::codecForLocale();
    return codec && codec->mibEnum() == 106;
#else
    return true; // Qt 6 reads unmarked text as UTF-8
#endif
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
