/*
 * Spawns a program with its output tied to a pipe, passes what it writes to a callback until the
 * pipe ends, then reaps it and reports its exit status or signal. The argument and environment
 * texts are built first, since the spawn call takes bare pointers into them. The calling thread
 * does all the reading and waiting, so the callbacks run on it and hold up the loop while they
 * work.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hwe {

namespace {

// The parent's environment with the locale forced to C, so that the tool's
// numbers and messages read the same everywhere.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LC_", 3) == 0 || std::strncmp(*e, "LANG=", 5) == 0
            || std::strncmp(*e, "LANGUAGE=", 9) == 0)
            continue;
        const char* eq = std::strchr(*e, '=');
        // The length counts the "=", so only whole names match: for "PATH=/bin" it is 5, and an
        // extra "PATHEXT=x" leaves PATH in place. An entry without "=" gets 0 and is kept.
        const size_t nameLength = eq ? static_cast<size_t>(eq - *e) + 1 : 0;
        if (std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
                return nameLength && x.compare(0, nameLength, *e, nameLength) == 0;
            }))
            continue;
        env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers borrow from texts, which must outlive them and stay unchanged. The closing null
// ends the array for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (auto& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

ChildResult runChild(const std::vector<std::string>& argvIn, const std::function<void(const char*, size_t)>& onChunk,
                     const std::function<bool()>& stop, int stdoutFd, const std::vector<std::string>& extraEnvironment)
{
    ChildResult result;
    if (argvIn.empty()) {
        result.error = "no program";
        return result;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    std::vector<std::string> argv = argvIn;
    std::vector<std::string> env = childEnvironment(extraEnvironment);
    auto argvP = pointers(argv);
    auto envP = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so these two are set back to their default action.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask lets SIGTERM reach the child even if the calling thread blocks it.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argvP[0], &actions, &attr, argvP.data(), envP.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the parent held this write end, read would never return 0 and the loop would not end.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        result.error = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    char buffer[16384];
    bool open = true;
    int pollsSinceStop = 0;
    while (open) {
        if (!result.stopped && stop && stop()) {
            result.stopped = true;
            kill(pid, SIGTERM);
        }
        // A child that ignores the request for five seconds is killed.
        if (result.stopped && ++pollsSinceStop == 50)
            kill(pid, SIGKILL);
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // poll also wakes on a hang-up, and read then returns 0 once the pipe is drained.
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            onChunk(buffer, static_cast<size_t>(n));
        else if (n == 0)
            open = false;
        else if (errno != EINTR && errno != EAGAIN) {
            result.readError = std::strerror(errno);
            open = false;
        }
    }
    // Closed before the wait: after a read error, a child still writing gets SIGPIPE instead of
    // blocking on a full pipe.
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace hwe
