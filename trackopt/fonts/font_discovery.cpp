// CFontsPro::retrieveAllFontFiles and the folder walk behind it: the entries
// of each folder read with getdents64 with the types the directory gives, a
// stat only for links and for entries of unknown type; the folders stay open
// so that the catalogue opens each file relative to its folder.
#include "fonts/font_discovery.h"
#include "fonts/font_folders.h"

#include "korvel/fonts.h"
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_internal {

namespace {

// The folders held open at once for the opens relative to them, at most a
// sixteenth of the descriptors the process may have (64 of the usual 1024),
// which leaves the host room; the files of further folders are opened by
// their whole path.
constexpr size_t kMaxHeldFolders = 64;

size_t heldFolderBound()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxHeldFolders;
    return std::min<size_t>(kMaxHeldFolders, static_cast<size_t>(limit.rlim_cur / 16));
}
// The bytes of directory entries read at a time.
constexpr size_t kEntryBuffer = 32 * 1024;

bool isTrueTypeName(const char* name, size_t n)
{
    return n >= 4 && strcasecmp(name + n - 4, ".ttf") == 0;
}

bool isAscii(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// The text of an errno value, from any thread.
const char* errorText(int err, char* buffer, size_t size)
{
    // The GNU strerror_r returns the text (in buffer or a static one).
    return ::strerror_r(err, buffer, size);
}

// A folder that is there but cannot be opened or listed (no permission, an
// I/O error, no descriptor left) loses every font in it: it is said, with
// its cause, and the walk goes on with the other folders.
void logFolderError(const char* what, const std::string& folder, int err)
{
    char buffer[256];
    Log(LOG_ERROR, "ERROR: cannot %s the font folder '%s': %s", what, folder.c_str(),
        errorText(err, buffer, sizeof buffer));
}

} // namespace

TrueTypeFiles::TrueTypeFiles(const QStringList& folders) : heldBound_(heldFolderBound())
{
    std::vector<char> buffer(kEntryBuffer);
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        walk(QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).toStdString(), buffer);
    }

    // The path as text and its case-folded file name, the sort key, kept as
    // big-endian code units so that comparing bytes (memcmp, then the
    // length) orders the keys code unit by code unit. A path of plain ASCII
    // decodes to the same text in any locale encoding, and folds letter by
    // letter; any other goes through the locale's decoder and Qt's case
    // folding.
    struct Keyed {
        QString path;
        uint32_t key;
        uint32_t keyBytes;
        uint32_t file;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(files_.size());
    std::string path;
    for (size_t n = 0; n < files_.size(); ++n) {
        const File& f = files_[n];
        const char* name = names_.c_str() + f.name;
        const size_t nameLength = std::strlen(name);
        path.assign(folders_[f.folder].prefix).append(name, nameLength);
        const size_t start = keys_.size();
        QString text;
        if (f.ascii) {
            text = QString::fromLatin1(path.data(), static_cast<int>(path.size()));
            keys_.resize(start + 2 * nameLength);
            char* key = &keys_[start];
            for (size_t i = 0; i < nameLength; ++i) {
                const char c = name[i];
                key[2 * i] = 0;
                key[2 * i + 1] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
        } else {
            text = QFile::decodeName(QByteArray(path.data(), static_cast<int>(path.size())));
            const QString folded = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).toCaseFolded();
            keys_.resize(start + 2 * static_cast<size_t>(folded.size()));
            char* key = &keys_[start];
            for (int i = 0; i < folded.size(); ++i) {
                const char16_t u = folded.at(i).unicode();
                key[2 * i] = static_cast<char>(u >> 8);
                key[2 * i + 1] = static_cast<char>(u & 0xff);
            }
        }
        keyed.push_back({std::move(text), static_cast<uint32_t>(start), static_cast<uint32_t>(keys_.size() - start),
                         static_cast<uint32_t>(n)});
    }

    // The file whose name sorts last wins a tie between fonts, so the order
    // is by file name alone, whichever subfolder holds the file; the path
    // only settles equal names, which keeps the order total. Comparing the
    // folded names code unit by code unit is what a comparison without
    // regard to case does, unit by unit.
    const char* keys = keys_.data();
    std::sort(keyed.begin(), keyed.end(), [keys](const Keyed& a, const Keyed& b) {
        const int c = std::memcmp(keys + a.key, keys + b.key, std::min(a.keyBytes, b.keyBytes));
        if (c != 0)
            return c < 0;
        if (a.keyBytes != b.keyBytes)
            return a.keyBytes < b.keyBytes;
        return a.path < b.path;
    });
    std::vector<File> sorted;
    sorted.reserve(files_.size());
    paths_.reserve(static_cast<int>(keyed.size()));
    for (Keyed& k : keyed) {
        sorted.push_back(files_[k.file]);
        paths_ << std::move(k.path);
    }
    files_ = std::move(sorted);
}

