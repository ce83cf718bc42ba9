// Complete-or-nothing file output (atomic_output.h).
#include "atomic_output.h"

#include "eintr.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The process's list of signal-time clean-ups (utility.h), bound weakly:
// null where no loaded library defines it.
extern "C" {
__attribute__((weak)) int UtilityAddPendingFilesCleanup(void (*cleanup)(void));
__attribute__((weak)) void UtilityRemovePendingFilesCleanup(void (*cleanup)(void));
__attribute__((weak)) void UtilityRemovePendingFiles(void);
}

namespace fileout {

namespace {

// An AtomicOutput gathers writes in a buffer and sends them to a temporary file beside the target,
// which commit renames over the target; a stream is written directly instead. The order is open,
// write, commit, and any failure latches until the next open. Each temporary file is also entered
// in a process-wide slot table, because a signal that ends the process runs no destructors. The
// handler walks that table to remove what is unfinished.
constexpr std::size_t kBufferSize = 1 << 16;

// Temporary files being written, for removal from a signal handler: fixed
// slots, each owned by one AtomicOutput between open and commit/discard.
constexpr int kSlots = 64;
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    bool folder = false;       // removed once empty, after the files
    char path[PATH_MAX];
};
PendingSlot pending[kSlots];
// Whether this copy's clean-up is on the process's one list (below).
volatile bool registeredCleanup = false;

// The compare-exchange lets one thread win a free slot without a lock. A path that does not fit
// also gets -1, which releaseSlot ignores.
int claimSlot(const std::string& path, bool folder = false)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (pending[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
            pending[i].folder = folder;
            pending[i].state.store(2);
            return i;
        }
    }
    return -1; // more than kSlots at once: written all the same, not covered on a signal
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        pending[slot].state.store(0);
}

std::string randomTag()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread needs no lock; the process id is mixed into its seed.
    thread_local std::mt19937_64 engine{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
    std::string tag(6, 'x');
    for (char& c : tag)
        c = alphabet[engine() % (sizeof alphabet - 1)];
    return tag;
}

// The standard descriptor a path names (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1), or -1.
int standardDescriptorOf(const std::string& path)
{
    if (path == "-")
        return -1;
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n && path.size() - n <= 9) {
            int fd = 0;
            for (std::size_t i = n; i < path.size(); ++i) {
                if (path[i] < '0' || path[i] > '9')
                    return -1;
                fd = fd * 10 + (path[i] - '0');
            }
            return fd;
        }
    }
    return -1;
}

bool isStreamMode(mode_t mode)
{
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

} // namespace

// The descriptor names are tested first because they may be links, and lstat does not follow
// links. Any other link, even one to a device, is not a stream.
bool isStreamPath(const std::string& path)
{
    if (standardDescriptorOf(path) >= 0)
        return true;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && isStreamMode(st.st_mode);
}

std::string folderOfPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

AtomicOutput::~AtomicOutput()
{
    discard();
}

bool AtomicOutput::fail(const std::string& what, int err)
{
    failed_ = true;
    errno_ = err;
    error_ = what + (err ? std::string(": ") + std::strerror(err) : std::string());
    return false;
}

