// Where the catalogue looks for fonts: the system font folders, or the
// folders a test has set. Internal to korvel: no host header declares these,
// and the two setters are exported only so that the library's own tests can
// point the catalogue at folders of fonts they make.
#ifndef KORVEL_FONTS_FONT_FOLDERS_H
#define KORVEL_FONTS_FONT_FOLDERS_H

#include <QStringList>

namespace korvel_internal {

// The folders the next catalogue build reads, in order.
QStringList fontFolders();

// Test seam: the next builds read these folders instead of the system ones
// (an empty list gives an empty catalogue).
void setFontFolders(const QStringList& folders);
// Test seam: back to the system font folders.
void restoreSystemFontFolders();

} // namespace korvel_internal

#endif
