// Listing the TrueType files of the font folders.
#ifndef KORVEL_FONTS_FONT_DISCOVERY_H
#define KORVEL_FONTS_FONT_DISCOVERY_H

#include <QStringList>

namespace korvel_internal {

// The absolute paths of every file named *.ttf (in any case) below the
// folders, subfolders included: regular files and links to regular files;
// links to folders are not followed, hidden files and folders are left
// out, and a missing folder adds nothing.
// Sorted by file name without regard to case, then by the whole path.
QStringList listTrueTypeFiles(const QStringList& folders);

} // namespace korvel_internal

#endif
