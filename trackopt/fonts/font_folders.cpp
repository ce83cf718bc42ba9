/*
 * Picks the font folders from one process-wide setting, looked up afresh on each call, so a change
 * does not reach a catalogue already built.
 */
#include "fonts/font_folders.h"

namespace korvel_internal {

namespace {

QStringList systemFontFolders()
{
    return {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")};
}

struct FolderSetting {
    // A flag apart from the list, so that an empty list still replaces the system folders.
    bool overridden = false;
    QStringList folders;
};

FolderSetting& setting()
{
    static FolderSetting s;
    return s;
}

} // namespace

QStringList fontFolders()
{
    return setting().overridden ? setting().folders : systemFontFolders();
}

void setFontFolders(const QStringList& folders)
{
    setting().overridden = true;
    setting().folders = folders;
}

void restoreSystemFontFolders()
{
    setting().overridden = false;
    setting().folders.clear();
}

} // namespace korvel_internal
