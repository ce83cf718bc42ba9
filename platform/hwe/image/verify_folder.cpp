// An existing image or disc read back against the folder it was made of:
// the folder's DVD files, each found in the image's ISO 9660 tree at its
// size and with its bytes, and nothing else in VIDEO_TS.
#include "verify_folder.h"

#include "atomic_output.h"
#include "dvd_check.h"
#include "eintr.h"
#include "image_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace hwe {

namespace {

constexpr uint64_t kBlock = 2048;
constexpr size_t kChunk = 1 << 20;

// Puts four little-endian bytes together by shifts, so neither the alignment of p nor the host's
// byte order matters: 00 08 00 00 gives 2048. ISO 9660 records such numbers in both byte orders,
// little-endian first, which is why reading from a field's first byte is enough.
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A file or folder as its directory record gives it. start counts blocks, so it has to be
// multiplied by kBlock before it is an offset for readAt.
struct Entry {
    uint64_t start = 0; // block
    uint64_t bytes = 0;
    bool folder = false;
};

// Fills the whole buffer or fails with errno set. pread may return fewer bytes than asked, so the
// loop goes on from done. The offset is passed each time, so the descriptor's own position is
// neither used nor moved.
bool readAt(int fd, void* buffer, size_t size, uint64_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the image ends early
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The entries of one ISO 9660 directory by name (";1" and a trailing dot
// taken off). False with errno when it cannot be read or is no directory.
bool listDirectory(int fd, const Entry& dir, std::map<std::string, Entry>& out)
{
    // The size comes from the image itself. The limit of 64 MiB keeps a damaged record from asking
    // for a huge buffer below.
    if (dir.bytes == 0 || dir.bytes > (64u << 20)) {
        errno = EINVAL;
        return false;
    }
    std::vector<unsigned char> data(dir.bytes);
    if (!readAt(fd, data.data(), data.size(), dir.start * kBlock))
        return false;
    size_t at = 0;
    while (at < data.size()) {
        const size_t length = data[at];
        if (length == 0) {
            // Records do not cross a block's end, so a zero length byte means the rest of the
            // block is padding. From 2000 this goes to 2048, and from 2048 to 4096: it moves on
            // each time, so the loop ends.
            at = (at / kBlock + 1) * kBlock;
            continue;
        }
        // 33 fixed bytes and at least one of name make 34. The order counts: the name's length at
        // byte 32 is read only once the record is known to lie within data.
        if (length < 34 || at + length > data.size() || 33u + data[at + 32] > length) {
            errno = EINVAL;
            return false;
        }
        const unsigned char* r = data.data() + at;
        const size_t nameLength = r[32];
        // The one-byte names 0 and 1 stand for the directory itself and its parent. Kept, they
        // would later look like files the folder does not have.
        const bool self = nameLength == 1 && (r[33] == 0 || r[33] == 1);
        if (!self) {
            std::string name(reinterpret_cast<const char*>(r + 33), nameLength);
            // The version goes first, as it hides the trailing dot: "README.;1" becomes "README."
            // and then "README".
            const auto semicolon = name.find(';');
            if (semicolon != std::string::npos)
                name.erase(semicolon);
            if (!name.empty() && name.back() == '.')
                name.pop_back();
            // Extent block at byte 2, length at byte 10, flags at byte 25, where bit 0x02 marks a
            // directory.
            out[name] = Entry{le32(r + 2), le32(r + 10), (r[25] & 0x02) != 0};
        }
        at += length;
    }
    return true;
}

std::string errnoWords(int e)
{
    return std::strerror(e ? e : EIO);
}

} // namespace

// Plans the folder first, so that an unusable one gives -1 before the image is opened. Then it
// reads the image's directories, compares each planned file with its entry, and last looks for
// entries no planned file accounted for. It stops at the first difference or error.
int verifyAgainstFolder(const std::string& videoTsParent, const std::string& imagePath, std::string& why)
{
    std::string parent = videoTsParent;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    ImagePlan plan;
    // The root is a case of its own because it keeps its slash: adding "/VIDEO_TS" would give
    // "//VIDEO_TS".
    if (!planDvdVideoImage(parent == "/" ? "/VIDEO_TS" : parent + "/VIDEO_TS", plan, why))
        return -1;
    // With O_NONBLOCK the open does not wait, for instance on a FIFO without a writer. Reads of a
    // regular file are not changed by it.
    const int fd = fileout::retryInterrupted(
        [&] { return open(imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        why = "cannot open " + imagePath + ": " + errnoWords(errno);
        return -1;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    // The primary volume descriptor lies in block 16, at byte 32768: type 1, then "CD001". A
    // failed read counts as no image here and gives 1, since a blank disc has nothing to read at
    // that place.
    unsigned char pvd[kBlock];
    if (!readAt(fd, pvd, sizeof pvd, 16 * kBlock) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
        why = imagePath + " holds no ISO 9660 image (it is blank, or no DVD-Video)";
        return 1;
    }
    std::map<std::string, Entry> root;
    // The root's directory record is embedded at byte 156 of the descriptor, with the same field
    // offsets as the records listDirectory reads.
    if (!listDirectory(fd, Entry{le32(pvd + 156 + 2), le32(pvd + 156 + 10), true}, root)) {
        why = "cannot read the directories of " + imagePath + ": " + errnoWords(errno);
        return -1;
    }
    // What the folder holds, folder by folder (VIDEO_TS, AUDIO_TS), against
    // the image's folder of that name.
    std::map<std::string, std::map<std::string, Entry>> imageFolders;
    // A folder the image lacks is no error yet. It gets no map, so the first planned file that
    // belongs in it is reported as missing; when the plan has none there, nothing is wrong.
    for (const char* name : {"VIDEO_TS", "AUDIO_TS"}) {
        auto it = root.find(name);
        if (it == root.end() || !it->second.folder)
            continue;
        if (!listDirectory(fd, it->second, imageFolders[name])) {
            why = "cannot read the folder " + std::string(name) + " of " + imagePath + ": " + errnoWords(errno);
            return -1;
        }
    }
    std::vector<char> mine(kChunk), theirs(kChunk);
    std::set<std::string> seen;
    for (const auto& file : plan.files) {
        // A lambda may not capture a structured binding before C++20.
        const std::string& path = file.first;
        const auto size = file.second;
        // PARENT/VIDEO_TS/NAME: its folder and name in the image.
        const auto slash = path.rfind('/');
        // "/data/dvd/VIDEO_TS/VTS_01_1.VOB" gives the name "VTS_01_1.VOB" and the folder
        // "VIDEO_TS".
        const std::string name = path.substr(slash + 1);
        const std::string folderPath = path.substr(0, slash);
        const std::string folder = folderPath.substr(folderPath.rfind('/') + 1);
        const std::string shown = folder + "/" + name;
        seen.insert(shown);
        const Entry* e = nullptr;
        if (const auto f = imageFolders.find(folder); f != imageFolders.end())
            if (const auto it = f->second.find(name); it != f->second.end() && !it->second.folder)
                e = &it->second;
        if (!e) {
            why = shown + " is not in " + imagePath;
            return 1;
        }
        if (e->bytes != static_cast<uint64_t>(size)) {
            why = shown + " is " + std::to_string(e->bytes) + " bytes in " + imagePath + " and " + std::to_string(size)
                + " bytes in the folder";
            return 1;
        }
        // O_NOFOLLOW makes the open fail if a link has taken the file's place since the plan was
        // made.
        const int own = fileout::retryInterrupted(
            [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
        if (own < 0) {
            why = "cannot read " + path + ": " + errnoWords(errno);
            return -1;
        }
        // A file of 2.5 MiB takes three rounds: 1 MiB, 1 MiB and 0.5 MiB. An empty file takes
        // none, its equal size being all there is to compare.
        for (uint64_t at = 0; at < static_cast<uint64_t>(size); at += kChunk) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, static_cast<uint64_t>(size) - at));
            if (!readAt(own, mine.data(), n, at)) {
                why = "cannot read " + path + ": " + errnoWords(errno);
                close(own);
                return -1;
            }
            if (!readAt(fd, theirs.data(), n, e->start * kBlock + at)) {
                why = "cannot read " + imagePath + " at " + shown + ": " + errnoWords(errno);
                close(own);
                return -1;
            }
            if (std::memcmp(mine.data(), theirs.data(), n) != 0) {
                // memcmp found a difference, so the scan ends within n. With at 1048576 and i 10
                // the byte named is 1048586, counted from the file's start.
                size_t i = 0;
                while (mine[i] == theirs[i])
                    ++i;
                why = shown + " differs from the folder's at byte " + std::to_string(at + i);
                close(own);
                return 1;
            }
        }
        close(own);
    }
    // The other direction: what the image holds beyond the plan. A subfolder counts as well, since
    // seen holds only the planned files.
    for (const auto& [folder, entries] : imageFolders)
        for (const auto& [name, entry] : entries)
            if (!seen.count(folder + "/" + name)) {
                why = imagePath + " holds " + folder + "/" + name + ", which the folder does not";
                return 1;
            }
    return 0;
}

} // namespace hwe
