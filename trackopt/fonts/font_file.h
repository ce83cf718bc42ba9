// Reading one font file's offset table, table directory and naming table
// with pread into bounded buffers: no mapping, so a file that shrinks or
// changes while it is read gives a short read, never a fault.
#ifndef KORVEL_FONTS_FONT_FILE_H
#define KORVEL_FONTS_FONT_FILE_H

#include "fonts/sfnt_names.h"

#include <cstdint>

namespace korvel_internal {

struct FontFileRead {
    enum Outcome {
        Read,      // names holds what the naming-table reader found
        ReadError, // a read failed; error holds errno
        Shrunk,    // the file ended before the size it was opened with
    };
    Outcome outcome = Read;
    SfntNames names = SfntNames::NotTrueType;
    int error = 0;
};

// Reads the names of the font open at fd, a regular file whose fstat gave
// size bytes: the same names readSfntNames finds in the file's first size
// bytes, read with a few preads of at most about 1 MiB in all, whatever the
// file holds (a naming table's records and texts reach at most 6 + 65535 * 12
// bytes from its start; the directory at most 12 + 65535 * 16). props is
// filled as readSfntNames fills it when the outcome is Read, and is
// undefined otherwise. Internal; the library's tests call it on a file that
// shrinks after its fstat.
FontFileRead readFontFile(int fd, uint64_t size, _tagFONT_PROPERTIES* props);
// The same reads, with the names as readNameTableText gives them.
FontFileRead readFontFile(int fd, uint64_t size, FontText* names);

} // namespace korvel_internal

#endif
