/*
 * Runs burn, image and blank jobs for a host and tells it what happens through one callback. Each
 * engine has an event thread, which delivers queued events and looks at the drives when no event
 * is due, and at most one job thread at a time. A start call goes through startJob to runWriteJob
 * or runBlankJob, which reads the settings, works through a Report and queues a last log and then
 * the finish event. Settings, queue and job have a mutex each; the queue's may be taken while one
 * of the others is held, not the other way round.
 */
#include "engine.h"

#include "hwe_sim.h"
#include "image_job.h"

#include "atomic_output.h"

#include <algorithm>
#include <exception>
#include <new>
#include <set>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace hwe {

namespace {

std::mutex registryMutex;
// The pointers do not own their engines: an engine has to be taken out before it is deleted, or
// findEngine would still hand it out.
std::set<Engine*> liveEngines;

// The disc state of the last burn or blank job, for Hwe_GetLastDiscState.
std::atomic<int> lastDiscState{HWE_DISC_UNTOUCHED};
// HWE_JOB_* for the jobs started from now on.
std::atomic<int> jobOptions{0};
// The speed the last burn wrote at, kB/s (0: not known).
std::atomic<int> lastWriteSpeed{0};

// Shares of the burn job's event-7 scale: building the image, checking it,
// writing the disc.
constexpr ProgressRange kBurnImageWriting{HWE_EVENT_BURN_PROGRESS, 0, HWE_STAGE_IMAGE_END};
// Starts at the value where the image writing ends, as the disc writing starts where the check
// ends, so the reported value does not fall back between stages.
constexpr ProgressRange kBurnImageChecking{HWE_EVENT_BURN_PROGRESS, HWE_STAGE_IMAGE_END, HWE_STAGE_CHECK_END};
constexpr ProgressRange kBurnDiscWriting{HWE_EVENT_BURN_PROGRESS, HWE_STAGE_CHECK_END, HWE_PROGRESS_MAX};

// A job's hold on its writer, let go also when the job ends by an
// exception.
class WriterHold {
public:
    // To be made only once beginJob() has returned true, since its end calls endJob(). It keeps a
    // plain pointer, so the job's shared_ptr to the writer must outlive it.
    explicit WriterHold(Writer& writer) : writer_(&writer) {}
    ~WriterHold() { release(); }
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;
    // Clearing the pointer makes a second call do nothing, so a job that lets go early does not
    // end the writer's job again in the destructor.
    void release()
    {
        if (writer_)
            writer_->endJob();
        writer_ = nullptr;
    }

private:
    Writer* writer_;
};

// What a job left on the disc in writer, in words for its last message.
// blankBefore: the disc was blank when the job began.
std::string discWords(int state, const std::string& writer, bool blankBefore)
{
    const std::string disc = "the disc in " + writer;
    switch (state) {
    // The same state reads differently by what was there before: a job that failed before writing
    // leaves a blank disc "still blank" and another one "as it was".
    case HWE_DISC_UNTOUCHED:
        return disc + (blankBefore ? " is still blank" : " is as it was");
    case HWE_DISC_PARTLY_WRITTEN:
        return disc + " is partly written and cannot be used (a write-once disc)";
    case HWE_DISC_NEEDS_BLANKING:
        return disc + " is partly written; blank it before writing it again";
    case HWE_DISC_WRITTEN:
        return disc + " is written but was not read back";
    case HWE_DISC_VERIFIED:
        return disc + " is written and was read back: it matches the image";
    case HWE_DISC_DIFFERS:
        return disc + " is written but does not match the image";
    case HWE_DISC_BLANKED:
        return disc + " is blank";
    case HWE_DISC_PARTLY_BLANKED:
        return disc + " is partly blanked; blank it again";
    default:
        return disc + " is in a state not known";
    }
}

// Gives the reason why a burn cannot start on a disc of this status; an empty string means that it
// can. rewritable counts for an appendable disc only.
std::string statusProblem(int status, const std::string& writer, bool rewritable)
{
    switch (status) {
    case HWE_MEDIA_BLANK:
        return {};
    case HWE_MEDIA_APPENDABLE:
        // Only a rewritable disc can be blanked.
        return rewritable ? "the disc in " + writer + " is not blank; blank it first"
                          : "the disc in " + writer + " is not blank and cannot be blanked; insert a blank disc";
    case HWE_MEDIA_NOT_READY:
        return "there is no disc in " + writer;
    case HWE_MEDIA_UNUSABLE_2:
        return "the disc in " + writer + " is closed";
    case HWE_MEDIA_UNUSABLE_4:
        return writer + " is in use by another job";
    default:
        return "the disc in " + writer + " cannot be used";
    }
}

// A burn: the size known first and checked against the disc and the work
// folder, then the image built in a file of this job's own in the work
// folder (in a folder of its own, both removed at the end, whatever
// happens), then the disc written.
bool burnImage(JobReport& report, Writer& writer, const ImagePlan& plan, const std::string& videoTs,
               const std::string& label, int speed, FailPoint fail, std::string& why)
{
    // Checked before anything is made in the work folder: a plan of 2,400,000 blocks against
    // 2,295,104 free ends here with nothing to remove. An exact fit passes.
    const uint32_t free = writer.freeBlocks();
    if (plan.blocks > free) {
        why = "the image (" + std::to_string(plan.blocks) + " blocks) does not fit the disc in " + writer.name() + " ("
            + std::to_string(free) + " free blocks)";
        return false;
    }
    // An empty folder name may come without an error code; cleared first, errno cannot add the
    // words of some older failure to the message.
    errno = 0;
    const std::string folder = writer.workFolder();
    if (folder.empty()) {
        // Copied at once, as writer.name() and the string building may change errno.
        const int err = errno;
        why = "there is no work folder for the image of " + writer.name()
            + (err ? std::string(": ") + std::strerror(err) : std::string());
        return false;
    }
    // The image goes into a folder of the job's own: a shared work folder
    // (the system's temporary one) may hold anything under a fixed name,
    // and nobody else may change the image between its check and the burn.
    PrivateFolder own; // removed after the image (declared first, so it goes last)
    if (!own.make(folder, "vso_hwe-burn", why))
        return false;
    fileout::AtomicOutput out;
    if (!out.open(own.path() + "/vso_hwe-burn.iso", fileout::AtomicOutput::RegularOnly)) {
        why = "cannot make the work image in " + folder + ": " + out.error();
        return false;
    }
    // A lack of room shows here, before the build, and not after much of the image has been
    // written.
    if (!folderHasRoom(folder, plan.blocks * 2048, why))
        return false;
    ImageRequest request;
    request.videoTs = videoTs;
    request.label = label;
    // The burn below reads this same path, so the build has to leave the finished image under it.
    request.imagePath = out.temporaryPath();
    request.writing = kBurnImageWriting;
    request.checking = kBurnImageChecking;
    if (!buildDvdVideoImage(plan, request, out, report, why))
        return false;
    // Brings the scale to the end of the checking share, which is where the disc's share begins,
    // whatever value the build reported last.
    report.progress(request.checking.code, request.checking.hi);
    // Set after the build, just before the burn, so it also replaces a speed that the host gave
    // the writer while the image was being built.
    writer.setWriteSpeed(speed);
    return writer.burn(out.temporaryPath(), plan.blocks, fail, report, kBurnDiscWriting, why);
}

} // namespace

