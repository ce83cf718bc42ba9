// Rows of 8-bit palette indices written out as 32-bit ARGB pixels. Bitmap
// subtitles of DVDs and most DVB pages have at most 16 colours: a palette
// of up to 32 fits in two vector registers, and a row is looked up sixteen
// pixels an instruction instead of run by run.
#ifndef CONVERT_PALETTE_ROWS_H
#define CONVERT_PALETTE_ROWS_H

#include <cstddef>
#include <cstdint>

#include "vector_clones.h"

namespace convert {

// The most colours expandRow takes.
constexpr int kVectorPaletteColours = 32;

// True when expandRow can write rows for a palette of `colours` entries on
// this processor.
bool canExpandRows(int colours);

// dst[i] = lut[src[i]] for n indices, lut holding kVectorPaletteColours
// entries (an index at or past that gives 0). With `opaqueOnly`, pixels
// whose alpha is 0 leave dst as it was. Only where canExpandRows.
void expandRow(const uint8_t* src, size_t n, const uint32_t* lut, bool opaqueOnly, uint32_t* dst);

} // namespace convert

#endif
