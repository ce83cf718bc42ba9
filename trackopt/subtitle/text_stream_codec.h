// The one place that names text codecs: the calls differ between Qt 5
// (QTextCodec) and Qt 6 (QStringConverter).
#ifndef KORVEL_TEXT_STREAM_CODEC_H
#define KORVEL_TEXT_STREAM_CODEC_H

#include <QByteArray>

class QTextStream;

namespace textcodec {

// Sets the stream's decoding by name ("UTF-8", "UTF-16LE", "UTF-16BE");
// false for an unknown name, which leaves the stream's default. The stream
// still recognises a Unicode byte-order mark of its own.
bool setStreamCodec(QTextStream& stream, const char* name);

// Whether text without a byte-order mark is decoded as UTF-8 here (the
// system's 8-bit encoding is UTF-8).
bool localeIsUtf8();

// The UTF-8 of a line of UTF-8 bytes that holds invalid sequences, decoded
// as a text stream decodes UTF-8 (each bad sequence becomes U+FFFD; a mark
// inside the text stays).
QByteArray repairedUtf8(const char* data, int size);

} // namespace textcodec

#endif
