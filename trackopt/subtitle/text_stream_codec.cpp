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