// Picks a speed from a list that may be unsorted and hold zeros. note stays empty when the request
// is used as it is, so the caller logs only a choice made here.
int resolveWriteSpeed(int requested, const std::vector<int>& offered, std::string& note)
{
    note.clear();
    std::vector<int> speeds;
    for (int k : offered)
        if (k > 0)
            speeds.push_back(k);
    // With nothing to choose from, the request goes through unchanged, even the 0 that stands for
    // the fastest.
    if (speeds.empty())
        return requested;
    std::sort(speeds.begin(), speeds.end());
    const auto kb = [](int k) { return std::to_string(k) + " kB/s"; };
    if (requested <= 0 || requested >= 65535) {
        note = "Write speed Max: " + kb(speeds.back()) + ", the fastest the disc offers";
        return speeds.back();
    }
    if (std::find(speeds.begin(), speeds.end(), requested) != speeds.end())
        return requested;
    // Finds the first speed above the request. With 2770, 5540 and 11080 offered, a request of
    // 1385 gives the first element, so nothing slower exists and 2770 is used.
    auto above = std::upper_bound(speeds.begin(), speeds.end(), requested);
    if (above == speeds.begin()) {
        note = "Write speed " + kb(requested) + " is not offered by the disc; writing at " + kb(speeds.front())
            + ", the slowest it offers";
        return speeds.front();
    }
    // The step back is valid because above is past the first element, even when it is end(). With
    // the same list, 8310 gives 11080 and steps back to 5540; 20000 gives end() and steps back to
    // 11080.
    const int chosen = *(above - 1);
    note = "Write speed " + kb(requested) + " is not offered by the disc; writing at " + kb(chosen)
        + ", the nearest offered below it";
    return chosen;
}

