// CFontsPro::retrieveAllFontFiles and the folder walk behind it: readdir
// with the entry types the directory gives, a stat only for links and for
// entries of unknown type.
#include "fonts/font_discovery.h"
#include "fonts/font_folders.h"

#include "korvel/fonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_internal {

namespace {

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isTrueTypeName(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".ttf") == 0;
}

// Closes the directory stream when the folder has been read.
class Folder {
public:
    explicit Folder(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr)
    {
        if (fd >= 0 && !dir_)
            ::close(fd);
    }
    ~Folder()
    {
        if (dir_)
            ::closedir(dir_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Adds the *.ttf files below one folder (given as an absolute, clean path)
// to files, walking its subfolders without entering linked ones.
void walkFolder(const QByteArray& top, QStringList& files)
{
    std::vector<QByteArray> pending{top};
    bool first = true;
    while (!pending.empty()) {
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        // The folder asked for may itself be a link; the ones found inside
        // are opened without following one, so a link put in a folder's
        // place between the listing and the open is not entered either.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
        first = false;
        const Folder dir(::open(folder.constData(), flags));
        if (!dir.get())
            continue;
        const int dirFd = ::dirfd(dir.get());
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue; // hidden entries, "." and ".."
            unsigned char type = entry->d_type;
            struct stat st;
            if (type == DT_UNKNOWN) {
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                pending.push_back(prefix + name);
                continue;
            }
            if (!isTrueTypeName(name))
                continue;
            // A link counts when it leads to a regular file; a link to a
            // folder is not followed and a broken link is no entry.
            if (type == DT_LNK && (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
                continue;
            if (type == DT_REG || type == DT_LNK)
                files << QFile::decodeName(prefix + name);
        }
    }
}

} // namespace

QStringList listTrueTypeFiles(const QStringList& folders)
{
    QStringList files;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        walkFolder(QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), files);
    }
    // The file whose name sorts last wins a tie between fonts, so the order
    // is by file name alone, whichever subfolder holds the file; the path
    // only settles equal names, which keeps the order total. The names are
    // case-folded once: comparing folded names code unit by code unit is
    // what a comparison without regard to case does, unit by unit.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(static_cast<size_t>(files.size()));
    for (const QString& f : files)
        keyed.emplace_back(fileNameOf(f).toCaseFolded(), f);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second < b.second;
    });
    QStringList sorted;
    sorted.reserve(files.size());
    for (const auto& k : keyed)
        sorted << k.second;
    return sorted;
}

} // namespace korvel_internal

bool CFontsPro::retrieveAllFontFiles()
{
    m_listFontFiles = korvel_internal::listTrueTypeFiles(korvel_internal::fontFolders());
    return true;
}
