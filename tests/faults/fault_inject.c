/* A preloaded library that makes one chosen call of a program fail.
 *
 *   FAULT_CALL   write, pwrite, fsync, fdatasync, rename, close, open,
 *                openat, mkdir, mkdtemp, fstat or read
 *   FAULT_AT     which call of it fails (1 the first); unset: none fails
 *   FAULT_ERRNO  the errno it fails with (a number)
 *   FAULT_REPORT a file: "fired NAME N" is written there when the fault is
 *                made, and "NAME COUNT" lines (every call counted) at exit
 *   FAULT_KILL   when set, the chosen call does not fail: the process is
 *                killed with SIGKILL instead (as kill -9 at that moment)
 *
 * Calls on a descriptor are counted and failed only when it is a file or
 * a folder (not the standard descriptors 0, 1, 2, so that the program can
 * still say what went wrong; not a pipe or an eventfd, whose writes wake
 * up threads and do not fail so; not a memory file (memfd), which no disk
 * holds). A failed close
 * closes the descriptor all the same (as the kernel does). The variables
 * are removed from the environment at load, so child processes run
 * without faults. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* Every wrapper below must be seen by the loader, whatever the build's
 * default visibility. */
#pragma GCC visibility push(default)

enum {
    C_WRITE,
    C_PWRITE,
    C_FSYNC,
    C_FDATASYNC,
    C_RENAME,
    C_CLOSE,
    C_OPEN,
    C_OPENAT,
    C_MKDIR,
    C_MKDTEMP,
    C_FSTAT,
    C_READ,
    C_COUNT
};
static const char* const names[C_COUNT] = {"write", "pwrite", "fsync", "fdatasync", "rename", "close",
                                           "open",  "openat", "mkdir", "mkdtemp",   "fstat",  "read"};

static atomic_long counts[C_COUNT];
static int chosen = -1;
static long failAt = 0;
static int failErrno = EIO;
static char report[4096];
static int killInstead = 0;

static void say(const char* text)
{
    if (!report[0])
        return;
    /* Raw system calls: nothing here passes through the wrappers below. */
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    syscall(SYS_write, fd, text, strlen(text));
    syscall(SYS_close, fd);
}

__attribute__((constructor)) static void setUp(void)
{
    const char* call = getenv("FAULT_CALL");
    const char* at = getenv("FAULT_AT");
    const char* err = getenv("FAULT_ERRNO");
    const char* rep = getenv("FAULT_REPORT");
    if (rep && strlen(rep) < sizeof report)
        strcpy(report, rep);
    for (int i = 0; call && i < C_COUNT; ++i) {
        if (strcmp(call, names[i]) == 0)
            chosen = i;
    }
    failAt = at ? atol(at) : 0;
    failErrno = err ? atoi(err) : EIO;
    killInstead = getenv("FAULT_KILL") != NULL;
    unsetenv("LD_PRELOAD");
    unsetenv("FAULT_CALL");
    unsetenv("FAULT_AT");
    unsetenv("FAULT_ERRNO");
    unsetenv("FAULT_REPORT");
    unsetenv("FAULT_KILL");
}

__attribute__((destructor)) static void tearDown(void)
{
    char line[64];
    for (int i = 0; i < C_COUNT; ++i) {
        snprintf(line, sizeof line, "%s %ld\n", names[i], atomic_load(&counts[i]));
        say(line);
    }
}

/* Whether fd is a memory file: one without a name, which /proc gives as
 * "/memfd:NAME (deleted)". */
static int isMemoryFile(int fd, const struct stat* st)
{
    if (!S_ISREG(st->st_mode) || st->st_nlink != 0)
        return 0;
    char link[64], target[16];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target);
    return n >= 7 && memcmp(target, "/memfd:", 7) == 0;
}

/* Whether fd is a file or a folder, other than 0, 1, 2 and memory files. */
static int isFile(int fd)
{
    struct stat st;
    if (fd <= 2 || syscall(SYS_fstat, fd, &st) != 0)
        return 0;
    return (S_ISREG(st.st_mode) && !isMemoryFile(fd, &st)) || S_ISDIR(st.st_mode);
}

