#include "dvd_check.h"

#include "atomic_output.h"
#include "eintr.h"
#include "image_job.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <dirent.h>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace hwe {

namespace {

// libdvdread is not safe for readers opened on several threads at once
// (concurrent jobs read wrong file sizes): one reader at a time.
std::mutex readerMutex;

// The last error libdvdread told, for the failure's text.
struct ReaderLog {
    std::string last;
};

// Whether libdvdread gave up on a call a signal interrupted (it does not
// retry them): the check is then made again.
thread_local bool t_readerInterrupted = false;

void readerLog(void* priv, dvd_logger_level_t level, const char* format, va_list args)
{
    // The failed call's errno, before anything here changes it: libdvdread
    // says what it could not open or read, not why.
    const int err = errno;
    if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string& last = static_cast<ReaderLog*>(priv)->last;
    last = text;
    if (err && !std::strstr(text, std::strerror(err)))
        last += std::string(" (") + std::strerror(err) + ")";
    if (err == EINTR)
        t_readerInterrupted = true;
}

// Runs a check again (at most twice more) when libdvdread gave up on an
// interrupted call.
template <typename Check>
bool againWhenInterrupted(Check check)
{
    bool ok = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        t_readerInterrupted = false;
        ok = check();
        if (ok || !t_readerInterrupted)
            break;
    }
    t_readerInterrupted = false;
    return ok;
}

using FileKey = std::pair<int, dvd_read_domain_t>; // title set, domain

const char* domainName(dvd_read_domain_t d)
{
    switch (d) {
    case DVD_READ_INFO_FILE:
        return "IFO";
    case DVD_READ_INFO_BACKUP_FILE:
        return "BUP";
    case DVD_READ_MENU_VOBS:
        return "menu VOB";
    case DVD_READ_TITLE_VOBS:
        return "title VOB";
    }
    return "?";
}

// Which DVD file a VIDEO_TS entry is (VIDEO_TS.IFO, VTS_01_0.BUP,
// VTS_01_3.VOB, ...); false for other names.
bool dvdFileOf(const std::string& name, FileKey& key)
{
    int title = 0;
    int part = 0;
    char ext[4] = {};
    if (name == "VIDEO_TS.IFO") {
        key = {0, DVD_READ_INFO_FILE};
        return true;
    }
    if (name == "VIDEO_TS.BUP") {
        key = {0, DVD_READ_INFO_BACKUP_FILE};
        return true;
    }
    if (name == "VIDEO_TS.VOB") {
        key = {0, DVD_READ_MENU_VOBS};
        return true;
    }
    if (name.size() != 12 || std::sscanf(name.c_str(), "VTS_%2d_%1d.%3s", &title, &part, ext) != 3)
        return false;
    if (title < 1 || title > 99)
        return false;
    const std::string e = ext;
    if (part == 0 && e == "IFO")
        key = {title, DVD_READ_INFO_FILE};
    else if (part == 0 && e == "BUP")
        key = {title, DVD_READ_INFO_BACKUP_FILE};
    else if (part == 0 && e == "VOB")
        key = {title, DVD_READ_MENU_VOBS};
    else if (part >= 1 && e == "VOB")
        key = {title, DVD_READ_TITLE_VOBS};
    else
        return false;
    return true;
}

constexpr long long kSector = 2048;
// A title's VOBs are cut into parts of at most 1 GiB; a part this large is
// a full one, after which another part follows.
constexpr long long kFullVobPart = 1000LL * 1000 * 1000;

std::string setFileName(int title, int part, const char* ext)
{
    if (title == 0)
        return std::string("VIDEO_TS.") + ext;
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_%d.%s", title % 100, part % 10, ext);
    return name;
}

std::string megabytes(long long bytes)
{
    if (bytes >= 1000000)
        return std::to_string((bytes + 500000) / 1000000) + " MB";
    return std::to_string((bytes + 500) / 1000) + " kB";
}

std::string setName(int title)
{
    return title == 0 ? std::string("the video manager") : "title set " + std::to_string(title);
}