// The job's side of the engine: progress and log lines become queued events, so the host hears
// them on the event thread and not on the job's.
class Engine::Report : public JobReport {
public:
    explicit Report(Engine& engine) : engine_(engine) {}
    void progress(int code, int value) override { engine_.post(code, value); }
    void log(const std::string& text) override { engine_.postLog(text); }
    // A job stops for two reasons: the engine is being destroyed, or its writer has gone. An image
    // job has no writer, so only the first applies to it.
    bool cancelled() const override { return engine_.cancel_ || (writer && writer->gone()); }
    std::shared_ptr<Writer> writer;

protected:
    // One value for the whole process: with several engines, the latest change by whichever job is
    // the one kept.
    void discChanged(int state) override { lastDiscState = state; }

private:
    Engine& engine_;
};

// The handle is only compared with the registered pointers and not followed, so null or an unknown
// handle gives nullptr.
Engine* findEngine(HweHandle handle)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = liveEngines.find(static_cast<Engine*>(handle));
    return it == liveEngines.end() ? nullptr : *it;
}

void registerEngine(Engine* engine)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    liveEngines.insert(engine);
}

void unregisterEngine(Engine* engine)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    liveEngines.erase(engine);
}

// f runs with the registry locked, so no engine can be unregistered, and then deleted by Hwe_Free,
// under it. For the same reason f must not call findEngine, registerEngine or unregisterEngine:
// the mutex is not recursive.
void forEachEngine(const std::function<void(Engine&)>& f)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    for (Engine* e : liveEngines)
        f(*e);
}

Engine::Engine() = default;

// The job is ended first, as it posts into the queue until its last step; only then is the event
// thread stopped. Events still waiting are dropped. This must not run on the event thread, which
// cannot join itself.
Engine::~Engine()
{
    cancel_ = true;
    // The job takes jobMutex_ for its last events: joined without it.
    std::thread job;
    {
        std::lock_guard<std::mutex> lock(jobMutex_);
        job = std::move(job_);
    }
    if (job.joinable())
        job.join();
    {
        // Set under the queue's mutex, so run() cannot test stopping_, miss the wake-up and then
        // sleep on.
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
        queue_.clear();
    }
    queueCv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool Engine::start()
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // Hwe_Init leaves the reason for a failed start in errno, so an error code of 0 is
        // replaced by EAGAIN.
        errno = e.code().value() ? e.code().value() : EAGAIN;
        return false;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

bool Engine::onEventThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

// Both values change under one lock and run() copies both under it, so a callback is not called
// with another one's context. A call already under way still uses the old context, which must live
// until it returns.
void Engine::setCallback(HweEventCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    callback_ = callback;
    context_ = context;
}

void Engine::post(int code, intptr_t value, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (stopping_)
            return;
        // The due time is fixed when the event is queued. With no delay it is due at once, behind
        // the due events already waiting.
        queue_.push_back(
            {code, value, false, {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)});
    }
    // Also wakes a thread that sleeps until a later event or poll, so that it works out its waking
    // time again with this event included.
    queueCv_.notify_all();
}

