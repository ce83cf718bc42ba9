// The one place that names a text stream's codec: the call differs between
// Qt 5 (QTextCodec) and Qt 6 (QStringConverter).
#ifndef KORVEL_TEXT_STREAM_CODEC_H
#define KORVEL_TEXT_STREAM_CODEC_H

class QTextStream;

namespace textcodec {

// Sets the stream's decoding by name ("UTF-8", "UTF-16LE", "UTF-16BE");
// false for an unknown name, which leaves the stream's default. The stream
// still recognises a Unicode byte-order mark of its own.
bool setStreamCodec(QTextStream& stream, const char* name);

} // namespace textcodec

#endif