/* Counts a call; true when it is the one to fail. */
static int fault(int which)
{
    const long n = atomic_fetch_add(&counts[which], 1) + 1;
    if (which != chosen || n != failAt)
        return 0;
    char line[64];
    snprintf(line, sizeof line, "fired %s %ld\n", names[which], n);
    say(line);
    if (killInstead)
        syscall(SYS_kill, (long)getpid(), SIGKILL);
    return 1;
}

#define REAL(type, name, args) \
    static type(*real_##name) args; \
    if (!real_##name) \
        real_##name = (type(*) args)dlsym(RTLD_NEXT, #name);

ssize_t write(int fd, const void* buf, size_t n)
{
    REAL(ssize_t, write, (int, const void*, size_t));
    if (isFile(fd) && fault(C_WRITE)) {
        errno = failErrno;
        return -1;
    }
    return real_write(fd, buf, n);
}

ssize_t read(int fd, void* buf, size_t n)
{
    REAL(ssize_t, read, (int, void*, size_t));
    if (isFile(fd) && fault(C_READ)) {
        errno = failErrno;
        return -1;
    }
    return real_read(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
    REAL(ssize_t, pwrite, (int, const void*, size_t, off_t));
    if (isFile(fd) && fault(C_PWRITE)) {
        errno = failErrno;
        return -1;
    }
    return real_pwrite(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at)
{
    REAL(ssize_t, pwrite64, (int, const void*, size_t, off_t));
    if (isFile(fd) && fault(C_PWRITE)) {
        errno = failErrno;
        return -1;
    }
    return real_pwrite64(fd, buf, n, at);
}

int fsync(int fd)
{
    REAL(int, fsync, (int));
    if (isFile(fd) && fault(C_FSYNC)) {
        errno = failErrno;
        return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(int, fdatasync, (int));
    if (isFile(fd) && fault(C_FDATASYNC)) {
        errno = failErrno;
        return -1;
    }
    return real_fdatasync(fd);
}

int close(int fd)
{
    REAL(int, close, (int));
    if (isFile(fd) && fault(C_CLOSE)) {
        real_close(fd);
        errno = failErrno;
        return -1;
    }
    return real_close(fd);
}

int rename(const char* from, const char* to)
{
    REAL(int, rename, (const char*, const char*));
    if (fault(C_RENAME)) {
        errno = failErrno;
        return -1;
    }
    return real_rename(from, to);
}

int renameat(int a, const char* from, int b, const char* to)
{
    REAL(int, renameat, (int, const char*, int, const char*));
    if (fault(C_RENAME)) {
        errno = failErrno;
        return -1;
    }
    return real_renameat(a, from, b, to);
}

int renameat2(int a, const char* from, int b, const char* to, unsigned flags)
{
    REAL(int, renameat2, (int, const char*, int, const char*, unsigned));
    if (fault(C_RENAME)) {
        errno = failErrno;
        return -1;
    }
    return real_renameat2(a, from, b, to, flags);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...)
{
    REAL(int, open, (const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (fault(C_OPEN)) {
        errno = failErrno;
        return -1;
    }
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    REAL(int, open64, (const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (fault(C_OPEN)) {
        errno = failErrno;
        return -1;
    }
    return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    REAL(int, openat, (int, const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (fault(C_OPENAT)) {
        errno = failErrno;
        return -1;
    }
    return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    REAL(int, openat64, (int, const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (fault(C_OPENAT)) {
        errno = failErrno;
        return -1;
    }
    return real_openat64(dir, path, flags, mode);
}

int mkdir(const char* path, mode_t mode)
{
    REAL(int, mkdir, (const char*, mode_t));
    if (fault(C_MKDIR)) {
        errno = failErrno;
        return -1;
    }
    return real_mkdir(path, mode);
}

char* mkdtemp(char* pattern)
{
    REAL(char*, mkdtemp, (char*));
    if (fault(C_MKDTEMP)) {
        errno = failErrno;
        return NULL;
    }
    return real_mkdtemp(pattern);
}

int fstat(int fd, struct stat* st)
{
    REAL(int, fstat, (int, struct stat*));
    if (isFile(fd) && fault(C_FSTAT)) {
        errno = failErrno;
        return -1;
    }
    return real_fstat(fd, st);
}

int fstat64(int fd, struct stat64* st)
{
    REAL(int, fstat64, (int, struct stat64*));
    if (isFile(fd) && fault(C_FSTAT)) {
        errno = failErrno;
        return -1;
    }
    return real_fstat64(fd, st);
}
#pragma GCC visibility pop