bool AtomicOutput::open(const std::string& path, Policy policy)
{
    discard();
    path_ = path;
    error_.clear();
    errno_ = 0;
    failed_ = false;
    direct_ = false;
    hasMode_ = false;
    if (path.empty())
        return fail("no output path was given", 0);

    // A link at the path is replaced like a file, whatever it points to;
    // only /dev/stdout and its kin (links to a descriptor) are streams.
    const int standard = standardDescriptorOf(path);
    struct stat st {};
    const bool exists = standard < 0 && lstat(path.c_str(), &st) == 0;
    if (standard >= 0 || (exists && isStreamMode(st.st_mode))) {
        if (policy == RegularOnly)
            return fail(path + " is a device or a pipe, not a file that can be read back", 0);
        direct_ = true;
        fd_ = standard >= 0 ? fcntl(standard, F_DUPFD_CLOEXEC, 3)
                            : retryInterrupted([&] { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
        if (fd_ < 0)
            return fail("cannot open " + path, errno);
        buffer_.reserve(kBufferSize);
        return true;
    }
    if (exists && S_ISDIR(st.st_mode))
        return fail(path + " is a folder", 0);

    // An existing regular file gives its permissions, and where this
    // process may, its owner and group to the new one. Its other names
    // (hard links) keep the old content: said in notice().
    notice_.clear();
    if (exists && S_ISREG(st.st_mode)) {
        hasMode_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        if (st.st_nlink > 1)
            notice_ = path + " has " + std::to_string(st.st_nlink - 1)
                + " other name(s) (hard links): the new file replaces this name only, the others keep the old content";
    }
    // The temporary name is the file's own with ".XXXXXX.part" after it,
    // its own name shortened where that would pass the longest name a
    // folder entry may have (a name that fits is never refused for it).
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t suffix = 12; // ".XXXXXX.part"
    const size_t longest = NAME_MAX > suffix ? NAME_MAX - suffix : 0;
    const std::string base = path.size() - nameStart > longest ? path.substr(0, nameStart + longest) : path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = base + "." + randomTag() + ".part";
        const int fd = retryInterrupted(
            [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
        if (fd < 0) {
            if (errno != EEXIST)
                return fail("cannot create a file in " + folderOfPath(path), errno);
            continue;
        }
        // Locked while it is written, so that a later run tells it from
        // the leftover of a killed one (removeStaleTemporaries); one that
        // such a run removed before the lock was taken is made again.
        const int locked = lockAsOwn(fd, candidate);
        if (locked < 0) {
            const int err = errno;
            ::unlink(candidate.c_str()); // made exclusively a moment ago
            ::close(fd);
            return fail("cannot create a file in " + folderOfPath(path), err);
        }
        if (locked == 0) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        temp_ = candidate;
        slot_ = claimSlot(temp_);
        if (hasMode_) {
            struct stat made {};
            if (fstat(fd_, &made) == 0 && (made.st_uid != owner_ || made.st_gid != group_)) {
                // Only a privileged process may give a file away; any
                // process may give it a group it belongs to.
                if (fchown(fd_, owner_, group_) != 0)
                    (void)fchown(fd_, static_cast<uid_t>(-1), group_);
            }
            (void)retryInterrupted([&] { return fchmod(fd_, mode_); });
        }
        buffer_.reserve(kBufferSize);
        return true;
    }
    return fail("cannot create a file in " + folderOfPath(path), EEXIST);
}

bool AtomicOutput::writeAll(const char* data, std::size_t size)
{
    // A write may take only part of the data, so the loop goes on from where it stopped.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write " + path_, errno);
        }
        if (n == 0)
            return fail("cannot write " + path_, EIO);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The buffer is emptied even on failure; the latched error then keeps commit from renaming an
// incomplete file.
bool AtomicOutput::flushBuffer()
{
    const bool ok = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool AtomicOutput::write(const void* data, std::size_t size)
{
    if (fd_ < 0 || failed_)
        return failed_ ? false : fail("cannot write " + path_ + ": not open", 0);
    const char* bytes = static_cast<const char*>(data);
    // With 60000 bytes waiting, 10000 more would pass 65536, so the 60000 go out first and the
    // 10000 are buffered. Flushing before a large direct write keeps the bytes in order.
    if (buffer_.size() + size > kBufferSize) {
        if (!flushBuffer())
            return false;
        if (size >= kBufferSize)
            return writeAll(bytes, size); // a large write goes out as it is
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool AtomicOutput::commit()
{
    if (fd_ < 0)
        return failed_ ? false : fail("cannot write " + path_ + ": not open", 0);
    bool ok = !failed_ && flushBuffer();
    if (ok && !direct_ && sync_ && retryInterrupted([&] { return fsync(fd_); }) != 0)
        ok = fail("cannot write " + path_, errno);
    // The lock stays on a second descriptor until the file has its name, so
    // that no other run takes it for a leftover in between.
    const int lock = ok && !direct_ ? fcntl(fd_, F_DUPFD_CLOEXEC, 3) : -1;
    const int fd = fd_;
    fd_ = -1;
    // Never retried: after an interrupted close the descriptor is gone.
    if (::close(fd) != 0 && errno != EINTR && ok && !direct_)
        ok = fail("cannot write " + path_, errno);
    if (!ok || direct_) {
        if (lock >= 0)
            ::close(lock);
        discard();
        return ok;
    }
    if (retryInterrupted([&] { return publish(); }) != 0) {
        fail((replace_ ? "cannot replace " : "cannot create ") + path_, errno);
        if (lock >= 0)
            ::close(lock);
        discard();
        return false;
    }
    if (lock >= 0)
        ::close(lock);
    releaseSlot(slot_);
    slot_ = -1;
    temp_.clear();
    // The new name is durable once its folder is.
    const int dir = sync_
        ? retryInterrupted([&] { return ::open(folderOfPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); })
        : -1;
    if (dir >= 0) {
        (void)retryInterrupted([&] { return fsync(dir); });
        ::close(dir);
    }
    return true;
}

int AtomicOutput::publish()
{
    if (replace_)
        return std::rename(temp_.c_str(), path_.c_str());
    // The name only when it is free: a rename that never replaces, or where
    // the file system has none, a second name given and the first removed.
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(temp_.c_str(), path_.c_str()) != 0)
        return -1;
    ::unlink(temp_.c_str());
    return 0;
}

void AtomicOutput::discard()
{
    // Removed while still locked, then closed.
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    releaseSlot(slot_);
    slot_ = -1;
    buffer_.clear();
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error,
                    AtomicOutput::Policy policy)
{
    // The first step to fail skips the rest, and the destructor removes any temporary file. On
    // success *error is not touched.
    AtomicOutput out;
    const bool ok = out.open(path, policy) && out.write(data, size) && out.commit();
    if (!ok && error)
        *error = out.error();
    return ok;
}

int lockAsOwn(int fd, const std::string& path)
{
    if (retryInterrupted([&] { return flock(fd, LOCK_EX); }) != 0)
        return 1; // a file system without locks: written unlocked
    struct stat own {
    }, atPath{};
    if (retryInterrupted([&] { return fstat(fd, &own); }) != 0)
        return -1;
    if (lstat(path.c_str(), &atPath) != 0)
        return errno == ENOENT ? 0 : -1;
    return own.st_dev == atPath.st_dev && own.st_ino == atPath.st_ino ? 1 : 0;
}

int makeOwnFolder(std::string& pattern)
{
    const std::string templ = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        char* made = nullptr;
        do {
            made = mkdtemp(name.data());
        } while (!made && errno == EINTR);
        if (!made)
            return -1;
        const int fd = retryInterrupted([&] { return ::open(made, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0 && errno == ENOENT)
            continue; // removed as a leftover before the lock was taken
        if (fd < 0) {
            const int err = errno;
            ::rmdir(made);
            errno = err;
            return -1;
        }
        const int locked = lockAsOwn(fd, made);
        if (locked > 0) {
            pattern = made;
            return fd;
        }
        const int err = errno;
        if (locked < 0) {
            ::rmdir(made);
            ::close(fd);
            errno = err;
            return -1;
        }
        ::close(fd); // removed as a leftover before the lock was taken
    }
    errno = EEXIST;
    return -1;
}

namespace {

// Removes the folder `name` in `parent` with what it holds (no link is
// followed; at most `depth` levels). False when something stays.
bool removeTreeAt(int parent, const char* name, int depth)
{
    if (depth <= 0)
        return false;
    const int fd = retryInterrupted(
        [&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = removeTreeAt(fd, e->d_name, depth - 1) && ok;
        else if (unlinkat(fd, e->d_name, 0) != 0)
            ok = false;
    }
    closedir(dir);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// Whether `name` in `folder` is left by a writer that is gone: its lock can
// be taken. The lock is kept in *held while the entry is removed.
bool takeIfStale(int folder, const char* name, int* held)
{
    const int fd = retryInterrupted(
        [&] { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    struct stat st {
    }, atName{};
    const bool kind = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (!kind || retryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0
        || fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) != 0 || atName.st_ino != st.st_ino
        || atName.st_dev != st.st_dev || st.st_uid != geteuid()) {
        ::close(fd);
        return false;
    }
    *held = fd;
    return true;
}

bool isTag(const char* at)
{
    for (int i = 0; i < 6; ++i) {
        const char c = at[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int removeStaleMatching(const std::string& folder, bool (*matches)(const char*, const std::string&),
                        const std::string& key)
{
    const int fd = retryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (matches(e->d_name, key))
            names.emplace_back(e->d_name);
    }
    int removed = 0;
    for (const std::string& name : names) {
        int held = -1;
        if (!takeIfStale(fd, name.c_str(), &held))
            continue;
        struct stat st {};
        if (fstat(held, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (removeTreeAt(fd, name.c_str(), 8))
                ++removed;
        } else if (unlinkat(fd, name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(held);
    }
    closedir(dir);
    return removed;
}

bool matchesTemporaryOf(const char* name, const std::string& base)
{
    const std::size_t n = std::strlen(name);
    return n == base.size() + 12 && std::memcmp(name, base.data(), base.size()) == 0 && name[base.size()] == '.'
        && isTag(name + base.size() + 1) && std::strcmp(name + base.size() + 7, ".part") == 0;
}

bool matchesPrefix(const char* name, const std::string& prefix)
{
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0 && std::strlen(name) > prefix.size();
}

} // namespace

int removeStaleTemporaries(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t longest = NAME_MAX - 12;
    std::string base = path.substr(nameStart);
    if (base.empty())
        return 0;
    if (base.size() > longest)
        base.resize(longest);
    return removeStaleMatching(folderOfPath(path), matchesTemporaryOf, base);
}

int removeStaleEntries(const std::string& folder, const std::string& prefix)
{
    if (prefix.empty())
        return 0;
    return removeStaleMatching(folder, matchesPrefix, prefix);
}

namespace {

// This copy's list: the files first, then the folders, once empty.
void removeOwnPendingForSignal()
{
    for (auto& slot : pending) {
        if (slot.state.load() == 2 && !slot.folder)
            ::unlink(slot.path);
    }
    for (auto& slot : pending) {
        if (slot.state.load() == 2 && slot.folder)
            ::rmdir(slot.path);
    }
}

// Each shared library and program that links these helpers has its own copy
// of them, and of the list above. Each copy adds its clean-up to the
// process's one list in the logging library when the code is loaded (and
// takes it off when it is unloaded), so that any one clean-up call reaches
// every copy's files. The logging library is referred to weakly: a library
// that does not link it (an engine) still finds it when the process has
// loaded it, and keeps to its own list when not.
struct SignalCleanupRegistration {
    SignalCleanupRegistration()
    {
        if (UtilityAddPendingFilesCleanup)
            registeredCleanup = UtilityAddPendingFilesCleanup(&removeOwnPendingForSignal) == 0;
    }
    ~SignalCleanupRegistration()
    {
        if (registeredCleanup && UtilityRemovePendingFilesCleanup)
            UtilityRemovePendingFilesCleanup(&removeOwnPendingForSignal);
        registeredCleanup = false;
    }
};
SignalCleanupRegistration signalCleanupRegistration;

} // namespace

int rememberPending(const std::string& path, bool folder)
{
    return claimSlot(path, folder);
}

void forgetPending(int handle)
{
    releaseSlot(handle);
}

void removePendingForSignal()
{
    // Every list of the process when the logging library is there (this
    // one's included), else this copy's own.
    if (UtilityRemovePendingFiles && registeredCleanup)
        UtilityRemovePendingFiles();
    else
        removeOwnPendingForSignal();
}

namespace {
void (*volatile g_alsoOnSignal)() = nullptr;

// The exit status follows the shell convention, 130 for SIGINT. _exit skips exit handlers and
// static destructors, which must not run from a signal handler.
extern "C" void exitOnSignal(int signo)
{
    if (void (*also)() = g_alsoOnSignal)
        also();
    removePendingForSignal();
    _exit(128 + signo);
}
} // namespace

void removePendingOnSignal(void (*also)())
{
    // Stored before the handlers are installed, so the first signal they catch already finds it.
    g_alsoOnSignal = also;
    struct sigaction action {};
    action.sa_handler = exitOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace fileout
