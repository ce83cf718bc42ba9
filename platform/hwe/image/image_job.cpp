#include "image_job.h"

#include "atomic_output.h"
#include "child_process.h"
#include "eintr.h"
#include "dvd_check.h"
#include "genisoimage_output.h"
#include "runtime_library.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include <signal.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace hwe {

namespace {

const char kImageTool[] = "genisoimage";
const char kVideoTsName[] = "VIDEO_TS";
const char kAudioTsName[] = "AUDIO_TS";
const char kSizeLine[] = "Total extents scheduled to be written = ";
const char kClockShim[] = "libvso_hwe_clock.so";
// What the tool says of -f, which only ever follows the staging links.
const char kFollowWarning[] = "Warning: -follow-links does not always work correctly";
constexpr uint64_t kBlockSize = 2048;

std::string errnoText(int e)
{
    return std::strerror(e);
}

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A size in MB, rounded up (what is needed) or down (what is free), so
// that a refusal never reads as if the free space were enough.
std::string megabytes(uint64_t bytes, bool up = true)
{
    return std::to_string((bytes + (up ? 999999 : 0)) / 1000000) + " MB";
}

std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool checkTree(const std::string& folder, std::string& why)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        why = "cannot read the folder " + folder + ": " + errnoText(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) {
            if (errno != 0) {
                why = "cannot list " + folder + ": " + errnoText(errno);
                ok = false;
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            why = "cannot read " + path + ": " + errnoText(errno);
            ok = false;
        } else if (S_ISLNK(st.st_mode)) {
            why = path + " is a symbolic link, which the image tool leaves out";
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = checkTree(path, why);
        } else if (!S_ISREG(st.st_mode)) {
            why = path + " is not a regular file";
            ok = false;
        } else {
            const int fd = fileout::retryInterrupted(
                [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
            char byte;
            if (fd < 0 || (st.st_size > 0 && fileout::retryInterrupted([&] { return pread(fd, &byte, 1, 0); }) != 1)) {
                why = "cannot read " + path + ": " + errnoText(errno);
                ok = false;
            }
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(dir);
    return ok;
}

// A folder of its own holding links to VIDEO_TS and AUDIO_TS only: the
// tool's root, so that nothing else of the parent goes into the image. Its
// times are the parent's, so the image does not depend on when it was made.
class StagingFolder {
public:
    bool make(const ImagePlan& plan, std::string& why)
    {
        if (!folder_.make(temporaryFolder(), "vso_hwe-stage", why))
            return false;
        const std::string& path = folder_.path();
        const std::string videoTs = resolved(plan.videoTs);
        const auto failed = [&] {
            why = "cannot prepare the image of " + plan.videoTs + ": " + errnoText(errno);
            return false;
        };
        if (videoTs.empty())
            return failed();
        // VIDEO_TS is a folder of links to the DVD's own files only: what
        // else the user's VIDEO_TS holds stays out of the image. A host's
        // signal handler (Hwe_RemovePendingFiles) removes the links and the
        // folder too, before the staging folder; it was remembered first,
        // so it goes after its links.
        const std::string stagedVideoTs = path + "/" + kVideoTsName;
        pending_.push_back(fileout::rememberPending(stagedVideoTs, true));
        if (fileout::retryInterrupted([&] { return mkdir(stagedVideoTs.c_str(), 0700); }) != 0)
            return failed();
        madeVideoTs_ = true;
        for (const std::string& name : plan.dvdFiles) {
            const std::string link = stagedVideoTs + "/" + name;
            pending_.push_back(fileout::rememberPending(link, false));
            const std::string target = videoTs + "/" + name;
            if (fileout::retryInterrupted([&] { return symlink(target.c_str(), link.c_str()); }) != 0)
                return failed();
            links_.push_back(link);
        }
        pending_.push_back(fileout::rememberPending(path + "/" + kAudioTsName, false));
        if (plan.hasAudioTs) {
            const std::string audioTs = resolved(plan.parent + "/" + kAudioTsName);
            const std::string link = path + "/" + kAudioTsName;
            if (audioTs.empty()
                || fileout::retryInterrupted([&] { return symlink(audioTs.c_str(), link.c_str()); }) != 0)
                return failed();
            links_.push_back(path + "/" + kAudioTsName);
        }
        // The folders' times are the user's, so the image does not depend
        // on when it was made.
        struct stat st;
        if (stat(plan.videoTs.c_str(), &st) == 0) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            utimensat(AT_FDCWD, stagedVideoTs.c_str(), times, 0);
        }
        if (stat(plan.parent.c_str(), &st) == 0) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return true;
    }
    ~StagingFolder()
    {
        // The links and the staged VIDEO_TS go here; the folder goes with
        // folder_, after them.
        for (const std::string& link : links_)
            unlink(link.c_str());
        if (madeVideoTs_)
            rmdir((folder_.path() + "/" + kVideoTsName).c_str());
        for (int handle : pending_)
            fileout::forgetPending(handle);
    }
    const std::string& path() const { return folder_.path(); }

private:
    PrivateFolder folder_;
    std::vector<std::string> links_;
    bool madeVideoTs_ = false;
    std::vector<int> pending_;
};

// SOURCE_DATE_EPOCH, when set to a plain number of seconds.
bool sourceDateEpoch(std::string& value)
{
    const char* s = std::getenv("SOURCE_DATE_EPOCH");
    if (!s || !*s || std::strlen(s) > 12 || std::strspn(s, "0123456789") != std::strlen(s))
        return false;
    value = s;
    return true;
}

// The tool's environment: with SOURCE_DATE_EPOCH set, its clock stands at
// that time (the image's volume dates), read in UTC.
std::vector<std::string> toolEnvironment()
{
    std::string epoch;
    if (!sourceDateEpoch(epoch))
        return {};
    static const std::string folder = runtime::folderOf(reinterpret_cast<const void*>(&toolEnvironment));
    const std::string shim = folder + kClockShim;
    if (folder.empty() || access(shim.c_str(), R_OK) != 0)
        return {};
    std::string preload = shim;
    if (const char* p = std::getenv("LD_PRELOAD"); p && *p)
        preload += std::string(":") + p;
    return {"LD_PRELOAD=" + preload, "TZ=UTC"};
}

std::vector<std::string> toolArguments(const std::string& root, const std::string& label, bool printSize)
{
    // -f: the staging folder's two links are followed; the folder check
    // has refused every link below them.
    std::vector<std::string> argv = {kImageTool,       "-dvd-video", "-udf", "-f",
                                     "-input-charset", "utf-8",      "-V",   cutLabel(label)};
    if (printSize)
        argv.push_back("-print-size");
    argv.push_back("--");
    argv.push_back(root);
    return argv;
}

// The regular files of a folder and below with their sizes.
void recordFiles(const std::string& folder, std::vector<std::pair<std::string, long long>>& files)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            recordFiles(path, files);
        else if (S_ISREG(st.st_mode))
            files.emplace_back(path, static_cast<long long>(st.st_size));
    }
}

// A tool's words name the paths it was given (the staging folder's links):
// the user's folder is what the user knows.
std::string unstaged(std::string text, const std::string& stagePath, const std::string& parent)
{
    if (stagePath.empty())
        return text;
    for (size_t at = text.find(stagePath); at != std::string::npos; at = text.find(stagePath, at + parent.size()))
        text.replace(at, stagePath.size(), parent);
    return text;
}

std::string toolFailure(const ChildResult& child, const std::string& lastToolMessage)
{
    std::string cause = kImageTool;
    if (child.signal)
        cause += " ended by signal " + std::to_string(child.signal) + " (" + strsignal(child.signal) + ")";
    else
        cause += " ended with status " + std::to_string(child.exitStatus);
    if (!lastToolMessage.empty())
        cause += ": " + lastToolMessage;
    // Its output could not be read: that is why it stopped (a broken pipe).
    if (!child.readError.empty())
        cause = "reading the output of " + std::string(kImageTool) + " failed: " + child.readError + " (" + cause + ")";
    return cause;
}

// The tool's messages worth naming as a failure's cause: its own error
// lines ("genisoimage: ..."), not the list of possible reasons it adds. The
// first says why (a file it could not open), the last what it gave up.
struct ToolMessages {
    std::string first;
    std::string last;
    std::string text() const { return first == last ? last : first + " (then: " + last + ")"; }
};

void noteToolMessage(const std::string& line, ToolMessages& messages)
{
    if (auto message = toolMessage(line)) {
        if (messages.first.empty())
            messages.first = *message;
        messages.last = *message;
    }
}

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Every file and folder extent of the image's ISO 9660 tree. False when it
// cannot be read (errno from the read, EIO when the image ends early) or is
// no ISO 9660 tree (errno EINVAL).
bool listIsoExtents(int fd, uint64_t imageBlocks, std::vector<IsoExtent>& files, std::vector<IsoExtent>& dirs)
{
    unsigned char pvd[kBlockSize];
    const ssize_t got = fileout::retryInterrupted([&] { return pread(fd, pvd, sizeof pvd, 16 * kBlockSize); });
    if (got != static_cast<ssize_t>(sizeof pvd)) {
        errno = got < 0 ? errno : EIO;
        return false;
    }
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
        errno = EINVAL;
        return false;
    }
    std::vector<IsoExtent> pending = {{le32(pvd + 156 + 2), le32(pvd + 156 + 10), {}}};
    std::set<uint64_t> seen;
    while (!pending.empty()) {
        const IsoExtent dir = pending.back();
        pending.pop_back();
        if (!seen.insert(dir.start).second || dir.bytes == 0 || dir.bytes > (64u << 20)
            || dir.start + (dir.bytes + kBlockSize - 1) / kBlockSize > imageBlocks || seen.size() > 4096)
            continue;
        dirs.push_back(dir);
        std::vector<unsigned char> data(dir.bytes);
        const ssize_t n = fileout::retryInterrupted(
            [&] { return pread(fd, data.data(), data.size(), static_cast<off_t>(dir.start * kBlockSize)); });
        if (n != static_cast<ssize_t>(data.size())) {
            errno = n < 0 ? errno : EIO;
            return false;
        }
        size_t at = 0;
        while (at < data.size()) {
            const size_t length = data[at];
            if (length == 0) { // the rest of this block is empty
                at = (at / kBlockSize + 1) * kBlockSize;
                continue;
            }
            if (length < 34 || at + length > data.size() || 33u + data[at + 32] > length) {
                errno = EINVAL;
                return false;
            }
            const unsigned char* r = data.data() + at;
            std::string name(reinterpret_cast<const char*>(r + 33), r[32]);
            name.erase(std::min(name.find(';'), name.size()));
            const IsoExtent e{le32(r + 2), le32(r + 10), name};
            const bool isDir = (r[25] & 0x02) != 0;
            const bool self = r[32] == 1 && (r[33] == 0 || r[33] == 1);
            if (!self) {
                if (isDir)
                    pending.push_back(e);
                else if (e.bytes > 0)
                    files.push_back(e);
            }
            at += length;
        }
    }
    return true;
}

