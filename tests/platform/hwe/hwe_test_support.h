// Shared by the engine's tests: a recorder of the engine's events, and
// VIDEO_TS folders made with ffmpeg and dvdauthor.
#ifndef TESTS_HWE_TEST_SUPPORT_H
#define TESTS_HWE_TEST_SUPPORT_H

#include "vso_hwe.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hwetest {

struct Event {
    int code;
    intptr_t value;   // progress or other value; 0 for log events
    std::string text; // log events
    std::thread::id thread;
};

// Register callback() with this as context.
class EventRecorder {
public:
    static void callback(HweHandle handle, int code, intptr_t value, void* context);

    std::vector<Event> events() const;
    // Waits until an event with code has arrived count times; false on timeout.
    bool waitFor(int code, int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits for the end of a job (event 9) and returns the events up to it.
    std::vector<Event> waitForJob(std::chrono::milliseconds timeout = std::chrono::seconds(120));
    void clear();
    // Waits until no event came for quiet.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(400));

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

std::vector<int> codes(const std::vector<Event>& events);
// Progress values of code, in order.
std::vector<intptr_t> progressOf(const std::vector<Event>& events, int code);
// Log texts, in order.
std::vector<std::string> logsOf(const std::vector<Event>& events);
// The texts of the last log event before the finish event.
std::string lastLog(const std::vector<Event>& events);

// A scratch folder removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A DVD-Video folder PARENT/VIDEO_TS made once per test program (cached):
// small (about 1 MB) or with about 24 MB of video (enough for the image
// tool's progress lines). Returns the VIDEO_TS folder.
std::string smallVideoTs();
std::string mediumVideoTs();
// Two title sets, the first with a menu (VTS_01_0.VOB).
std::string menuVideoTs();
// A fresh copy of a VIDEO_TS folder under parent; returns the new VIDEO_TS.
std::string copyVideoTs(const std::string& videoTs, const std::string& parent);

// Runs a command line through the shell (test code, own paths only);
// returns its exit status and output.
int run(const std::string& command, std::string* output = nullptr, bool mergeErrors = true);
std::string quoted(const std::string& path);
std::string readFile(const std::string& path);
// Names of the files in a folder, sorted.
std::vector<std::string> listFolder(const std::string& folder);
bool exists(const std::string& path);

} // namespace hwetest

#endif
