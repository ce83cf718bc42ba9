// An outside program run as a child process from an argument array (never
// through a shell), its standard output and error read as one stream.
#ifndef HWE_CHILD_PROCESS_H
#define HWE_CHILD_PROCESS_H

#include <functional>
#include <string>
#include <vector>

namespace hwe {

struct ChildResult {
    bool started = false;  // false: the program could not be run (see error)
    bool stopped = false;  // ended by stop() returning true
    int exitStatus = -1;   // the exit status, or -1 when ended by a signal
    int signal = 0;        // the ending signal, if any
    std::string error;     // why it did not start
    std::string readError; // why reading its output failed, if it did
};

// Runs argv[0] (looked up in PATH) with argv, in the C locale. onChunk gets
// the output as it comes; stop is asked about every 100 ms and ends the
// child with SIGTERM when it returns true. With stdoutFd, the child's
// standard output is that descriptor and only its standard error is read.
// extraEnvironment ("NAME=value") is added to, or replaces in, the
// environment.
ChildResult runChild(const std::vector<std::string>& argv, const std::function<void(const char*, size_t)>& onChunk,
                     const std::function<bool()>& stop, int stdoutFd = -1,
                     const std::vector<std::string>& extraEnvironment = {});

} // namespace hwe

#endif