// What one file of the folder is: -1 missing, -2 not a regular file (why
// set), else its size.
long long fileSize(const std::string& folder, const std::string& name, std::string& why)
{
    struct stat st;
    if (lstat((folder + "/" + name).c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        why = name + " is a folder, not a file";
        return -2;
    }
    if (!S_ISREG(st.st_mode)) {
        why = name + " is not a regular file";
        return -2;
    }
    return st.st_size;
}

// For a DVD file that is missing: the same name in other letters, if the
// folder holds one (" (video_ts.ifo is there: ...)"), else nothing.
std::string caseHint(const std::string& folder, const std::string& name)
{
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (name != e->d_name && strcasecmp(name.c_str(), e->d_name) == 0)
                found = e->d_name;
        closedir(dir);
    }
    return found.empty() ? std::string()
                         : " (" + found + " is there, but DVD-Video needs upper-case names: rename it " + name + ")";
}

// A whole small file (an IFO or BUP); false with why naming it and the
// system's reason.
bool readWhole(const std::string& folder, const std::string& name, long long size, std::string& bytes, std::string& why)
{
    const int fd = fileout::retryInterrupted(
        [&] { return open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        why = "cannot open " + name + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(static_cast<size_t>(size), '\0');
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = read(fd, &bytes[at], bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = "cannot read " + name + ": "
                + (n < 0 ? std::strerror(errno) : "it ended at byte " + std::to_string(at));
            close(fd);
            return false;
        }
        at += static_cast<size_t>(n);
    }
    close(fd);
    return true;
}

uint32_t be32(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8)
        | uint32_t(uint8_t(b[at + 3]));
}

struct TablePointer {
    size_t at;        // byte of the pointer in the IFO's first sector
    const char* name; // the table's name in the DVD-Video format
    bool required;
};

const TablePointer kVmgTables[] = {
    {0xC4, "TT_SRPT", true},          {0xC8, "VMGM_PGCI_UT", false}, {0xCC, "PTL_MAIT", false},
    {0xD0, "VTS_ATRT", true},         {0xD4, "TXTDT_MGI", false},    {0xD8, "VMGM_C_ADT", false},
    {0xDC, "VMGM_VOBU_ADMAP", false},
};
const TablePointer kVtsTables[] = {
    {0xC8, "VTS_PTT_SRPT", true}, {0xCC, "VTS_PGCIT", true},      {0xD0, "VTSM_PGCI_UT", false},
    {0xD4, "VTS_TMAPT", false},   {0xD8, "VTSM_C_ADT", false},    {0xDC, "VTSM_VOBU_ADMAP", false},
    {0xE0, "VTS_C_ADT", true},    {0xE4, "VTS_VOBU_ADMAP", true},
};

// The IFO read by itself (a reader would quietly take the BUP in place of
// a broken IFO): its size in whole sectors as its header gives it, its
// header's end and each table it points to inside the file, its VOBs
// inside the set. Empty when sound, else what is wrong.
std::string ifoDamage(const std::string& ifo, int title)
{
    const long long sectors = static_cast<long long>(ifo.size()) / kSector;
    if (ifo.size() < static_cast<size_t>(kSector) || ifo.size() % kSector != 0)
        return "it is " + std::to_string(ifo.size()) + " bytes, not a whole number of 2048-byte sectors";
    const long long lastSector = be32(ifo, 0x1C);
    if (lastSector + 1 != sectors)
        return "its header (byte 28) gives " + std::to_string(lastSector + 1) + " sectors, the file has "
            + std::to_string(sectors);
    const uint32_t headerEnd = be32(ifo, 0x80);
    if (headerEnd < 341 || headerEnd / kSector > lastSector)
        return "its header's end (byte 128) is byte " + std::to_string(headerEnd) + ", outside its "
            + std::to_string(sectors) + " sectors";
    const long long setLast = be32(ifo, 0x0C);
    const auto check = [&](const TablePointer* tables, size_t count) -> std::string {
        for (size_t i = 0; i < count; ++i) {
            const TablePointer& t = tables[i];
            const long long sector = be32(ifo, t.at);
            if (sector == 0 && !t.required)
                continue;
            if (sector == 0)
                return "its " + std::string(t.name) + " table (pointer at byte " + std::to_string(t.at)
                    + ") is missing";
            if (sector >= sectors)
                return "its " + std::string(t.name) + " table (pointer at byte " + std::to_string(t.at)
                    + ") is at sector " + std::to_string(sector) + ", past the file's " + std::to_string(sectors)
                    + " sectors";
        }
        return {};
    };
    std::string bad = title == 0 ? check(kVmgTables, sizeof kVmgTables / sizeof kVmgTables[0])
                                 : check(kVtsTables, sizeof kVtsTables / sizeof kVtsTables[0]);
    if (!bad.empty())
        return bad;
    const size_t vobPointers = title == 0 ? 1 : 2;
    for (size_t i = 0; i < vobPointers; ++i) {
        const size_t at = 0xC0 + 4 * i;
        const long long start = be32(ifo, at);
        if (start != 0 && (start < sectors || start > setLast))
            return "its " + std::string(i == 0 ? "menu" : "title") + " VOBs' start (byte " + std::to_string(at)
                + ") is sector " + std::to_string(start) + ", outside the set's " + std::to_string(setLast + 1)
                + " sectors";
    }
    return {};
}

