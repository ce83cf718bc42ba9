// Listing the TrueType files of the font folders.
#ifndef KORVEL_FONTS_FONT_DISCOVERY_H
#define KORVEL_FONTS_FONT_DISCOVERY_H

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace korvel_internal {

// The absolute paths of every file named *.ttf (in any case) below the
// folders, subfolders included: regular files and links to regular files;
// links to folders are not followed, hidden files and folders are left
// out, and a missing folder adds nothing.
// Sorted by file name without regard to case, then by the whole path.
QStringList listTrueTypeFiles(const QStringList& folders);

// The files listTrueTypeFiles lists, in its order, each of which can be
// opened relative to the folder it was found in: the folders walked stay
// open (up to a bound) until the object goes, so opening a file costs the
// look-up of its own name only, and a folder replaced by a link after the
// walk is not entered through it.
class TrueTypeFiles {
public:
    explicit TrueTypeFiles(const QStringList& folders);
    ~TrueTypeFiles();
    TrueTypeFiles(const TrueTypeFiles&) = delete;
    TrueTypeFiles& operator=(const TrueTypeFiles&) = delete;

    // The paths, as listTrueTypeFiles gives them.
    const QStringList& paths() const { return paths_; }

    // The descriptor and the name (NUL-terminated) that open the index-th
    // path with openat, and the path as 8-bit text for log lines in *file
    // (a buffer reused from call to call). A path whose 8-bit text is not
    // plain ASCII is opened by its whole path re-encoded from the listed
    // text (AT_FDCWD), as a build from the list alone opens it.
    struct Opening {
        int folder;
        const char* name;
    };
    Opening opening(int index, std::string* file) const;

private:
    struct Folder {
        std::string prefix; // the folder's path with a final '/'
        int fd;             // -1 when not held open
        bool ascii;         // the prefix is plain ASCII
    };
    struct File {
        uint32_t folder;
        uint32_t name; // offset of the NUL-terminated name in names_
        bool ascii;    // the whole path is ASCII
    };

    void walk(const std::string& top, std::vector<char>& buffer);
    void add(uint32_t folder, const char* name, size_t length);

    std::vector<Folder> folders_;
    std::vector<File> files_; // in paths_ order once built
    std::string names_;
    std::string keys_; // case-folded file names as big-endian UTF-16, for the sort
    QStringList paths_;
    size_t heldBound_; // the most folders held open
    size_t held_ = 0;  // folders whose descriptor is kept
};

} // namespace korvel_internal

#endif