TrueTypeFiles::~TrueTypeFiles()
{
    for (const Folder& f : folders_)
        if (f.fd >= 0)
            ::close(f.fd);
}

TrueTypeFiles::Opening TrueTypeFiles::opening(int index, std::string* file) const
{
    const File& f = files_[static_cast<size_t>(index)];
    const Folder& folder = folders_[f.folder];
    const char* name = names_.c_str() + f.name;
    if (!f.ascii) {
        *file = QFile::encodeName(paths_.at(index)).toStdString();
        return {AT_FDCWD, file->c_str()};
    }
    file->assign(folder.prefix).append(name);
    if (folder.fd < 0)
        return {AT_FDCWD, file->c_str()};
    return {folder.fd, name};
}

void TrueTypeFiles::add(uint32_t folder, const char* name, size_t length)
{
    const bool ascii = folders_[folder].ascii && isAscii(name, length);
    files_.push_back({folder, static_cast<uint32_t>(names_.size()), ascii});
    names_.append(name, length).push_back('\0');
}

// Adds the *.ttf files below one folder (given as an absolute, clean path),
// walking its subfolders without entering linked ones.
void TrueTypeFiles::walk(const std::string& top, std::vector<char>& buffer)
{
    std::vector<std::string> pending{top};
    bool first = true;
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        // The folder asked for may itself be a link; the ones found inside
        // are opened without following one, so a link put in a folder's
        // place between the listing and the open is not entered either.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
        const bool top = first;
        first = false;
        const int dirFd = ::open(folder.c_str(), flags);
        if (dirFd < 0) {
            // A missing folder adds nothing; a subfolder that has gone or
            // been replaced by a link or a file since it was listed is no
            // folder to enter. Anything else is a folder lost to an error.
            const int err = errno;
            const bool gone = err == ENOENT || (!top && (err == ELOOP || err == ENOTDIR));
            if (!gone)
                logFolderError("open", folder, err);
            continue;
        }
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        const uint32_t index = static_cast<uint32_t>(folders_.size());
        folders_.push_back({folder, dirFd, isAscii(folder.data(), folder.size())});
        const size_t filesBefore = files_.size();
        for (;;) {
            // An error ends the folder's listing, said with its cause; the
            // files listed before it are kept.
            const ssize_t got = ::getdents64(dirFd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                logFolderError("list", folder, errno);
            if (got <= 0)
                break;
            for (size_t at = 0; at < static_cast<size_t>(got);) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.')
                    continue; // hidden entries, "." and ".."
                unsigned char type = entry->d_type;
                struct stat st;
                if (type == DT_UNKNOWN) {
                    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    type = S_ISDIR(st.st_mode) ? DT_DIR
                        : S_ISREG(st.st_mode)  ? DT_REG
                        : S_ISLNK(st.st_mode)  ? DT_LNK
                                               : DT_UNKNOWN;
                }
                if (type == DT_DIR) {
                    pending.push_back(folders_[index].prefix + name);
                    continue;
                }
                const size_t length = std::strlen(name);
                if (!isTrueTypeName(name, length))
                    continue;
                // A link counts when it leads to a regular file; a link to a
                // folder is not followed and a broken link is no entry.
                if (type == DT_LNK && (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
                    continue;
                if (type == DT_REG || type == DT_LNK)
                    add(index, name, length);
            }
        }
        // A folder without fonts is not needed again; past the bound, its
        // files are opened by their whole path.
        if (files_.size() == filesBefore || held_ >= heldBound_) {
            ::close(dirFd);
            folders_[index].fd = -1;
        } else {
            ++held_;
        }
    }
}

QStringList listTrueTypeFiles(const QStringList& folders)
{
    return TrueTypeFiles(folders).paths();
}

} // namespace korvel_internal

bool CFontsPro::retrieveAllFontFiles()
{
    m_listFontFiles = korvel_internal::listTrueTypeFiles(korvel_internal::fontFolders());
    return true;
}