// The first byte at which two texts of one size differ.
size_t firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// The IFO and its BUP: both present, the IFO sound by itself (its header
// that of its kind, its tables inside it), the BUP an exact copy of it.
// The IFO's size in bytes, or -1 with why.
long long checkInfoFiles(const std::string& folder, int title, std::string& why)
{
    const std::string ifo = setFileName(title, 0, "IFO");
    const std::string bup = setFileName(title, 0, "BUP");
    const long long ifoSize = fileSize(folder, ifo, why);
    if (ifoSize == -2)
        return -1;
    if (ifoSize < 0) {
        why = ifo + " is missing: " + setName(title) + " cannot be read" + caseHint(folder, ifo);
        return -1;
    }
    const char* magic = title == 0 ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
    // An IFO is a few sectors; one far larger is no IFO.
    constexpr long long kMaxIfo = 64LL * 1024 * 1024;
    std::string ifoBytes;
    if (ifoSize == 0) {
        why = ifo + " is empty";
        return -1;
    }
    if (ifoSize > kMaxIfo) {
        why = ifo + " is no IFO file of " + setName(title) + " (" + std::to_string(ifoSize) + " bytes)";
        return -1;
    }
    if (!readWhole(folder, ifo, ifoSize, ifoBytes, why))
        return -1;
    if (ifoBytes.size() < 12 || std::memcmp(ifoBytes.data(), magic, 12) != 0) {
        why = ifo + " is no IFO file of " + setName(title);
        return -1;
    }
    const long long bupSize = fileSize(folder, bup, why);
    if (bupSize == -2)
        return -1;
    std::string bupBytes;
    const bool bupRead = bupSize == ifoSize && readWhole(folder, bup, bupSize, bupBytes, why);
    if (bupSize == ifoSize && !bupRead)
        return -1;
    if (ifoSize < kSector || ifoSize % kSector != 0) {
        why = ifo + " is " + std::to_string(ifoSize)
            + " bytes, not a whole number of 2048-byte sectors: it is cut short or damaged";
        return -1;
    }
    const std::string damage = ifoDamage(ifoBytes, title);
    if (!damage.empty()) {
        why = ifo + " is damaged: " + damage;
        if (bupRead && bupBytes != ifoBytes)
            why += " (its backup " + bup + " differs from it at byte "
                + std::to_string(firstDifference(ifoBytes, bupBytes)) + ")";
        return -1;
    }
    if (bupSize < 0) {
        why = bup + " is missing: every IFO needs its backup copy beside it" + caseHint(folder, bup);
        return -1;
    }
    if (bupSize != ifoSize) {
        why = ifo + " is " + std::to_string(ifoSize) + " bytes and its backup " + bup + " " + std::to_string(bupSize)
            + " bytes";
        return -1;
    }
    if (bupBytes != ifoBytes) {
        why = bup + " is not a copy of " + ifo + ": they differ at byte "
            + std::to_string(firstDifference(ifoBytes, bupBytes))
            + " (a player reads the backup when the IFO "
              "cannot be read)";
        return -1;
    }
    return ifoSize;
}

