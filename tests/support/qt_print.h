// How GoogleTest prints Qt's text types in a failure: as quoted text (UTF-8
// for QString, bytes with escapes for QByteArray) instead of a dump of their
// objects' bytes.
#ifndef TESTS_QT_PRINT_H
#define TESTS_QT_PRINT_H

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <ostream>

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"';
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            *os << '\\' << ch;
        } else if (c == '\n') {
            *os << "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            *os << hex;
        } else {
            *os << ch; // UTF-8 sequences pass as they are
        }
    }
    *os << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    if (text.isNull()) {
        *os << "null QString";
        return;
    }
    PrintTo(text.toUtf8(), os);
}

#endif