namespace {

// Zeroes what the tool leaves as it was in its memory: the blocks between
// file extents within the file area, and the rest of each file's last block.
bool zeroPadding(int readFd, int writeFd, std::string& why)
{
    struct stat st;
    if (fileout::retryInterrupted([&] { return fstat(readFd, &st); }) != 0) {
        why = "cannot read the image: " + errnoText(errno);
        return false;
    }
    const uint64_t imageBlocks = static_cast<uint64_t>(st.st_size) / kBlockSize;
    std::vector<IsoExtent> files, dirs;
    if (!listIsoExtents(readFd, imageBlocks, files, dirs)) {
        why = "cannot read the image's ISO 9660 directories";
        return false;
    }
    if (files.empty())
        return true;
    struct Span {
        uint64_t from, to; // bytes
    };
    std::vector<Span> used;
    for (const IsoExtent& e : files)
        used.push_back({e.start * kBlockSize, e.start * kBlockSize + e.bytes});
    for (const IsoExtent& e : dirs)
        used.push_back({e.start * kBlockSize, (e.start + (e.bytes + kBlockSize - 1) / kBlockSize) * kBlockSize});
    std::sort(used.begin(), used.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    uint64_t firstFile = UINT64_MAX, endOfFiles = 0;
    for (const IsoExtent& e : files) {
        firstFile = std::min(firstFile, e.start * kBlockSize);
        endOfFiles = std::max(endOfFiles, (e.start + (e.bytes + kBlockSize - 1) / kBlockSize) * kBlockSize);
    }
    endOfFiles = std::min<uint64_t>(endOfFiles, imageBlocks * kBlockSize);
    static const std::vector<char> zeros(1 << 20, 0);
    uint64_t at = firstFile;
    auto zeroTo = [&](uint64_t to) {
        while (at < to) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), to - at));
            if (fileout::retryInterrupted([&] { return pwrite(writeFd, zeros.data(), n, static_cast<off_t>(at)); })
                != static_cast<ssize_t>(n)) {
                why = "cannot write the image: " + errnoText(errno ? errno : EIO);
                return false;
            }
            at += n;
        }
        return true;
    };
    for (const Span& s : used) {
        if (s.to <= at)
            continue;
        if (s.from > at && !zeroTo(std::min(s.from, endOfFiles)))
            return false;
        at = std::max(at, s.to);
    }
    return zeroTo(endOfFiles);
}

} // namespace

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? stripTrailingSlashes(tmp) : std::string("/tmp");
}

