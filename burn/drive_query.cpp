// The drive query over sysfs: one srN block device per optical drive.
#include "eintr.h"
#include "drive_query.h"

#include "burner_state.h"
#include "log.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxNameBytes = 255;   // a longer name is dropped, not cut
constexpr uint64_t kSectorBytes = 512;  // sysfs counts sizes in 512-byte sectors
constexpr int kLetters = 'Z' - 'D' + 1; // sr0 = D: ... sr22 = Z:
constexpr size_t kMaxFileBytes = 4096;  // sysfs attribute files are one page at most

using pyrelle::burner;

// The root the query reads; the caller holds burner().lists.
std::string effectiveRoot(const pyrelle::DriveQueryState& q)
{
    if (!q.testRoot.empty())
        return q.testRoot;
    if (!q.simulationRoot.empty())
        return q.simulationRoot;
    return "/";
}

std::string blockFolderPath(const std::string& root)
{
    std::string path = root;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + "sys/class/block";
}

// The text of a small file below the block folder; false when unreadable.
bool readAttribute(int folder, const std::string& relative, std::string& text)
{
    text.clear();
    const int fd = fileout::retryInterrupted([&] { return openat(folder, relative.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    char buffer[kMaxFileBytes];
    size_t used = 0;
    bool ok = true;
    while (used < sizeof buffer) {
        const ssize_t n = read(fd, buffer + used, sizeof buffer - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    if (ok)
        text.assign(buffer, used);
    return ok;
}

std::string trimmed(const std::string& text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// "VENDOR MODEL" of the drive; empty when neither is there or the name
// does not fit its 255 bytes.
std::string driveName(int folder, const std::string& entry)
{
    std::string vendor, model;
    readAttribute(folder, entry + "/device/vendor", vendor);
    readAttribute(folder, entry + "/device/model", model);
    vendor = trimmed(vendor);
    model = trimmed(model);
    std::string name = vendor;
    if (!vendor.empty() && !model.empty())
        name += ' ';
    name += model;
    if (name.size() > kMaxNameBytes || name.find('\0') != std::string::npos)
        return {};
    return name;
}

// The media size in bytes: the leading digits of the size file, in 512-byte
// sectors; 0 when the file is missing, has no digits or the count does not
// fit 64 bits.
uint64_t driveSize(int folder, const std::string& entry)
{
    std::string text;
    if (!readAttribute(folder, entry + "/size", text))
        return 0;
    uint64_t sectors = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (sectors > (UINT64_MAX - digit) / 10)
            return 0;
        sectors = sectors * 10 + digit;
    }
    if (sectors > UINT64_MAX / kSectorBytes)
        return 0;
    return sectors * kSectorBytes;
}

// N of an "srN" entry; -1 for every other entry.
long srNumber(const char* entry)
{
    if (std::strncmp(entry, "sr", 2) != 0 || entry[2] == '\0')
        return -1;
    long n = 0;
    for (const char* p = entry + 2; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// The caller holds burner().lists.
void closeFolder(pyrelle::DriveQueryState& q)
{
    if (q.blockFolder >= 0)
        close(q.blockFolder);
    q.blockFolder = -1;
}

} // namespace

namespace pyrelle {

bool openBlockFolder()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    if (s.query.blockFolder >= 0)
        return true;
    const std::string path = blockFolderPath(effectiveRoot(s.query));
    const int fd = fileout::retryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        const int error = errno;
        Log(LOG_ERROR, "Could not connect. Error code = 0x%x", static_cast<unsigned>(error));
        Log(LOG_ERROR, "cannot open the drive folder %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    s.query.blockFolder = fd;
    return true;
}

void readSystemDrives()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    s.systemDrives.clear();
    if (s.query.blockFolder < 0 && !openBlockFolder())
        return;
    const int folder = s.query.blockFolder;

    // List the folder afresh through the open descriptor.
    const int listing = fileout::retryInterrupted(
        [&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            close(listing);
        Log(LOG_ERROR, "Query for optical drives failed. Error code = 0x%x", static_cast<unsigned>(error));
        Log(LOG_ERROR, "cannot list the drive folder: %s", std::strerror(error));
        closeFolder(s.query);
        return;
    }
    std::vector<std::pair<long, std::string>> entries;
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        const long n = srNumber(e->d_name);
        if (n >= 0)
            entries.emplace_back(n, e->d_name);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        Log(LOG_ERROR, "Query for optical drives failed. Error code = 0x%x", static_cast<unsigned>(error));
        Log(LOG_ERROR, "cannot list the drive folder: %s", std::strerror(error));
        closeFolder(s.query);
        return;
    }
    std::sort(entries.begin(), entries.end());

    for (const auto& [n, entry] : entries) {
        if (n >= kLetters) // no drive letter left: not listed
            continue;
        dvd_device drive;
        drive.drive = std::string(1, static_cast<char>('D' + n));
        drive.name = driveName(folder, entry);
        drive.size = driveSize(folder, entry);
        drive.index = -1;
        s.systemDrives.push_back(drive);
    }
}

void closeBlockFolder()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    closeFolder(s.query);
}

std::string driveQueryRoot()
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    return effectiveRoot(s.query);
}

void setSimulationRoot(const std::string& root)
{
    BurnerState& s = burner();
    std::lock_guard<ListsLock> lock(s.lists);
    const std::string before = effectiveRoot(s.query);
    s.query.simulationRoot = root;
    if (effectiveRoot(s.query) != before)
        closeFolder(s.query);
}

} // namespace pyrelle

void pyrelle_internal_set_drive_root(const char* root)
{
    pyrelle::BurnerState& s = burner();
    std::lock_guard<pyrelle::ListsLock> lock(s.lists);
    s.query.testRoot = (root && *root) ? root : "";
    closeFolder(s.query);
}