void Engine::postLog(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (stopping_)
            return;
        queue_.push_back({HWE_EVENT_LOG, 0, true, text, std::chrono::steady_clock::now()});
    }
    queueCv_.notify_all();
}

void Engine::postDiscEventIfSelected(int sr, int code)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    // post() locks the queue while the settings are locked, so code that holds the queue must not
    // ask for the settings. The test for sr >= 0 keeps -1, which means no selection, from
    // matching.
    if (selectedSr_ == sr && sr >= 0)
        post(code, 0);
}

// The event thread's loop. It holds the queue's mutex except while it calls the host or polls the
// drives, and looks at the queue afresh after each of these, as it may have changed meanwhile.
void Engine::run()
{
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(queueMutex_);
    auto nextPoll = clock::now();
    while (!stopping_) {
        const auto now = clock::now();
        // Takes the first due event in queue order, not the one due earliest. A disc event put off
        // by 250 ms does not hold up a log line queued 10 ms after it.
        auto due = std::find_if(queue_.begin(), queue_.end(), [&](const Event& e) { return e.due <= now; });
        if (due != queue_.end()) {
            // Moved into a local, which keeps the text alive for the callback. The pointer the
            // host gets is valid only until its callback returns.
            Event e = std::move(*due);
            queue_.erase(due);
            HweEventCallback cb = callback_;
            void* context = context_;
            // Unlocked for the call, so the callback may itself use functions that post events or
            // set the callback.
            lock.unlock();
            // A host's slot that throws (or runs out of memory) must not end
            // the engine's thread: that event is lost, the next ones come.
            try {
                if (cb)
                    cb(this, e.code, e.hasText ? reinterpret_cast<intptr_t>(e.text.c_str()) : e.value, context);
            } catch (...) {
            }
            lock.lock();
            continue;
        }
        // Reached only when no event is due. The next poll is counted from the end of this one, so
        // a slow look at the drives is not followed at once by another.
        if (now >= nextPoll) {
            lock.unlock();
            try {
                pollDrives();
            } catch (...) {
                // Out of memory: the next poll tries again.
            }
            lock.lock();
            nextPoll = clock::now() + std::chrono::milliseconds(kDrivePollMs);
            continue;
        }
        // Sleeps until the poll or the earliest event, whichever comes first. A wake-up without
        // cause does no harm, as the loop checks everything again.
        auto wake = nextPoll;
        for (const Event& e : queue_)
            wake = std::min(wake, e.due);
        queueCv_.wait_until(lock, wake);
    }
}

// Compares the drives with the last poll. The first poll only takes the starting state and posts
// nothing. The remembered state needs no lock, as only the event thread uses it.
void Engine::pollDrives()
{
    // Virtual writers announce their changes themselves.
    if (simulating()) {
        // Makes the first poll after the simulation a new starting state, so it is not compared
        // with what was seen before.
        polledOnce_ = false;
        return;
    }
    std::map<int, bool> now = realDriveStates();
    if (polledOnce_) {
        const int selected = selectedSr();
        const auto seen = seenDrives_.find(selected);
        const auto current = now.find(selected);
        // A selected drive gets its disc event when its disc state changed or when it was not
        // there last time. If it has vanished, only the device change below is posted.
        if (selected >= 0 && current != now.end() && (seen == seenDrives_.end() || seen->second != current->second))
            post(current->second ? HWE_EVENT_DISC_ACCEPT : HWE_EVENT_DISC_REJECT, 0);
        if (now != seenDrives_)
            post(HWE_EVENT_DEVICE_CHANGE, 0);
    }
    seenDrives_ = std::move(now);
    polledOnce_ = true;
}

