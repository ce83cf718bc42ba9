/*
 * Gives the engine's tests their event recorder, scratch folders, shell access and DVD folders to
 * write. The engine calls the recorder from its own thread; the recorder stores each event under a
 * mutex and wakes the waiting test, which then works on copies of the list. DVD folders are built
 * with ffmpeg and dvdauthor on first request, kept in one scratch folder for the life of the
 * program and handed out by path, so a test that alters one must copy it first. Paths that go into
 * a command line pass through the quoting helper.
 */
#include "hwe_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hwetest {

// Static so that it fits the engine's callback type; the context pointer brings back the recorder,
// which must outlive the registration. Log events carry a text pointer in value: the text is
// copied and value set to 0, so a stored event never refers to the engine's memory.
void EventRecorder::callback(HweHandle, int code, intptr_t value, void* context)
{
    auto* self = static_cast<EventRecorder*>(context);
    Event e{code, value, {}, std::this_thread::get_id()};
    if (code == HWE_EVENT_LOG) {
        e.text = value ? reinterpret_cast<const char*>(value) : "";
        e.value = 0;
    }
    {
        std::lock_guard<std::mutex> lock(self->m_);
        self->events_.push_back(std::move(e));
        self->last_ = std::chrono::steady_clock::now();
    }
    self->cv_.notify_all();
}

std::vector<Event> EventRecorder::events() const
{
    std::lock_guard<std::mutex> lock(m_);
    return events_;
}

// The predicate recounts the whole list on each wake-up, so events that came before the call count
// as well. Call clear() first when only new ones matter.
bool EventRecorder::waitFor(int code, int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
        return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.code == code; }) >= count;
    });
}

// A timeout is not reported as such: the list then simply lacks the finish event, so callers check
// the last event's code. Events after the first finish are left out.
std::vector<Event> EventRecorder::waitForJob(std::chrono::milliseconds timeout)
{
    waitFor(HWE_EVENT_FINISHED, 1, timeout);
    std::lock_guard<std::mutex> lock(m_);
    std::vector<Event> out;
    for (const Event& e : events_) {
        out.push_back(e);
        if (e.code == HWE_EVENT_FINISHED)
            break;
    }
    return out;
}

void EventRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
}

// Polls four times per quiet period, every 100 ms for the default 400 ms. The lock is taken after
// the sleep and released at the end of each round, so the engine's thread can record meanwhile.
// clear() leaves last_ alone, so the quiet time still counts from the last event received.
void EventRecorder::settle(std::chrono::milliseconds quiet)
{
    for (;;) {
        std::this_thread::sleep_for(quiet / 4);
        std::lock_guard<std::mutex> lock(m_);
        if (std::chrono::steady_clock::now() - last_ >= quiet)
            return;
    }
}

std::vector<int> codes(const std::vector<Event>& events)
{
    std::vector<int> out;
    for (const Event& e : events)
        out.push_back(e.code);
    return out;
}

std::vector<intptr_t> progressOf(const std::vector<Event>& events, int code)
{
    std::vector<intptr_t> out;
    for (const Event& e : events)
        if (e.code == code)
            out.push_back(e.value);
    return out;
}

std::vector<std::string> logsOf(const std::vector<Event>& events)
{
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.code == HWE_EVENT_LOG)
            out.push_back(e.text);
    return out;
}

