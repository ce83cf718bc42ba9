// The naming-table reader: the family and full names of a TrueType (sfnt)
// font, every read checked against the bytes given. A whole file in memory
// goes to readSfntNames; a file read piecewise (font_file.h) hands its first
// bytes to findNameTable and the bytes from the naming table's start on to
// readNameTable, asking directoryBytes and nameTableBytes how much each needs.
#ifndef KORVEL_FONTS_SFNT_NAMES_H
#define KORVEL_FONTS_SFNT_NAMES_H

#include "korvel/fonts.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace korvel_internal {

enum class SfntNames {
    NotTrueType, // not version 1.0 (CFF outlines, a collection, other data, too short)
    NoFamily,    // TrueType, but no naming table or no family name in it
    Found,       // props holds a family name (and a full name)
};

// Where the directory says the naming table lies (Found), or why there is
// none: NotTrueType, or NoFamily for a directory without a naming table.
struct NameTableAt {
    SfntNames result = SfntNames::NoFamily;
    uint32_t offset = 0; // from the file's start
    uint32_t length = 0; // as the directory gives it; the reader does not rely on it
};

// The bytes from the file's start that the offset table and the whole table
// directory take, read from the first bytes given (at least the offset
// table's 12 when fewer are given).
size_t directoryBytes(const uint8_t* head, size_t size);
// The naming table's place, from the file's first size bytes (all of the
// directory, or all of the file when it is shorter).
NameTableAt findNameTable(const uint8_t* head, size_t size);
// The bytes from the naming table's start that readNameTable may look at, so
// far as the size bytes given tell: the header, then every record, then the
// end of the furthest family or full-name text. Call again with more bytes
// until it asks no more than it was given (or the file has no more).
size_t nameTableBytes(const uint8_t* table, size_t size);
// readSfntNames from the naming table on: data is the file from the table's
// start, size its bytes up to the file's end (or at least nameTableBytes).
SfntNames readNameTable(const uint8_t* data, size_t size, _tagFONT_PROPERTIES* props);

// The names the catalogue takes from a font, as text: family and full as
// wideFieldText reads them back from the fields readNameTable fills, local
// the Simplified-Chinese full name of localNameBytes (empty when none).
struct FontText {
    QString family;
    QString full;
    QString local;
};

// readNameTable's names without the wide fields: the same result, and names
// holds what wideFieldText gives for props' fields and props' local name.
// Outside Found, family and full are empty (local as readNameTable leaves it).
SfntNames readNameTableText(const uint8_t* data, size_t size, FontText* names);

// Clears props and fills it from the font's naming table:
// - family (name ID 1) and full name (ID 4) from the first 8-bit record of
//   each (any platform but Unicode and Windows; first byte not 0, up to the
//   first zero byte); what has no 8-bit record comes from the UTF-16
//   big-endian records of the Unicode and Windows platforms, English
//   (0x0409) first, else the first in file order; but a font with an 8-bit
//   family takes no UTF-16 name at all;
// - a font without a full name gets its family name as full name;
// - localName: the full name in language 0x0804, as stored (UTF-16); the scan
//   ends at such a record when a family has already been seen;
// - records whose text lies outside the data are skipped; texts longer than
//   the fields are cut.
// Exported for the fuzz target only; not part of the host interface.
SfntNames readSfntNames(const uint8_t* data, size_t size, _tagFONT_PROPERTIES* props);

// The text of a NUL-terminated wide field, every character as stored. (Qt's
// own conversion reads the field as UTF-32 and drops a leading U+FEFF as a
// byte-order mark, which would empty a name that is only that character.)
QString wideFieldText(const wchar_t* field);

} // namespace korvel_internal

#endif