// The VOB files of one domain against the sector count the IFO gives.
bool checkVobs(const std::string& folder, int title, bool menu, long long expectedSectors, std::string& why)
{
    const std::string what = setName(title) + (menu ? "'s menu" : "");
    const long long expected = expectedSectors * kSector;
    long long total = 0;
    std::string lastName;
    long long lastSize = 0;
    long long firstSize = 0;
    int present = 0;
    for (int part = menu ? 0 : 1; part <= (menu ? 0 : 9); ++part) {
        const std::string name = setFileName(title, part, "VOB");
        const long long size = fileSize(folder, name, why);
        if (size == -2)
            return false;
        if (size < 0)
            continue;
        if (size == 0) {
            why = name + " is empty";
            return false;
        }
        if (!lastName.empty() && !menu) {
            // Parts follow one another without a gap.
            const int prev = lastName[7] - '0';
            if (part != prev + 1) {
                why = setFileName(title, prev + 1, "VOB") + " is missing: " + what + " needs "
                    + megabytes(expected - total > 0 ? expected - total : 0) + " more";
                return false;
            }
        } else if (lastName.empty() && !menu && part != 1) {
            why = setFileName(title, 1, "VOB") + " is missing: " + what + " needs " + megabytes(expected - total)
                + " more";
            return false;
        }
        total += size;
        lastName = name;
        lastSize = size;
        if (present++ == 0)
            firstSize = size;
    }
    if (total == expected)
        return true;
    if (total < expected) {
        const std::string more = ": " + what + " needs " + megabytes(expected - total) + " more";
        if (lastName.empty())
            why = setFileName(title, menu ? 0 : 1, "VOB") + " is missing" + more
                + caseHint(folder, setFileName(title, menu ? 0 : 1, "VOB"));
        // After a full part (as large as the first of several, or 1 GB),
        // the next part is what is missing.
        else if (!menu && lastName[7] < '9' && (lastSize >= kFullVobPart || (present >= 2 && lastSize == firstSize)))
            why = setFileName(title, lastName[7] - '0' + 1, "VOB") + " is missing" + more;
        else
            why = lastName + " is too short" + more;
    } else {
        why = (lastName.empty() ? setFileName(title, menu ? 0 : 1, "VOB") : lastName) + " is too long: " + what
            + " holds " + megabytes(total - expected) + " more than its IFO gives";
    }
    return false;
}

} // namespace

static bool checkDvdVideoFolderOnce(const std::string& videoTs, std::string& why);

bool isDvdFileName(const std::string& name)
{
    FileKey key;
    return dvdFileOf(name, key);
}

bool checkDvdVideoFolder(const std::string& videoTs, std::string& why)
{
    return againWhenInterrupted([&] { return checkDvdVideoFolderOnce(videoTs, why); });
}