// An index outside the list clears the selection and returns -1. In both cases the image target is
// turned off, so of this and setIsoPath the later call decides where a job writes.
int Engine::selectWriter(int index)
{
    const WriterList writers = currentWriters();
    std::shared_ptr<Writer> chosen;
    if (index >= 0 && index < static_cast<int>(writers.size()))
        chosen = writers[static_cast<size_t>(index)];
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        selectedSr_ = chosen ? chosen->srIndex() : -1;
        imageTarget_ = false;
    }
    if (!chosen)
        return -1;
    // The writer reports the disc it holds once it has looked at it.
    const int status = chosen->mediaStatus();
    if (status == HWE_MEDIA_UNUSABLE_3)
        post(HWE_EVENT_DISC_REJECT, 0, kDiscProbeMs);
    else if (status != HWE_MEDIA_NOT_READY)
        post(HWE_EVENT_DISC_ACCEPT, 0, kDiscProbeMs);
    return 0;
}

int Engine::selectedSr()
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return selectedSr_;
}

// Only the sr number is kept, so the writer is looked up again at each call. Null means that
// nothing is selected or that the lookup found none.
std::shared_ptr<Writer> Engine::selectedWriter()
{
    const int sr = selectedSr();
    return sr < 0 ? nullptr : writerBySr(sr);
}

void Engine::setIsoPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    isoPath_ = path;
    // An empty path turns the image target off and leaves the selected writer in place, so the
    // next job goes to the disc again.
    imageTarget_ = !path.empty();
}

void Engine::setWriteSpeed(int kbps)
{
    // The list's closing "Max" entry and anything not positive: the fastest.
    const int speed = kbps > 0 && kbps < 65535 ? kbps : 0;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        writeSpeed_ = speed;
    }
    // Called after the lock above has ended, because selectedWriter() takes settingsMutex_ too and
    // would deadlock inside it.
    if (auto w = selectedWriter())
        w->setWriteSpeed(speed);
}

void Engine::setStrict(bool strict)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    strict_ = strict;
}

void Engine::setDontAutoEject(bool dontEject)
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    dontAutoEject_ = dontEject;
}

// Starts body on a new job thread. jobMutex_ is held throughout, so of two calls at once only one
// can find the engine idle.
bool Engine::startJob(std::function<void(Report&)> body)
{
    std::lock_guard<std::mutex> lock(jobMutex_);
    if (jobRunning_) {
        postLog("Refused: a job is already running");
        return false;
    }
    // The last job has finished but its thread object must be joined before it can be assigned
    // again. That job cleared jobRunning_ under jobMutex_ as its last step needing the lock, so
    // joining here cannot deadlock.
    if (job_.joinable())
        job_.join();
    jobRunning_ = true;
    try {
        job_ = std::thread([this, body] {
            Report report(*this);
            try {
                body(report);
            } catch (...) {
                // Out of memory (or a system call's exception) anywhere in
                // the job: the job's own objects are gone with the stack
                // (its temporary files removed, its writer let go); the host
                // still gets the job's end.
                endFailedJob(report, std::current_exception());
            }
        });
    } catch (...) {
        // Undone, or later jobs would all be refused. Here the host gets the finish event as well
        // as the false; a refusal for a running job gives only a log.
        jobRunning_ = false;
        postLog(std::string(HWE_JOB_FAILED_PREFIX) + "cannot start a job thread");
        post(HWE_EVENT_FINISHED, 0);
        return false;
    }
    return true;
}

