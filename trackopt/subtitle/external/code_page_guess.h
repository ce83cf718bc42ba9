// The code page of a subtitle file that has no byte-order mark and is not
// valid UTF-8, chosen by the text itself.
//
// The rule: a multi-byte East Asian encoding that uchardet names (Big5,
// GB2312/GBK/GB18030, EUC-KR/UHC, Shift_JIS, EUC-JP, ISO-2022-JP) is read
// through the matching codec (GB18030, CP949, ...) when it decodes the text
// cleanly. Otherwise each of the code pages subtitle files are written in
// (Windows 1250 to 1258 and 874, ISO-8859-2, -7, -8, -13, -15, KOI8-R,
// KOI8-U, CP866, and the East Asian ones) decodes the lines that hold bytes
// past ASCII, and the one whose letters are best those of one language wins:
// every letter of a word from that language's alphabet, the words in one
// script and one case pattern, no byte the code page leaves undefined, no
// odd symbol inside a word. uchardet's own guess counts as a small bonus
// (so a Mac or DOS code page it names never wins on that alone), and on a
// tie the order above decides: Windows-1252 first, for Latin text.
#ifndef KORVEL_CODE_PAGE_GUESS_H
#define KORVEL_CODE_PAGE_GUESS_H

#include <QByteArray>

#include <cstddef>

namespace codepage {

// The chosen code page's name as Qt's codecs know it ("windows-1251",
// "GB18030", ...), or "UTF-8" when uchardet names UTF-8 (a UTF-8 file with
// a stray bad sequence).
QByteArray guess(const char* data, size_t size);

// A character of Windows-874 (Thai) as UTF-16, or U+FFFD for a byte it
// leaves undefined (Qt's codec of that name is TIS-620, which lacks the
// punctuation at 0x80 to 0x9F, "…" among it).
unsigned short thaiWindows(unsigned char byte);

// The Qt name of a code page a host or user names ("cp1251", "Big5",
// "latin2", ...), or empty when Qt knows none.
QByteArray canonicalName(const QByteArray& name);

} // namespace codepage

#endif