bool PrivateFolder::make(const std::string& in, const char* prefix, std::string& why)
{
    const std::string folder = stripTrailingSlashes(in);
    // What runs killed outright left there (no live job holds it locked).
    fileout::removeStaleEntries(folder, std::string(prefix) + "-");
    std::string name = folder + "/" + prefix + "-XXXXXX";
    lock_ = fileout::makeOwnFolder(name);
    if (lock_ < 0) {
        why = "cannot make a work folder in " + in + ": " + errnoText(errno);
        return false;
    }
    path_ = name;
    pending_ = fileout::rememberPending(path_, true);
    return true;
}

PrivateFolder::~PrivateFolder()
{
    if (path_.empty())
        return;
    rmdir(path_.c_str());
    fileout::forgetPending(pending_);
    close(lock_);
}

bool checkFolderReadable(const std::string& videoTs, std::string& why, std::vector<std::string>* dvdFiles,
                         std::vector<std::string>* others)
{
    DIR* dir = opendir(videoTs.c_str());
    if (!dir) {
        why = "cannot read the folder " + videoTs + ": " + errnoText(errno);
        return false;
    }
    std::vector<std::string> dvd, rest;
    errno = 0;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            (isDvdFileName(name) ? dvd : rest).push_back(name);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        why = "cannot list " + videoTs + ": " + errnoText(error);
        return false;
    }
    std::sort(dvd.begin(), dvd.end());
    std::sort(rest.begin(), rest.end());
    // Only the DVD's own files go into the image: they are checked; what
    // else the folder holds is left out, whatever it is.
    for (const std::string& name : dvd) {
        const std::string path = videoTs + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            why = "cannot read " + path + ": " + errnoText(errno);
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            why = path + " is a symbolic link, which the image tool leaves out";
            return false;
        }
        if (S_ISDIR(st.st_mode))
            continue; // named by the DVD check ("is a folder, not a file")
        if (!S_ISREG(st.st_mode)) {
            why = path + " is not a regular file";
            return false;
        }
        const int fd = fileout::retryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
        char byte;
        const bool readable = fd >= 0
            && (st.st_size == 0 || fileout::retryInterrupted([&] { return pread(fd, &byte, 1, 0); }) == 1);
        const int readError = errno;
        if (fd >= 0)
            close(fd);
        if (!readable) {
            why = "cannot read " + path + ": " + errnoText(readError);
            return false;
        }
    }
    if (dvdFiles)
        *dvdFiles = dvd;
    if (others)
        *others = rest;
    return true;
}