// Must not throw, as nothing above it on the job thread would catch it. Each step that needs
// memory therefore has its own try, and a failed message does not keep the finish event from being
// tried.
void Engine::endFailedJob(Report& report, std::exception_ptr error)
{
    const char* cause = "out of memory";
    std::string what;
    try {
        // Thrown again only to learn its type. For bad_alloc, what stays empty and the ready-made
        // cause is used.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
        try {
            what = e.what();
        } catch (...) {
        }
    } catch (...) {
        cause = "an unknown error";
    }
    try {
        std::string text = std::string(HWE_JOB_FAILED_PREFIX) + (what.empty() ? cause : what);
        if (report.writer)
            text += "; "
                + discWords(report.disc() == HWE_DISC_PARTLY_WRITTEN && report.writer->rewritable()
                                ? HWE_DISC_NEEDS_BLANKING
                                : report.disc(),
                            report.writer->name(), false);
        postLog(text);
    } catch (...) {
        // Not even the words fit: the end alone.
    }
    std::lock_guard<std::mutex> lock(jobMutex_);
    try {
        post(HWE_EVENT_FINISHED, 0);
    } catch (...) {
    }
    jobRunning_ = false;
}

bool Engine::startWriting(const std::string& videoTs, const std::string& label)
{
    // The strings are captured by value, since the job goes on after this call has returned.
    return startJob([this, videoTs, label](Report& r) { runWriteJob(r, videoTs, label); });
}

bool Engine::startBlank(bool quick, bool eject)
{
    return startJob([this, quick, eject](Report& r) { runBlankJob(r, quick, eject); });
}

// Writes to the image file if one is set, otherwise to the selected writer. Failures gather in
// why, and each later step runs only while it is empty, so the first reason found is kept until
// the job has begun.
void Engine::runWriteJob(Report& report, const std::string& videoTs, const std::string& label)
{
    bool imageTarget;
    std::string isoPath;
    int speed;
    bool strict, dontAutoEject;
    {
        // Copied once, so a setting changed during the job counts only for the next one.
        std::lock_guard<std::mutex> lock(settingsMutex_);
        imageTarget = imageTarget_;
        isoPath = isoPath_;
        speed = writeSpeed_;
        strict = strict_;
        dontAutoEject = dontAutoEject_;
    }
    std::string why;
    std::string done;
    bool ok = false;
    if (imageTarget) {
        const FailPoint fail = takeImageFailPoint();
        ImageRequest request;
        request.videoTs = videoTs;
        request.label = label;
        request.imagePath = isoPath;
        request.failMidway = fail == FailPoint::Midway;
        request.failAtFinalise = fail == FailPoint::AtFinalise;
        request.failNoMemory = fail == FailPoint::NoMemory;
        if (fail == FailPoint::AtStart)
            why = "simulated failure at the start of the image";
        else
            ok = writeDvdVideoImage(request, report, why);
        done = "image written to " + isoPath;
    } else if (auto writer = selectedWriter()) {
        // From here cancelled() notices when the writer goes, and endFailedJob can name it after
        // an exception.
        report.writer = writer;
        report.options = jobOptions;
        const std::string name = writer->name();
        const int status = writer->mediaStatus();
        // The writer is asked whether its disc is rewritable only for an appendable one; for other
        // statuses the value makes no difference.
        why = statusProblem(status, name, status != HWE_MEDIA_APPENDABLE || writer->rewritable());
        if (why.empty() && strict && !writer->holdsDvd())
            why = "the disc in " + name + " is no DVD";
        // The speed the disc offers, asked before the job holds the writer.
        SpeedList offered;
        std::string note;
        if (why.empty() && writer->speeds(offered))
            speed = resolveWriteSpeed(speed, offered.kbps, note);
        if (why.empty())
            lastWriteSpeed = speed;
        if (!note.empty())
            report.log(note + " (" + name + ")");
        // beginJob() is not called when a reason against the burn is already known. began then
        // tells whether there is a hold to let go and a disc state to report.
        const bool began = why.empty() && writer->beginJob(why);
        if (began) {
            WriterHold hold(*writer);
            // The starting state: a job that fails before it writes then reports an untouched disc
            // and not the state of an earlier one.
            report.setDisc(HWE_DISC_UNTOUCHED);
            const FailPoint fail = writer->takeFailPoint();
            ImagePlan plan;
            if (fail == FailPoint::AtStart)
                why = "simulated failure at the start of the burn";
            else if (planDvdVideoImage(videoTs, plan, why))
                ok = burnImage(report, *writer, plan, videoTs, label, speed, fail, why);
            // Let go by hand, so that the writer's job has ended before the tray is opened.
            hold.release();
            if (ok && !dontAutoEject)
                writer->eject();
        }
        // Replaces the reason given by the step that stopped, which would only be a result of the
        // removal.
        if (!ok && writer->gone())
            why = "the writer was removed";
        // A partly written disc: what it means depends on its kind.
        if (report.disc() == HWE_DISC_PARTLY_WRITTEN && writer->rewritable())
            report.setDisc(HWE_DISC_NEEDS_BLANKING);
        if (ok && (report.options & HWE_JOB_DUMMY))
            done = "test write in " + name + " (nothing was written); the disc is still blank";
        else if (ok)
            done = "disc written in " + name
                + (report.disc() == HWE_DISC_VERIFIED ? "; it was read back and matches the image"
                                                      : "; it was not read back");
        else if (began || writer->gone())
            why += "; " + discWords(report.disc(), name, status == HWE_MEDIA_BLANK);
    } else {
        why = "no writer is selected and no image path is set";
    }
    // The lock is held until jobRunning_ is false. A host that starts the next job from its finish
    // callback waits in startJob for this lock and then finds the engine idle, so it is not
    // refused.
    std::lock_guard<std::mutex> lock(jobMutex_);
    postLog(ok ? HWE_JOB_DONE_PREFIX + done : HWE_JOB_FAILED_PREFIX + why);
    post(HWE_EVENT_FINISHED, 0);
    jobRunning_ = false;
}

