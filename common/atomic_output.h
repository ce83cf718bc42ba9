// The one way every writer of the project puts a file at a path: the bytes
// go to a temporary file created exclusively beside the target, every write,
// the final flush, fsync and close are checked, and only then is the file
// renamed over the path. On any failure the temporary file is removed and
// the path keeps what it held. A file that is replaced gives the new one
// its mode and, where the process may, its owner and group. Interrupted
// calls (EINTR) are retried, close excepted. A device, a FIFO or a socket at the path (or
// /dev/stdout and its kin) is written to as it is, never replaced; a link
// at the path is replaced itself, never written through, whatever it
// points to.
#ifndef COMMON_ATOMIC_OUTPUT_H
#define COMMON_ATOMIC_OUTPUT_H

#include <cstddef>
#include <string>
#include <vector>

namespace fileout {

class AtomicOutput {
public:
    enum Policy {
        AllowStreams, // a device or pipe at the path is written to directly
        RegularOnly,  // a device or pipe at the path is refused (the output is read back)
    };

    AtomicOutput() = default;
    ~AtomicOutput(); // discards whatever was not committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Prepares the output for `path`. False, with error() naming the cause,
    // when the path is a folder, the folder cannot take a new file, or the
    // policy refuses what is at the path. Nothing at the path changes.
    bool open(const std::string& path, Policy policy = AllowStreams);

    // The descriptor the bytes go to (the temporary file, or the stream at
    // the path); a child process may be handed it. -1 when not open.
    int fd() const { return fd_; }
    bool direct() const { return direct_; }
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temp_; }

    // Buffered writes; false (and error()) at the first failure, after which
    // every further call fails too.
    bool write(const void* data, std::size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }

    // Flushes, fsyncs and closes the file, then renames it over the path.
    // False, with error(), when any step fails; the temporary file is then
    // gone and the path holds what it held before.
    bool commit();

    // Removes the temporary file (a stream at the path is only closed).
    void discard();

    // Whether commit fsyncs the file and its folder (the default). A writer
    // that puts many files into a folder of its own and syncs them all at
    // once (syncfs) before it publishes them may leave it off.
    void setSyncOnCommit(bool sync) { sync_ = sync; }

    // Whether commit replaces a file that is at the path by then (the
    // default). Without, commit fails with errorNumber() EEXIST when the
    // path is taken, and the file there stays.
    void setReplace(bool replace) { replace_ = replace; }

    // The cause of the last failure, as a sentence naming the path.
    const std::string& error() const { return error_; }
    // Its errno, 0 when there was none.
    int errorNumber() const { return errno_; }
    // After open: what the caller should tell the user about the file it
    // replaces (it has other names that keep the old content), or empty.
    const std::string& notice() const { return notice_; }

private:
    bool flushBuffer();
    int publish();
    bool writeAll(const char* data, std::size_t size);
    bool fail(const std::string& what, int err);

    std::string path_;
    std::string temp_;
    std::string error_;
    std::string notice_;
    std::vector<char> buffer_;
    int fd_ = -1;
    int slot_ = -1;
    bool direct_ = false;
    bool failed_ = false;
    bool hasMode_ = false;
    bool sync_ = true;
    bool replace_ = true;
    int errno_ = 0;
    unsigned mode_ = 0;
    unsigned owner_ = 0, group_ = 0;
};

// Writes `size` bytes as the whole file at `path` (see AtomicOutput).
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error,
                    AtomicOutput::Policy policy = AtomicOutput::AllowStreams);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folderOfPath(const std::string& path);

// True when both paths name one existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// True when `path` itself (not a link's target) is a device, a FIFO or a
// socket, or names a standard descriptor (/dev/stdout, /dev/fd/N, ...): a
// stream that is written to as it is.
bool isStreamPath(const std::string& path);

// Temporary files and folders carry a lock while they are written: an
// flock on the file (or the folder) that the writer holds until the entry
// is renamed or removed. A run killed outright (kill -9) leaves the entry
// unlocked, and a later run removes it:
//
// lockAsOwn takes the lock on `fd`, just created at `path`, and checks that
// the path still names it (a cleaning run may have removed it before the
// lock was taken: the caller then makes another). 1 when it does, or when
// the file system has no locks; 0 when it does not; -1 (errno) when that
// cannot be told.
int lockAsOwn(int fd, const std::string& path);
// Makes a new folder from `pattern` (its name ending in "XXXXXX", as for
// mkdtemp, replaced in place) and locks it as its writer's own. Returns the
// descriptor that holds the lock (the caller closes it once the folder is
// removed or renamed), or -1 with errno set.
int makeOwnFolder(std::string& pattern);
// Removes the temporary files that writers killed while writing `path`
// left beside it (`path` + ".XXXXXX.part", as AtomicOutput names them) and
// no live writer holds. Returns how many were removed.
int removeStaleTemporaries(const std::string& path);
// Removes the entries of `folder` whose names start with `prefix` (files,
// and folders with what they hold) that belong to this user and no live
// writer holds locked. Returns how many were removed.
int removeStaleEntries(const std::string& folder, const std::string& prefix);

// Removes every temporary file still being written by this process, and the
// other temporary paths remembered below: those of this copy of the helpers
// and, where the logging library is loaded, of every other copy in the
// process (each shared library and program has one, and each puts its
// clean-up on the logging library's one list when it is loaded). Only
// async-signal-safe calls: for a signal handler that exits right after.
void removePendingForSignal();

// Adds a temporary path of the caller's to what removePendingForSignal
// removes (a folder, with `folder`, once the files are gone: it must be
// empty by then). Returns a handle for forgetPending, or -1 when every slot
// is taken. The caller still removes the path itself on the normal way out.
int rememberPending(const std::string& path, bool folder);
void forgetPending(int handle);

// Installs handlers for SIGINT and SIGTERM that remove the pending
// temporary files and exit with 128 + the signal number at once. For
// programs with no cancellation of their own; a program that cancels its
// job on the first signal calls removePendingForSignal from its own handler.
// `also` (async-signal-safe) runs first: a clean-up of a library that does
// not put its own on the logging library's list.
void removePendingOnSignal(void (*also)() = nullptr);

} // namespace fileout

#endif
