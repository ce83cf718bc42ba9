// The one place that names text codecs and decides a file's encoding: the
// calls differ between Qt 5 (QTextCodec) and Qt 6 (QStringConverter, with
// QTextCodec from Core5Compat for the 8-bit code pages).
#ifndef KORVEL_TEXT_STREAM_CODEC_H
#define KORVEL_TEXT_STREAM_CODEC_H

#include <QByteArray>

#include <functional>

#include <cstddef>

class QIODevice;

namespace textcodec {

// The whole text of a device decoded by a text stream with the named codec
// ("UTF-8", "UTF-16LE", "UTF-16BE"; an empty name keeps the stream's
// default), as UTF-8. The stream still recognises a Unicode byte-order mark
// of its own.
QByteArray streamDecodedUtf8(QIODevice& device, const char* codecName);

// Whether the bytes are valid UTF-8 as Qt's decoder reads it (no overlong
// forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(const char* data, size_t size);

// Bytes in a code page (a name codepage::guess gave, or one a host named),
// as UTF-8, handed to `sink` a piece at a time (the pieces joined are the
// text), so that the caller keeps one copy of the text, not two.
void decodeToUtf8(const char* codecName, const char* data, size_t size,
                  const std::function<void(const char*, size_t)>& sink);

// The UTF-8 of a line of UTF-8 bytes that holds invalid sequences, decoded
// as a text stream decodes UTF-8 (each bad sequence becomes U+FFFD; a mark
// inside the text stays).
QByteArray repairedUtf8(const char* data, int size);

} // namespace textcodec

#endif
