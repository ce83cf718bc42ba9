// Complete-or-nothing file output (atomic_output.h).
#include "atomic_output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// State 1 reserves the slot while its path is copied, and the handler acts only on state 2, so it
// does not read a half-written path.
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    bool folder = false;       // removed once empty, after the files
    char path[PATH_MAX];
};
PendingSlot pending[kSlots];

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
    // "-" has no special meaning here: it is an ordinary file name.
    if (path == "-" )
        return -1;
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        // At most nine digits are taken, so the number stays within an int: 999999999 fits.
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
    // stat follows links, so a link and its target count as the same file. If either cannot be
    // examined, the answer is false.
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

AtomicOutput::~AtomicOutput()
{
    discard();
}

// Returns false so that callers can return its result directly. An err of 0 leaves the system's
// error text out.
bool AtomicOutput::fail(const std::string& what, int err)
{
    failed_ = true;
    error_ = what + (err ? std::string(": ") + std::strerror(err) : std::string());
    return false;
}

// Starts by discarding any unfinished output, so one object can be used for several files in turn.
bool AtomicOutput::open(const std::string& path, Policy policy)
{
    discard();
    path_ = path;
    error_.clear();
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
        // Duplicating to 3 or above gives this object its own descriptor, so closing it later
        // leaves the process's standard stream open.
        fd_ = standard >= 0 ? fcntl(standard, F_DUPFD_CLOEXEC, 3)
                            : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return fail("cannot open " + path, errno);
        buffer_.reserve(kBufferSize);
        return true;
    }
    if (exists && S_ISDIR(st.st_mode))
        return fail(path + " is a folder", 0);

    // An existing regular file gives its permissions to the new one.
    if (exists && S_ISREG(st.st_mode)) {
        hasMode_ = true;
        mode_ = st.st_mode & 07777;
    }
    // The temporary name is the file's own with ".XXXXXX.part" after it,
    // its own name shortened where that would pass the longest name a
    // folder entry may have (a name that fits is never refused for it).
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // With a NAME_MAX of 255 the file's own name keeps at most 243 bytes. Only the name is cut,
    // never the folder part.
    const size_t suffix = 12; // ".XXXXXX.part"
    const size_t longest = NAME_MAX > suffix ? NAME_MAX - suffix : 0;
    const std::string base =
        path.size() - nameStart > longest ? path.substr(0, nameStart + longest) : path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = base + "." + randomTag() + ".part";
        // O_EXCL makes the creation fail if the name is taken, links included; only that case
        // tries another tag.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = candidate;
            slot_ = claimSlot(temp_);
            // The mode given at creation is narrowed by the umask, so the old file's permissions
            // have to be set explicitly.
            if (hasMode_)
                (void)fchmod(fd_, mode_);
            buffer_.reserve(kBufferSize);
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create a file in " + folderOfPath(path), errno);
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
    // The data is synced before the rename, so that after a crash the final name does not stand
    // for content that never reached the disk.
    if (ok && !direct_ && sync_ && fsync(fd_) != 0)
        ok = fail("cannot write " + path_, errno);
    const int fd = fd_;
    // Cleared before the close, so discard does not close the same number again.
    fd_ = -1;
    if (::close(fd) != 0 && ok && !direct_)
        ok = fail("cannot write " + path_, errno);
    if (!ok || direct_) {
        discard();
        return ok;
    }
    // Both names are in one folder, so the rename replaces the target in a single step; until then
    // the old file is untouched.
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        fail("cannot replace " + path_, errno);
        discard();
        return false;
    }
    releaseSlot(slot_);
    slot_ = -1;
    temp_.clear();
    // The new name is durable once its folder is.
    const int dir = sync_ ? ::open(folderOfPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir >= 0) {
        (void)fsync(dir);
        ::close(dir);
    }
    // Syncing the folder is best effort: the file already has its name, so a failure there is not
    // reported.
    return true;
}

// Can be called repeatedly and in any state. It leaves error_ and failed_ alone, so the reason for
// a failure outlives the cleanup.
void AtomicOutput::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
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

int rememberPending(const std::string& path, bool folder)
{
    return claimSlot(path, folder);
}

void forgetPending(int handle)
{
    releaseSlot(handle);
}

// Files go first because rmdir removes only empty folders. It takes no lock and allocates nothing,
// as it runs inside a signal handler.
void removePendingForSignal()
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
