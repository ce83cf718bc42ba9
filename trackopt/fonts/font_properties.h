// The names of one font file by its encoded path, with the catalogue's log
// lines for a file that cannot be read: what CFontsPro::GetFontProperties
// does, for callers that hold the path as 8-bit text already.
#ifndef KORVEL_FONTS_FONT_PROPERTIES_H
#define KORVEL_FONTS_FONT_PROPERTIES_H

#include "fonts/sfnt_names.h"
#include "korvel/fonts.h"

#include <QByteArray>

namespace korvel_internal {

// True when a family name was found in the file that openat(folder, name)
// opens (file is its path as the log lines give it), with the names as
// readNameTableText gives them (GetFontProperties reads a path the same way
// into its record).
bool readFontNamesAt(int folder, const char* name, const char* file, FontText* names);

} // namespace korvel_internal

#endif