bool folderHasRoom(const std::string& folder, uint64_t bytes, std::string& why)
{
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0)
        return true; // the write itself tells
    const uint64_t available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (available >= bytes)
        return true;
    why = "the folder " + folder + " has " + megabytes(available, false) + " free, the image needs " + megabytes(bytes)
        + " (" + megabytes(bytes - available) + " more)";
    return false;
}

// Why PARENT/VIDEO_TS is not there, as the user can act on it: the folder
// given was VIDEO_TS itself, or its VIDEO_TS has lower-case letters.
std::string missingVideoTs(const std::string& videoTs)
{
    const std::string parent = fileout::folderOfPath(videoTs);
    const auto slash = parent.rfind('/');
    const std::string parentName = slash == std::string::npos ? parent : parent.substr(slash + 1);
    struct stat st;
    const auto upper = [](std::string t) {
        for (char& c : t)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    if (upper(parentName) == kVideoTsName && stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "give the folder that holds VIDEO_TS: " + fileout::folderOfPath(parent) + ", not " + parent;
    if (DIR* dir = opendir(parent.c_str())) {
        std::string found;
        while (dirent* e = readdir(dir))
            if (upper(e->d_name) == kVideoTsName)
                found = e->d_name;
        closedir(dir);
        if (!found.empty())
            return "the folder " + videoTs + " does not exist: " + parent + " holds " + found
                + ", but DVD-Video needs upper-case names (rename it VIDEO_TS)";
    }
    return "the folder " + videoTs + " does not exist";
}

bool planDvdVideoImage(const std::string& videoTsIn, ImagePlan& plan, std::string& why)
{
    const std::string videoTs = stripTrailingSlashes(videoTsIn);
    struct stat st;
    if (videoTs.empty() || stat(videoTs.c_str(), &st) != 0) {
        why = missingVideoTs(videoTs.empty() ? videoTsIn : videoTs);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = videoTsIn + " is not a folder";
        return false;
    }
    const auto slash = videoTs.rfind('/');
    const std::string base = slash == std::string::npos ? videoTs : videoTs.substr(slash + 1);
    if (base != kVideoTsName) {
        why = videoTsIn + " is not a VIDEO_TS folder";
        return false;
    }
    plan = ImagePlan{};
    plan.videoTs = videoTs;
    plan.parent = fileout::folderOfPath(videoTs);
    if (!checkFolderReadable(videoTs, why, &plan.dvdFiles, &plan.leftOutInside))
        return false;
    const std::string audioTs = plan.parent + "/" + kAudioTsName;
    if (lstat(audioTs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!checkTree(audioTs, why))
            return false;
        plan.hasAudioTs = true;
    }
    if (DIR* dir = opendir(plan.parent.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != kVideoTsName && !(plan.hasAudioTs && name == kAudioTsName))
                plan.leftOut.push_back(name);
        }
        closedir(dir);
        std::sort(plan.leftOut.begin(), plan.leftOut.end());
    }
    if (!checkDvdVideoFolder(videoTs, why)) {
        why = "the folder is no complete DVD-Video: " + why;
        return false;
    }
    for (const std::string& name : plan.dvdFiles) {
        struct stat fileStat;
        if (lstat((plan.videoTs + "/" + name).c_str(), &fileStat) == 0 && S_ISREG(fileStat.st_mode))
            plan.files.emplace_back(plan.videoTs + "/" + name, static_cast<long long>(fileStat.st_size));
    }
    if (plan.hasAudioTs)
        recordFiles(audioTs, plan.files);

    StagingFolder stage;
    if (!stage.make(plan, why))
        return false;
    std::string output, pending;
    ToolMessages toolMessages;
    uint64_t blocks = 0;
    bool sized = false;
    auto onLine = [&](const std::string& line) {
        noteToolMessage(line, toolMessages);
        if (line.compare(0, sizeof kSizeLine - 1, kSizeLine) == 0) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(line.c_str() + sizeof kSizeLine - 1, &end, 10);
            if (end && *end == '\0') {
                blocks = n;
                sized = true;
            }
        }
    };
    const ChildResult child = runChild(toolArguments(stage.path(), "SIZE", true),
                                       [&](const char* data, size_t size) { splitLines(pending, data, size, onLine); },
                                       {});
    if (!pending.empty())
        onLine(pending);
    if (!child.started) {
        why = child.error;
        return false;
    }
    if (child.exitStatus != 0 || !sized) {
        why = unstaged(toolFailure(child, toolMessages.last.empty() && !sized ? "no size given" : toolMessages.text()),
                       stage.path(), plan.parent);
        return false;
    }
    plan.blocks = blocks;
    return true;
}

