/* A preloaded library that interrupts an export's move-in at one chosen
 * move: the N-th rename from or into the export's folder itself (the old
 * files moved aside, the new ones moved in; not the writes inside the
 * staging folder).
 *
 *   MOVE_FAULT_DIR   the export's folder, as the command is given it
 *   MOVE_FAULT_AT    which move (1 the first)
 *   MOVE_FAULT_MODE  "fail" (the move fails with EIO), "kill" (SIGKILL
 *                    before the move), "kill-after" (SIGKILL right after it)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#pragma GCC visibility push(default)

static atomic_long moves;

/* Whether the folder part of `path` is `dir`. */
static int inFolder(const char* path, const char* dir)
{
    const char* slash = strrchr(path, '/');
    const size_t n = strlen(dir);
    return slash && (size_t)(slash - path) == n && strncmp(path, dir, n) == 0;
}

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* dir = getenv("MOVE_FAULT_DIR");
    const char* at = getenv("MOVE_FAULT_AT");
    const char* mode = getenv("MOVE_FAULT_MODE");
    if (!dir || !at || !mode || !(inFolder(from, dir) || inFolder(to, dir)))
        return real(from, to);
    if (atomic_fetch_add(&moves, 1) + 1 != atol(at))
        return real(from, to);
    if (strcmp(mode, "fail") == 0) {
        errno = EIO;
        return -1;
    }
    if (strcmp(mode, "kill") == 0)
        kill(getpid(), SIGKILL);
    const int result = real(from, to);
    kill(getpid(), SIGKILL);
    return result;
}