// This text is the job's outcome, since the engine logs "Done: ..." or "Failed: ..." last before
// it finishes. Empty when nothing was logged.
std::string lastLog(const std::vector<Event>& events)
{
    std::string last;
    for (const Event& e : events) {
        if (e.code == HWE_EVENT_FINISHED)
            break;
        if (e.code == HWE_EVENT_LOG)
            last = e.text;
    }
    return last;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/hwe-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir()
{
    // Rights are restored first, because rm cannot empty a folder its owner may not write to.
    run("chmod -R u+rwx " + quoted(path_) + " 2>/dev/null; rm -rf " + quoted(path_));
}

// Wraps a path in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& path)
{
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Returns -1 when the shell could not be started or did not exit normally, else its exit status.
// output is left unchanged if the shell did not start.
int run(const std::string& command, std::string* output, bool mergeErrors)
{
    // The braces make the redirection cover every command of a chain, not just the last.
    const std::string line = mergeErrors ? "{ " + command + "; } 2>&1" : command;
    FILE* p = popen(line.c_str(), "r");
    if (!p)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Builds PARENT/VIDEO_TS from seconds of PAL DVD video (looped to reach
// bytes when given).
std::string buildVideoTs(const std::string& parent, long long bytes)
{
    // The first dvdauthor call writes the title set, the second (-T) the video manager files. A
    // positive byte count loops the clip without encoding it again until the file reaches that
    // size.
    const std::string q = quoted(parent);
    std::string cmd = "mkdir -p " + q + " && cd " + q
        + " && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25"
          " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -target pal-dvd clip.mpg";
    if (bytes > 0)
        cmd += " && ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i clip.mpg -c copy -f dvd -fs "
            + std::to_string(bytes) + " long.mpg && mv long.mpg clip.mpg";
    cmd += " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t clip.mpg"
           " && VIDEO_FORMAT=PAL dvdauthor -o dvd -T && rm clip.mpg";
    std::string out;
    if (run(cmd, &out) != 0)
        throw std::runtime_error("cannot make a VIDEO_TS folder: " + out);
    return parent + "/dvd/VIDEO_TS";
}

// PARENT/dvd/VIDEO_TS with a menu in title set 1 and a second title set,
// from two seconds of video each.
std::string buildMenuVideoTs(const std::string& parent)
{
    const std::string q = quoted(parent);
    // The XML goes through printf as a quoted argument, so neither the shell nor the format string
    // changes it.
    const std::string xml = "<dvdauthor dest=\"dvd\"><vmgm/>"
                            "<titleset><menus><pgc><vob file=\"clip.mpg\"/></pgc></menus>"
                            "<titles><pgc><vob file=\"clip.mpg\"/></pgc></titles></titleset>"
                            "<titleset><titles><pgc><vob file=\"clip.mpg\"/></pgc></titles></titleset>"
                            "</dvdauthor>";
    const std::string cmd = "mkdir -p " + q + " && cd " + q
        + " && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25"
          " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -target pal-dvd clip.mpg"
          " && printf '%s' "
        + quoted(xml)
        + " > dvd.xml"
          " && VIDEO_FORMAT=PAL dvdauthor -x dvd.xml && rm clip.mpg dvd.xml";
    std::string out;
    if (run(cmd, &out) != 0)
        throw std::runtime_error("cannot make a VIDEO_TS folder with menus: " + out);
    return parent + "/dvd/VIDEO_TS";
}

// The cached folders. An empty string means not built yet; dir removes them all when the program
// ends.
struct Fixtures {
    TempDir dir;
    std::string small;
    std::string medium;
    std::string menus;
};

Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

// Held during a whole build, so a second caller waits and then finds the folder ready. A build
// that throws leaves its string empty, and the next call tries again.
std::mutex fixtureMutex;

} // namespace

std::string smallVideoTs()
{
    std::lock_guard<std::mutex> lock(fixtureMutex);
    auto& f = fixtures();
    if (f.small.empty())
        f.small = buildVideoTs(f.dir / "small", 0);
    return f.small;
}

std::string mediumVideoTs()
{
    std::lock_guard<std::mutex> lock(fixtureMutex);
    auto& f = fixtures();
    // 24 << 20 is 25165824 bytes, the size limit given to ffmpeg.
    if (f.medium.empty())
        f.medium = buildVideoTs(f.dir / "medium", 24LL << 20);
    return f.medium;
}

std::string menuVideoTs()
{
    std::lock_guard<std::mutex> lock(fixtureMutex);
    auto& f = fixtures();
    if (f.menus.empty())
        f.menus = buildMenuVideoTs(f.dir / "menus");
    return f.menus;
}

// The source path must end in VIDEO_TS, because cp keeps that name under parent and the returned
// path relies on it.
std::string copyVideoTs(const std::string& videoTs, const std::string& parent)
{
    run("mkdir -p " + quoted(parent) + " && cp -r " + quoted(videoTs) + " " + quoted(parent + "/"));
    return parent + "/VIDEO_TS";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hidden files and subfolders are listed too; a folder that cannot be opened gives an empty list.
// Sorting is by byte value, so upper case comes before lower case.
std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// lstat does not follow links, so a dangling link counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace hwetest

// Under ThreadSanitizer: libburn is not instrumented and hands its work
// between its threads through plain status words, so its own accesses are
// left out (interceptors called from it are ignored).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libburn.so.4\n";
}
