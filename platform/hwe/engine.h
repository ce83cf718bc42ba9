// One engine handle: its event thread, its settings and its one job.
#ifndef HWE_ENGINE_H
#define HWE_ENGINE_H

#include "vso_hwe.h"
#include "writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace hwe {

// How long a writer takes to report the disc it holds once selected.
constexpr int kDiscProbeMs = 250;
// How often the machine's drives are looked at for changes.
constexpr int kDrivePollMs = 2000;

class Engine {
public:
    Engine();
    ~Engine(); // stops the job and the thread; no event after it
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool start();
    HweHandle handle() { return this; }
    bool onEventThread() const;

    void setCallback(HweEventCallback callback, void* context);
    // Queues an event; delayMs puts it off (later events may pass it).
    void post(int code, intptr_t value, int delayMs = 0);
    void postLog(const std::string& text);
    // The disc event of writer sr if it is this engine's selected writer.
    void postDiscEventIfSelected(int sr, int code);

    // Settings.
    int selectWriter(int index);
    std::shared_ptr<Writer> selectedWriter();
    int selectedSr();
    void setIsoPath(const std::string& path);
    void setWriteSpeed(int kbps);
    void setStrict(bool strict);
    void setDontAutoEject(bool dontEject);

    // Jobs. False when a job runs already (a log event says so).
    bool startWriting(const std::string& videoTs, const std::string& label);
    bool startBlank(bool quick, bool eject);

private:
    struct Event {
        int code;
        intptr_t value;
        bool hasText;
        std::string text;
        std::chrono::steady_clock::time_point due;
    };
    class Report;

    void run();
    void pollDrives();
    bool startJob(std::function<void(Report&)> body);
    void runWriteJob(Report& report, const std::string& videoTs, const std::string& label);
    void runBlankJob(Report& report, bool quick, bool eject);
    // A job that ended by an exception: its last log and the finish event.
    void endFailedJob(Report& report, std::exception_ptr error);

    // Event queue and thread.
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<Event> queue_;
    bool stopping_ = false;
    HweEventCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::thread thread_;
    std::thread::id threadId_;

    // Settings.
    std::mutex settingsMutex_;
    int selectedSr_ = -1;
    bool imageTarget_ = false;
    std::string isoPath_;
    int writeSpeed_ = 0;
    bool strict_ = false;
    bool dontAutoEject_ = false;

    // The job.
    std::mutex jobMutex_;
    std::thread job_;
    std::atomic<bool> jobRunning_{false};
    std::atomic<bool> cancel_{false};

    // What the drive poll saw last: sr -> disc present.
    std::map<int, bool> seenDrives_;
    bool polledOnce_ = false;
};

// HWE_JOB_* for the jobs started from now on.
void setJobOptions(int options);
// The disc state the last burn or blank job left (HWE_DISC_*).
int lastJobDiscState();
// The speed the last burn wrote at in kB/s (0: not known).
int lastJobWriteSpeed();

// Live engines, for the simulation's events and for handle checks.
Engine* findEngine(HweHandle handle);
void registerEngine(Engine* engine);
void unregisterEngine(Engine* engine);
void forEachEngine(const std::function<void(Engine&)>& f);

} // namespace hwe

#endif