// Blanks the selected writer's disc and ends like runWriteJob: log, finish event, then idle. The
// disc is ejected only if the call asked for it and the setting does not forbid it.
void Engine::runBlankJob(Report& report, bool quick, bool eject)
{
    bool dontAutoEject;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        dontAutoEject = dontAutoEject_;
    }
    std::string why;
    std::string name;
    bool ok = false;
    bool began = false;
    if (auto writer = selectedWriter()) {
        report.writer = writer;
        name = writer->name();
        const int status = writer->mediaStatus();
        // Only a missing disc and a busy writer are turned away here; an already blank disc goes
        // on to beginJob().
        if (status == HWE_MEDIA_NOT_READY)
            why = "there is no disc in " + name;
        else if (status == HWE_MEDIA_UNUSABLE_4)
            why = name + " is in use by another job";
        else if ((began = writer->beginJob(why))) {
            WriterHold hold(*writer);
            report.setDisc(HWE_DISC_UNTOUCHED);
            // Posted once the writer is held, so a refused blanking shows no start to the host.
            post(HWE_EVENT_ERASE_START, 0);
            const FailPoint fail = writer->takeFailPoint();
            ok = writer->blank(quick, fail, report, why);
            hold.release();
            if (ok && eject && !dontAutoEject)
                writer->eject();
        }
        if (!ok && writer->gone())
            why = "the writer was removed";
        // Without a begun job the disc was not touched and report.disc() was not set by this job,
        // so the reason stands alone.
        if (!ok && began)
            why += "; " + discWords(report.disc(), name, status == HWE_MEDIA_BLANK);
    } else {
        why = "no writer is selected";
    }
    std::lock_guard<std::mutex> lock(jobMutex_);
    postLog(ok ? HWE_JOB_DONE_PREFIX + ("disc blanked in " + name) : HWE_JOB_FAILED_PREFIX + why);
    post(HWE_EVENT_FINISHED, 0);
    jobRunning_ = false;
}

void setJobOptions(int options)
{
    // A burn copies this value once it has its writer, so a change does not reach one that is past
    // that point.
    jobOptions = options;
}

int lastJobDiscState()
{
    return lastDiscState;
}

int lastJobWriteSpeed()
{
    return lastWriteSpeed;
}

} // namespace hwe