static bool checkDvdVideoFolderOnce(const std::string& videoTs, std::string& why)
{
    std::lock_guard<std::mutex> lock(readerMutex);
    // The header checks first: libdvdread would quietly read a BUP in place
    // of a broken IFO.
    const long long vmgSize = checkInfoFiles(videoTs, 0, why);
    if (vmgSize < 0)
        return false;
    ReaderLog log;
    dvd_logger_cb logger{&readerLog};
    std::unique_ptr<dvd_reader_t, decltype(&DVDClose)> dvd(
        DVDOpen2(&log, &logger, fileout::folderOfPath(videoTs).c_str()), &DVDClose);
    if (!dvd) {
        why = "libdvdread cannot open " + videoTs + " as a DVD" + (log.last.empty() ? "" : " (" + log.last + ")");
        return false;
    }
    ifo_handle_t* vmg = ifoOpenVMGI(dvd.get());
    if (!vmg || !vmg->vmgi_mat) {
        if (vmg)
            ifoClose(vmg);
        why = "VIDEO_TS.IFO cannot be read as the video manager"
            + (log.last.empty() ? std::string() : " (" + log.last + ")");
        return false;
    }
    const vmgi_mat_t mat = *vmg->vmgi_mat;
    ifoClose(vmg);
    const long long vmgInfoSectors = static_cast<long long>(mat.vmgi_last_sector) + 1;
    const long long vmgBupStart = static_cast<long long>(mat.vmg_last_sector) + 1 - vmgInfoSectors;
    if (vmgSize != vmgInfoSectors * kSector) {
        why = "VIDEO_TS.IFO is " + std::to_string(vmgSize) + " bytes, its header gives "
            + std::to_string(vmgInfoSectors * kSector);
        return false;
    }
    if (mat.vmgm_vobs != 0 && !checkVobs(videoTs, 0, true, vmgBupStart - static_cast<long long>(mat.vmgm_vobs), why))
        return false;

    for (int t = 1; t <= mat.vmg_nr_of_title_sets; ++t) {
        const long long ifoSize = checkInfoFiles(videoTs, t, why);
        if (ifoSize < 0)
            return false;
        ifo_handle_t* vts = ifoOpenVTSI(dvd.get(), t);
        if (!vts || !vts->vtsi_mat) {
            if (vts)
                ifoClose(vts);
            why = setFileName(t, 0, "IFO") + " cannot be read as " + setName(t);
            return false;
        }
        const vtsi_mat_t v = *vts->vtsi_mat;
        ifoClose(vts);
        const long long infoSectors = static_cast<long long>(v.vtsi_last_sector) + 1;
        const long long bupStart = static_cast<long long>(v.vts_last_sector) + 1 - infoSectors;
        if (ifoSize != infoSectors * kSector) {
            why = setFileName(t, 0, "IFO") + " is " + std::to_string(ifoSize) + " bytes, its header gives "
                + std::to_string(infoSectors * kSector);
            return false;
        }
        const long long titleStart = v.vtstt_vobs ? v.vtstt_vobs : bupStart;
        if (v.vtsm_vobs != 0 && !checkVobs(videoTs, t, true, titleStart - static_cast<long long>(v.vtsm_vobs), why))
            return false;
        if (v.vtstt_vobs != 0 && !checkVobs(videoTs, t, false, bupStart - static_cast<long long>(v.vtstt_vobs), why))
            return false;
    }
    return true;
}