std::string changedFile(const ImagePlan& plan)
{
    for (const auto& [path, size] : plan.files) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return path + " was removed while the image was written";
        if (!S_ISREG(st.st_mode))
            return path + " was replaced while the image was written";
        if (static_cast<long long>(st.st_size) != size)
            return path + " changed while the image was written: it was " + std::to_string(size) + " bytes and is now "
                + std::to_string(static_cast<long long>(st.st_size));
    }
    return {};
}

bool buildDvdVideoImage(const ImagePlan& plan, const ImageRequest& request, fileout::AtomicOutput& out,
                        JobReport& report, std::string& why)
{
    if (!plan.leftOut.empty() || !plan.leftOutInside.empty()) {
        std::string names;
        for (const std::string& n : plan.leftOut)
            names += (names.empty() ? "" : ", ") + n;
        for (const std::string& n : plan.leftOutInside)
            names += (names.empty() ? "" : ", ") + std::string(kVideoTsName) + "/" + n;
        report.log(plan.leftOutInside.empty()
                       ? "Left out of the image (only VIDEO_TS and AUDIO_TS go on the disc): " + names
                       : "Left out of the image (only VIDEO_TS and AUDIO_TS go on the disc, and of VIDEO_TS only "
                         "the DVD's own files): "
                           + names);
    }
    StagingFolder stage;
    if (!stage.make(plan, why))
        return false;
    report.progress(request.writing.code, request.writing.lo);

    const int fd = out.fd();
    std::string pending;
    ToolMessages toolMessages;
    double done = 0;
    bool failedMidway = false;
    off_t startedTo = 0;
    auto onLine = [&](const std::string& line) {
        if (auto fraction = parseProgressLine(line)) {
            done = *fraction;
            report.progress(request.writing.code, request.writing.at(done));
            return;
        }
        noteToolMessage(line, toolMessages);
        if (line.compare(0, sizeof kFollowWarning - 1, kFollowWarning) != 0)
            report.log(unstaged(line, stage.path(), plan.parent));
    };
    const ChildResult child = runChild(
        toolArguments(stage.path(), request.label, false),
        [&](const char* data, size_t size) { splitLines(pending, data, size, onLine); },
        [&] {
            // Writeback of what the tool wrote since the last look starts
            // while it still writes, so that the final fsync finds little
            // left to do.
            struct stat now;
            if (fstat(fd, &now) == 0 && now.st_size > startedTo) {
                sync_file_range(fd, startedTo, now.st_size - startedTo, SYNC_FILE_RANGE_WRITE);
                startedTo = now.st_size;
            }
            if (request.failMidway && done >= 0.5)
                failedMidway = true;
            return report.cancelled() || failedMidway;
        },
        fd, toolEnvironment());
    if (!pending.empty())
        onLine(pending);

    if (!child.started) {
        why = child.error;
        return false;
    }
    if (failedMidway) {
        why = "simulated failure midway through the image";
        return false;
    }
    if (child.stopped) {
        why = "cancelled";
        return false;
    }
    if (child.exitStatus != 0) {
        // A file that changed under the tool is the cause, named as the
        // user knows it.
        const std::string changed = changedFile(plan);
        why = changed.empty() ? unstaged(toolFailure(child, toolMessages.text()), stage.path(), plan.parent) : changed;
        return false;
    }
    if (request.failMidway) {
        why = "simulated failure midway through the image";
        return false;
    }
    if (request.failNoMemory)
        throw std::bad_alloc();
    report.progress(request.writing.code, request.writing.hi);

    report.progress(request.checking.code, request.checking.lo);
    const std::string& image = out.temporaryPath();
    const int readFd = fileout::retryInterrupted(
        [&] { return open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
    if (readFd < 0) {
        why = "cannot read the image " + image + ": " + errnoText(errno);
        return false;
    }
    struct stat st;
    const bool sized = fileout::retryInterrupted([&] { return fstat(readFd, &st); }) == 0;
    if (!sized) {
        why = "cannot read the image " + image + ": " + errnoText(errno);
        close(readFd);
        return false;
    }
    const uint64_t blocks = sized ? static_cast<uint64_t>(st.st_size) / kBlockSize : 0;
    bool ok = zeroPadding(readFd, fd, why);
    close(readFd);
    if (!ok)
        return false;
    const std::string changed = changedFile(plan);
    if (!changed.empty()) {
        why = changed;
        return false;
    }
    if (blocks != plan.blocks) {
        why = "the folder changed while its image was written (" + std::to_string(blocks) + " blocks instead of "
            + std::to_string(plan.blocks) + ")";
        return false;
    }
    std::string checkWhy;
    bool unreadable = false;
    if (!checkDvdVideo(image, plan.videoTs, checkWhy, unreadable)) {
        why = unreadable ? checkWhy : "the written image is no valid DVD-Video: " + checkWhy;
        return false;
    }
    if (report.cancelled()) {
        why = "cancelled";
        return false;
    }
    return true;
}

bool writeDvdVideoImage(const ImageRequest& request, JobReport& report, std::string& why, uint64_t* blocks)
{
    if (request.imagePath.empty()) {
        why = "no image path was given";
        return false;
    }
    ImagePlan plan;
    if (!planDvdVideoImage(request.videoTs, plan, why))
        return false;
    // The image's folder outside what goes into it.
    const std::string target = resolved(fileout::folderOfPath(request.imagePath));
    for (const std::string& source :
         {resolved(plan.videoTs), plan.hasAudioTs ? resolved(plan.parent + "/" + kAudioTsName) : ""}) {
        if (!target.empty() && !source.empty()
            && (target == source || target.compare(0, source.size() + 1, source + "/") == 0)) {
            why = "the image " + request.imagePath + " would be inside " + source + ", which goes into it";
            return false;
        }
    }
    // What runs killed while writing this image left beside it.
    fileout::removeStaleTemporaries(request.imagePath);
    fileout::AtomicOutput out;
    if (!out.open(request.imagePath, fileout::AtomicOutput::RegularOnly)) {
        why = "cannot write the image " + request.imagePath + ": " + out.error();
        return false;
    }
    if (!out.notice().empty())
        report.log(out.notice());
    if (!folderHasRoom(fileout::folderOfPath(request.imagePath), plan.blocks * kBlockSize, why))
        return false;
    if (!buildDvdVideoImage(plan, request, out, report, why))
        return false;
    if (request.failAtFinalise) {
        why = "simulated failure while finishing the image";
        return false;
    }
    if (!out.commit()) {
        why = out.error();
        return false;
    }
    if (blocks)
        *blocks = plan.blocks;
    report.progress(request.checking.code, request.checking.hi);
    return true;
}

} // namespace hwe