namespace {

// The blocks of an image libdvdread reads, copied into a memory file of the
// image's size: everything but the VOB files' extents, which stay holes
// (it reads only the UDF structures and the IFO and BUP files). Its reads
// then cannot fail: one failed read of the image itself is taken by its
// UDF look-up for success, and it reads on past the image's end. Here the
// image is read once, each read retried when interrupted, short reads
// continued, never past the size it had when opened; the first error ends
// the copy and is its cause.
class ImageCopy {
public:
    ~ImageCopy()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // False with why ("cannot read the new image IMAGE: CAUSE").
    bool make(const std::string& imagePath, std::string& why);
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

bool ImageCopy::make(const std::string& imagePath, std::string& why)
{
    const auto fail = [&](const std::string& cause) {
        why = "cannot read the new image " + imagePath + ": " + cause;
        return false;
    };
    const int in = fileout::retryInterrupted([&] { return open(imagePath.c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0)
        return fail(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{in};
    struct stat st;
    if (fileout::retryInterrupted([&] { return fstat(in, &st); }) != 0)
        return fail(std::strerror(errno));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    std::vector<IsoExtent> files, dirs;
    if (!listIsoExtents(in, size / kSector, files, dirs))
        return fail(errno == EINVAL ? "its ISO 9660 directories are damaged" : std::strerror(errno));
    std::vector<std::pair<uint64_t, uint64_t>> holes; // bytes [from, to)
    for (const IsoExtent& e : files) {
        const std::string& n = e.name;
        if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ".VOB") == 0)
            holes.emplace_back(e.start * kSector,
                               std::min<uint64_t>(size, (e.start + (e.bytes + kSector - 1) / kSector) * kSector));
    }
    std::sort(holes.begin(), holes.end());
    fd_ = static_cast<int>(memfd_create("image-check", MFD_CLOEXEC));
    if (fd_ < 0 || fileout::retryInterrupted([&] { return ftruncate(fd_, static_cast<off_t>(size)); }) != 0)
        return fail("no memory file for its copy (" + std::string(std::strerror(errno)) + ")");
    std::vector<char> buffer(1 << 20);
    const auto copy = [&](uint64_t from, uint64_t to) {
        if (from >= to)
            return true;
        if (lseek(in, static_cast<off_t>(from), SEEK_SET) < 0)
            return fail(std::strerror(errno));
        for (uint64_t at = from; at < to;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            const ssize_t n = fileout::retryInterrupted([&] { return read(in, buffer.data(), want); });
            if (n < 0)
                return fail(std::strerror(errno));
            if (n == 0)
                return fail("it ends at byte " + std::to_string(at) + ", before its size of " + std::to_string(size));
            for (size_t done = 0; done < static_cast<size_t>(n);) {
                const ssize_t w = fileout::retryInterrupted([&] {
                    return pwrite(fd_, buffer.data() + done, static_cast<size_t>(n) - done,
                                  static_cast<off_t>(at + done));
                });
                if (w <= 0)
                    return fail("no memory for its copy (" + std::string(std::strerror(w < 0 ? errno : ENOSPC)) + ")");
                done += static_cast<size_t>(w);
            }
            at += static_cast<uint64_t>(n);
        }
        return true;
    };
    uint64_t at = 0;
    for (const auto& [from, to] : holes) {
        if (!copy(at, std::min(from, size)))
            return false;
        at = std::max(at, to);
    }
    return copy(at, size);
}

} // namespace

static bool checkDvdVideoOnce(const std::string& imagePath, const std::string& sourceVideoTs, std::string& why,
                              bool& unreadable);

bool checkDvdVideo(const std::string& imagePath, const std::string& sourceVideoTs, std::string& why, bool& unreadable)
{
    unreadable = false;
    return againWhenInterrupted([&] { return checkDvdVideoOnce(imagePath, sourceVideoTs, why, unreadable); });
}

static bool checkDvdVideoOnce(const std::string& imagePath, const std::string& sourceVideoTs, std::string& why,
                              bool& unreadable)
{
    ImageCopy copy;
    if (!copy.make(imagePath, why)) {
        unreadable = true;
        return false;
    }
    std::lock_guard<std::mutex> lock(readerMutex);
    ReaderLog log;
    dvd_logger_cb logger{&readerLog};
    std::unique_ptr<dvd_reader_t, decltype(&DVDClose)> dvd(DVDOpen2(&log, &logger, copy.path().c_str()), &DVDClose);
    if (!dvd) {
        // Its words name the copy: they are to name the image.
        for (auto at = log.last.find(copy.path()); at != std::string::npos;
             at = log.last.find(copy.path(), at + imagePath.size()))
            log.last.replace(at, copy.path().size(), imagePath);
        why = "libdvdread cannot open " + imagePath + " as a DVD" + (log.last.empty() ? "" : " (" + log.last + ")");
        return false;
    }
    ifo_handle_t* vmg = ifoOpen(dvd.get(), 0);
    if (!vmg || !vmg->vmgi_mat) {
        if (vmg)
            ifoClose(vmg);
        why = "libdvdread cannot read the video manager of " + imagePath;
        return false;
    }
    const int titleSets = vmg->vmgi_mat->vmg_nr_of_title_sets;
    ifoClose(vmg);
    for (int i = 1; i <= titleSets; ++i) {
        ifo_handle_t* vts = ifoOpen(dvd.get(), i);
        if (!vts || !vts->vtsi_mat) {
            if (vts)
                ifoClose(vts);
            why = "libdvdread cannot read title set " + std::to_string(i) + " of " + imagePath;
            return false;
        }
        ifoClose(vts);
    }

    // Each DVD file of the source, summed per title set and domain, must be
    // in the image at that size.
    std::map<FileKey, off_t> sizes;
    DIR* dir = opendir(sourceVideoTs.c_str());
    if (!dir) {
        why = "cannot list " + sourceVideoTs + ": " + std::strerror(errno);
        return false;
    }
    while (dirent* e = readdir(dir)) {
        FileKey key;
        if (!dvdFileOf(e->d_name, key))
            continue;
        struct stat st;
        const std::string path = sourceVideoTs + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0)
            sizes[key] += st.st_size;
    }
    closedir(dir);
    for (const auto& [key, size] : sizes) {
        dvd_stat_t st{};
        if (DVDFileStat(dvd.get(), key.first, key.second, &st) != 0 || st.size != size) {
            why = "the image's " + std::string(domainName(key.second)) + " file(s) of title set "
                + std::to_string(key.first) + " do not match the folder ("
                + std::to_string(static_cast<long long>(st.size)) + " bytes instead of "
                + std::to_string(static_cast<long long>(size)) + ")";
            return false;
        }
    }
    return true;
}

} // namespace hwe
