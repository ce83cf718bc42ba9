// The virtual writers and their control interface.
#include "eintr.h"
#include "hwe_sim.h"

#include "burn_drive.h"
#include "engine.h"
#include "writer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwe {

namespace {

constexpr int kMaxSr = 22; // 'D' + 22 = 'Z'
constexpr int kMaxSpeeds = 50;
constexpr uint64_t kBlock = 2048;
constexpr int kBlankChunk = 1 << 20;
// The final progress is split at HWE_STAGE_CLOSE_END: closing the disc runs up to it and the
// read-back goes on from it, so the two never move the value backwards.
constexpr ProgressRange kClosing{HWE_EVENT_FINAL_PROGRESS, 0, HWE_STAGE_CLOSE_END};
constexpr ProgressRange kVerifying{HWE_EVENT_FINAL_PROGRESS, HWE_STAGE_CLOSE_END, HWE_PROGRESS_MAX};

class VirtualWriter;

// All state of the simulation in the process. m guards these fields and also the writers' own
// state, so it is one lock for everything. It is not recursive: a method that takes it must not be
// called with it held.
struct SimState {
    std::mutex m;
    std::string root;
    std::map<int, std::shared_ptr<VirtualWriter>> writers;
    FailPoint imageFail = FailPoint::None;
    int lockFd = -1; // ROOT/machine.lock, flock'ed while the root is set
};

SimState& sim()
{
    static SimState state;
    return state;
}

// Tells whether a root is set. Atomic so that simulating() can read it without sim().m.
std::atomic<bool> simActive{false};

// Makes each leading part in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
// slash. A part that exists already is accepted, so repeating the call does no harm.
bool makeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (fileout::retryInterrupted([&] { return mkdir(part.c_str(), 0755); }) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Makes root/sub folder by folder, each one below the root a real folder,
// never a link: what the simulation writes stays inside its root.
bool makeOwnFolders(const std::string& root, const std::string& sub)
{
    std::string path = root;
    size_t at = 0;
    while (at < sub.size()) {
        size_t end = sub.find('/', at);
        if (end == std::string::npos)
            end = sub.size();
        // Empty pieces, as between the slashes of "a//b", are passed over.
        if (end > at) {
            path += "/" + sub.substr(at, end - at);
            struct stat st;
            // An existing name is accepted only if lstat, which does not follow links, says it is
            // a folder. A link to a folder is therefore refused.
            if (fileout::retryInterrupted([&] { return mkdir(path.c_str(), 0755); }) != 0
                && (errno != EEXIST || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
                if (errno == EEXIST)
                    errno = 0; // something that is no folder of the root's own: no system error
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}

// Opens a file of the simulation root, never through a link: created
// exclusively when new, else only a regular file is opened. -1 otherwise.
int openOwnFile(const std::string& path, int access, bool create)
{
    // O_EXCL makes the first try succeed only for a name that does not exist yet. If the name is
    // taken, the second open below goes for the existing file.
    int fd = create ? fileout::retryInterrupted(
                 [&] { return open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); })
                    : -1;
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOCTTY keeps a terminal from
    // becoming the process's own. Both kinds are then turned away by the S_ISREG test.
    if (fd < 0 && (!create || errno == EEXIST))
        fd = fileout::retryInterrupted(
            [&] { return open(path.c_str(), access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    struct stat st;
    const bool statted = fileout::retryInterrupted([&] { return fstat(fd, &st); }) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // Kept aside because close() may overwrite errno, which callers put into their messages.
        const int err = statted ? EINVAL : errno; // not a file, or the failed call's cause
        close(fd);
        errno = err;
        return -1;
    }
    // Regular files only from here: blocking reads and writes.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeTextFile(const std::string& path, const std::string& text)
{
    const int fd = openOwnFile(path, O_WRONLY, true);
    if (fd < 0)
        return false;
    // The file is opened without O_TRUNC, so it is emptied first. Otherwise "0" written over
    // "9180416" would leave old digits behind. A short write counts as a failure.
    bool ok = fileout::retryInterrupted([&] { return ftruncate(fd, 0); }) == 0
        && fileout::retryInterrupted([&] { return write(fd, text.data(), text.size()); })
            == static_cast<ssize_t>(text.size());
    const int err = errno;
    // An interrupted close has closed the descriptor all the same.
    const bool closed = close(fd) == 0 || errno == EINTR;
    if (!ok)
        errno = err;
    return closed && ok;
}

std::string lockFile(const std::string& root)
{
    return root + "/machine.lock";
}

// The machine is this process's while the root is set: an exclusive flock
// on ROOT/machine.lock, which also names the process. A second process on
// the same root would otherwise re-create its writers and empty the disc
// file another process is burning. False with errno (EBUSY: another
// process holds it).
bool lockRootLocked(const std::string& root)
{
    const int fd = openOwnFile(lockFile(root), O_RDWR, true);
    if (fd < 0)
        return false;
    // Does not wait: a root in use is reported at once. The lock belongs to this open descriptor,
    // so closing it on the failing paths also gives the lock up.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        errno = e;
        return false;
    }
    // Written only once the lock is held, so a process that fails to get it never overwrites the
    // holder's number.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (fileout::retryInterrupted([&] { return ftruncate(fd, 0); }) != 0
        || fileout::retryInterrupted([&] { return pwrite(fd, pid.data(), pid.size(), 0); })
            != static_cast<ssize_t>(pid.size())) {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    // The descriptor stays open on purpose, since the lock lasts no longer than it does. If the
    // process dies, the kernel closes it and the root is free again.
    sim().lockFd = fd;
    return true;
}

void unlockRootLocked()
{
    if (sim().lockFd >= 0)
        close(sim().lockFd); // ends the flock
    sim().lockFd = -1;
}

std::string sysfsFolder(const std::string& root, int sr)
{
    return root + "/sys/class/block/sr" + std::to_string(sr);
}

std::string discFile(const std::string& root, int sr)
{
    return root + "/discs/sr" + std::to_string(sr) + ".iso";
}

// Numbers without a case of their own, HWESIM_FAIL_NONE included, mean no failure.
FailPoint toFailPoint(int point)
{
    switch (point) {
    case HWESIM_FAIL_AT_START:
        return FailPoint::AtStart;
    case HWESIM_FAIL_MIDWAY:
        return FailPoint::Midway;
    case HWESIM_FAIL_AT_FINALISE:
        return FailPoint::AtFinalise;
    case HWESIM_FAIL_NO_MEMORY:
        return FailPoint::NoMemory;
    default:
        return FailPoint::None;
    }
}

// Tells every engine that writer sr's disc came (usable or not) or went:
// the disc event to the engines that selected it, then the device change.
void announceDisc(int sr, bool present, bool usable)
{
    // Callers in this file hold sim().m here, so nothing an engine does within these calls may
    // take that mutex again.
    forEachEngine([&](Engine& e) {
        // A disc that leaves and a disc that cannot be used give the same event. Only one that is
        // present and usable is accepted.
        e.postDiscEventIfSelected(sr, present && usable ? HWE_EVENT_DISC_ACCEPT : HWE_EVENT_DISC_REJECT);
        e.post(HWE_EVENT_DEVICE_CHANGE, 0);
    });
}

void announceDevices()
{
    forEachEngine([](Engine& e) { e.post(HWE_EVENT_DEVICE_CHANGE, 0); });
}

// A writer whose drive is a sysfs folder and whose disc is a file below root_. The control
// functions change its state under sim().m, while a job reads and writes the disc file without
// that lock and takes it only for short looks at the state.
class VirtualWriter : public Writer {
public:
    VirtualWriter(std::string root, int sr, std::string vendor, std::string model)
        : root_(std::move(root)), sr_(sr), vendor_(std::move(vendor)),
          model_(std::move(model)), kbps_{22160, 11080, 5540}, multiples_{16.0f, 8.0f, 4.0f}
    {
    }

    // sim().m held by the callers of the methods that end in Locked.
    bool writeSysfsLocked()
    {
        const std::string dir = sysfsFolder(root_, sr_);
        // Stops at the first step that fails and may leave a half-made folder; the caller removes
        // it with removeSysfsLocked().
        return makeOwnFolders(root_, "sys/class/block/sr" + std::to_string(sr_) + "/device")
            && writeTextFile(dir + "/device/vendor", vendor_ + "\n")
            && writeTextFile(dir + "/device/model", model_ + "\n") && writeSizeLocked();
    }
    bool writeSizeLocked()
    {
        // The size file counts sectors of 512 bytes, four to a block: 2295104 blocks give 9180416.
        // With no disc or an open tray it is 0.
        const uint64_t sectors = discIn_ && !trayOpen_ ? uint64_t(capacity_) * (kBlock / 512) : 0;
        return writeTextFile(sysfsFolder(root_, sr_) + "/size", std::to_string(sectors) + "\n");
    }
    void removeSysfsLocked()
    {
        const std::string dir = sysfsFolder(root_, sr_);
        // Files go before their folders because rmdir removes only empty ones. Results are
        // ignored, so this also clears a folder that was only partly made. The disc file stays.
        unlink((dir + "/device/vendor").c_str());
        unlink((dir + "/device/model").c_str());
        unlink((dir + "/size").c_str());
        rmdir((dir + "/device").c_str());
        rmdir(dir.c_str());
    }
    void markGone() { gone_ = true; }

    int insertLocked(int kind, int state, uint32_t capacity)
    {
        // One disc at a time: a disc still lying in an open tray also has to be ejected before
        // another goes in.
        if (discIn_)
            return -1;
        const std::string path = discFile(root_, sr_);
        if (!makeOwnFolders(root_, "discs"))
            return -1;
        // A blank disc holds nothing; any other keeps what its file holds.
        const int fd = openOwnFile(path, O_WRONLY, true);
        if (fd < 0)
            return -1;
        const bool emptied = state != HWESIM_STATE_BLANK
            || fileout::retryInterrupted([&] { return ftruncate(fd, 0); }) == 0;
        close(fd);
        if (!emptied)
            return -1;
        // Nothing of the writer's state changes until the disc file is ready, so a failed insert
        // leaves the writer as it was.
        discIn_ = true;
        trayOpen_ = false;
        kind_ = kind;
        state_ = state;
        capacity_ = capacity;
        writeSizeLocked();
        announceDisc(sr_, true, state != HWESIM_STATE_UNUSABLE);
        return 0;
    }
    int ejectLocked()
    {
        // Refused while a job runs, so a burn cannot lose its disc this way.
        if (busy_ || !discIn_)
            return -1;
        // With the tray already open, setTray has announced the disc's leaving, and a second
        // announcement would repeat the event.
        const bool wasReadable = !trayOpen_;
        discIn_ = false;
        trayOpen_ = true;
        writeSizeLocked();
        if (wasReadable)
            announceDisc(sr_, false, false);
        return 0;
    }
    int setSpeedsLocked(const int* kbps, const float* multiples, int count)
    {
        kbps_.assign(kbps, kbps + count);
        // Without multiples the speeds remain but are marked as having none known. When given, the
        // array must hold count entries, just as kbps does.
        multiplesKnown_ = multiples != nullptr;
        if (multiples)
            multiples_.assign(multiples, multiples + count);
        else
            multiples_.clear();
        return 0;
    }
    void setFailPointLocked(FailPoint p) { fail_ = p; }
    bool trayOpenLocked() const { return trayOpen_; }
    int requestedSpeedLocked() const { return requestedSpeed_; }

    // Writer
    int srIndex() const override { return sr_; }
    std::string name() const override { return writerName(sr_, vendor_, model_); }

    int mediaStatus() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        return statusLocked();
    }
    uint32_t freeBlocks() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        // What the disc offers, also to the writer's own running job.
        const int status = statusLocked(true);
        // A blank disc offers its full capacity without a look at the file.
        if (status == HWE_MEDIA_BLANK)
            return capacity_;
        if (status != HWE_MEDIA_APPENDABLE)
            return 0;
        struct stat st;
        // Rounded up, since a block begun is a block used: 2049 bytes take 2 blocks. A missing
        // file counts as nothing used.
        const uint64_t used = lstat(discFile(root_, sr_).c_str(), &st) == 0 && S_ISREG(st.st_mode)
            ? (static_cast<uint64_t>(st.st_size) + kBlock - 1) / kBlock
            : 0;
        // Both values are unsigned, so a file larger than the capacity has to be caught before
        // subtracting or the result would wrap to a huge number.
        return used >= capacity_ ? 0 : capacity_ - static_cast<uint32_t>(used);
    }
    bool speeds(SpeedList& out) override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        if (!discIn_ || trayOpen_)
            return false;
        out.kbps = kbps_;
        out.multiples = multiples_;
        out.multiplesKnown = multiplesKnown_;
        return true;
    }
    void setWriteSpeed(int kbps) override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        requestedSpeed_ = kbps;
    }
    bool setTray(bool open, std::string& why) override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        if (gone_) {
            why = "the writer is gone";
            return false;
        }
        if (busy_) {
            why = name() + " is in use by another job";
            return false;
        }
        // A tray already where it is wanted counts as success and sends no event.
        if (trayOpen_ == open)
            return true;
        trayOpen_ = open;
        writeSizeLocked();
        // To the engines a closing tray brings the disc and an opening one takes it away. An empty
        // tray changes nothing about discs and stays silent.
        if (discIn_)
            announceDisc(sr_, !open, state_ != HWESIM_STATE_UNUSABLE);
        return true;
    }
    bool holdsDvd() override { return true; }
    bool rewritable() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        // kind_ outlives the disc: after an eject this still answers for the last one, and for a
        // writer that never had a disc it is true.
        return kind_ == HWESIM_DISC_REWRITABLE;
    }

    bool beginJob(std::string& why) override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        // Test and claim happen under one lock, so two jobs cannot both get the writer.
        if (busy_) {
            why = name() + " is in use by another job";
            return false;
        }
        busy_ = true;
        return true;
    }
    void endJob() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        busy_ = false;
    }
    FailPoint takeFailPoint() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        // A fail point works once: taking it clears it, so the next job runs normally unless it is
        // set again.
        const FailPoint p = fail_;
        fail_ = FailPoint::None;
        return p;
    }
    // Gone when removed through the control interface, or when its files
    // are: its sysfs folder or its disc file taken away (a machine folder
    // removed under a running burn), as a drive unplugged.
    bool gone() const override
    {
        // Called from running jobs without sim().m, which is why gone_ and discIn_ are atomic and
        // the remaining facts come from the file system.
        if (gone_)
            return true;
        struct stat st;
        return lstat(sysfsFolder(root_, sr_).c_str(), &st) != 0
            || (discIn_.load() && lstat(discFile(root_, sr_).c_str(), &st) != 0);
    }
    std::string workFolder() const override
    {
        // Empty when ROOT/work is no folder of the root's own (a link).
        return makeOwnFolders(root_, "work") ? root_ + "/work" : std::string();
    }

    // The lock is held for the first checks and again for the final state, not while the disc file
    // is overwritten, so others can ask for the status during a long blank.
    bool blank(bool quick, FailPoint fail, JobReport& report, std::string& why) override
    {
        {
            std::lock_guard<std::mutex> lock(sim().m);
            if (!discIn_ || trayOpen_) {
                why = "there is no disc in " + name();
                return false;
            }
            if (state_ == HWESIM_STATE_UNUSABLE) {
                why = "the disc in " + name() + " cannot be used";
                return false;
            }
            if (kind_ != HWESIM_DISC_REWRITABLE) {
                why = "the disc in " + name() + " is write-once and cannot be blanked";
                return false;
            }
        }
        if (fail == FailPoint::AtStart) {
            why = "simulated failure at the start of blanking";
            return false;
        }
        report.progress(HWE_EVENT_FORMAT_PROGRESS, 0);
        const std::string path = discFile(root_, sr_);
        // Opened without creating: a disc file that was taken away is an error here, not a new
        // empty disc.
        const int fd = openOwnFile(path, O_RDWR, false);
        if (fd < 0) {
            why = "cannot open the disc file " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        fstat(fd, &st);
        const off_t size = st.st_size;
        bool ok = true;
        // A full blank overwrites what the disc holds; a quick one only
        // forgets it.
        if (!quick && size > 0) {
            report.setDisc(HWE_DISC_PARTLY_BLANKED);
            std::vector<char> zeros(kBlankChunk, 0);
            // Starts at -1 so that the first chunk is reported even when it is still step 0.
            int lastStep = -1;
            for (off_t at = 0; at < size && ok; at += kBlankChunk) {
                // The last chunk may be shorter: a file of 2.5 MiB is overwritten in pieces of 1,
                // 1 and 0.5 MiB.
                const size_t n = static_cast<size_t>(std::min<off_t>(kBlankChunk, size - at));
                if (fileout::retryInterrupted([&] { return pwrite(fd, zeros.data(), n, at); })
                    != static_cast<ssize_t>(n)) {
                    why = std::string("cannot write the disc file: ") + std::strerror(errno);
                    ok = false;
                    break;
                }
                const double fraction = static_cast<double>(at + static_cast<off_t>(n)) / size;
                // Reports only when the whole percent changes, so a large file sends about a
                // hundred reports, not one for each chunk. The first of 3 chunks gives fraction
                // 0.33 and step 33.
                const int step = static_cast<int>(fraction * 100);
                if (step != lastStep) {
                    report.progress(HWE_EVENT_FORMAT_PROGRESS, static_cast<int>(fraction * HWE_PROGRESS_MAX));
                    lastStep = step;
                }
                // Leaves the loop with ok still true; the test after the loop sets the message.
                // That test also serves a quick or empty blank, which never enters the loop.
                if (fail == FailPoint::Midway && fraction >= 0.5)
                    break;
                if (report.cancelled()) {
                    // Removal of the writer ends the job in the same way as a cancel, so gone()
                    // decides which of the two is named.
                    why = gone() ? "the writer was removed" : "cancelled";
                    ok = false;
                }
            }
        }
        if (ok && fail == FailPoint::Midway) {
            why = "simulated failure midway through blanking";
            ok = false;
        }
        if (ok && fail == FailPoint::AtFinalise) {
            why = "simulated failure while finishing the blank";
            ok = false;
        }
        // Truncating is what makes the disc empty, after a quick or a full blank. Every failure
        // above skips it, so the file keeps its length.
        if (ok && fileout::retryInterrupted([&] { return ftruncate(fd, 0); }) != 0) {
            why = std::string("cannot empty the disc file: ") + std::strerror(errno);
            ok = false;
        }
        close(fd);
        std::lock_guard<std::mutex> lock(sim().m);
        if (ok) {
            state_ = HWESIM_STATE_BLANK;
            report.setDisc(HWE_DISC_BLANKED);
            report.progress(HWE_EVENT_FORMAT_PROGRESS, HWE_PROGRESS_MAX);
        } else if (!quick && size > 0) {
            // Only a full blank that failed changes the state. A failed quick blank leaves it as
            // it was.
            state_ = HWESIM_STATE_APPENDABLE; // partly overwritten: blank it again
        }
        return ok;
    }

    // Opens the disc file, lets libburn write to that descriptor at a set pace, checks the
    // resulting size and reads it back. Each return after the file is open, and each exception,
    // passes through Settle, which derives the disc's new state from report.disc().
    bool burn(const std::string& imagePath, uint64_t blocks, FailPoint fail, JobReport& report, ProgressRange data,
              std::string& why) override
    {
        const std::string path = discFile(root_, sr_);
        // libburn is handed the disc file opened here, never its name.
        const int discFd = openOwnFile(path, O_RDWR, false);
        if (discFd < 0) {
            why = "cannot open the disc file " + path + ": " + std::strerror(errno);
            return false;
        }
        // The disc as the job left it, also when the job ends by an
        // exception: closed once written (read back or not), spoilt or to be
        // blanked when writing began and did not end, as it was when nothing
        // was written.
        struct Settle {
            VirtualWriter& w;
            JobReport& report;
            int fd;
            ~Settle()
            {
                close(fd);
                // Taken in a destructor, so burn() must not hold sim().m when it returns or
                // throws. Its own use of the lock below ends with an inner block for this reason.
                std::lock_guard<std::mutex> lock(sim().m);
                switch (report.disc()) {
                case HWE_DISC_UNTOUCHED:
                    break;
                case HWE_DISC_PARTLY_WRITTEN:
                case HWE_DISC_NEEDS_BLANKING:
                    // A write-once disc cannot be repaired and becomes unusable. A rewritable one
                    // becomes appendable.
                    w.state_ = w.kind_ == HWESIM_DISC_WRITE_ONCE ? HWESIM_STATE_UNUSABLE : HWESIM_STATE_APPENDABLE;
                    break;
                default:
                    w.state_ = HWESIM_STATE_CLOSED;
                    break;
                }
            }
        } settle{*this, report, discFd};
        // Declared after settle and therefore destroyed before it: the drive is released first,
        // and only then is the descriptor it was named by closed.
        auto drive = BurnDrive::grab("stdio:/dev/fd/" + std::to_string(discFd), false, why);
        if (!drive)
            return false;
        // The disc file is written at the speed set, as a drive would: Max
        // is the fastest the disc offers.
        int speed;
        int pace;
        {
            std::lock_guard<std::mutex> lock(sim().m);
            speed = requestedSpeed_;
            pace = speed;
            // 0 or less and 65535 or more both ask for the fastest, so the pace is the highest
            // listed speed below 65535. The starting list gives 22160; an empty list leaves 0,
            // which means no pacing.
            if (speed <= 0 || speed >= 65535) {
                pace = 0;
                for (int k : kbps_)
                    if (k < 65535 && k > pace)
                        pace = k;
            }
        }
        // Two settings with different effects: libburn gets the speed as it was requested, while
        // the pace limits how fast the image is handed over.
        drive->setWriteSpeed(speed);
        drive->setPace(pace);
        const bool dummy = (report.options & HWE_JOB_DUMMY) != 0;
        drive->setSimulate(dummy);
        // Asked during the write, and false cancels it. A writer taken away and a failure set for
        // midway both stop the burn here; which one it was is sorted out after writeImage returns.
        const WriteCheck check = [&](double fraction) {
            return !gone() && !(fail == FailPoint::Midway && fraction >= 0.5);
        };
        bool ok = drive->writeImage(imagePath, blocks, report, data, kClosing, check, why);
        // A write that libburn ends as done must have put the whole image
        // on the disc file: what a real drive's read-back would find out.
        struct stat written {};
        // A test write is left out because it puts nothing on the disc file.
        if (ok && !dummy && fileout::retryInterrupted([&] { return fstat(discFd, &written); }) != 0) {
            why = std::string("the written disc file cannot be looked at: ") + std::strerror(errno);
            report.setDisc(HWE_DISC_WRITTEN);
            ok = false;
        } else if (ok && !dummy && static_cast<uint64_t>(written.st_size) < blocks * kBlock) {
            // For an image of 1000 blocks the file must hold at least 2048000 bytes. A longer file
            // passes.
            why = "the write ended early: the disc file holds "
                + std::to_string(static_cast<long long>(written.st_size)) + " of the image's "
                + std::to_string(blocks * kBlock) + " bytes";
            // Settle reads this: any bytes at all make the disc partly written, while an empty
            // file leaves the disc's state unchanged.
            report.setDisc(written.st_size > 0 ? HWE_DISC_PARTLY_WRITTEN : HWE_DISC_UNTOUCHED);
            ok = false;
        }
        // A write stopped by check fails with a message that does not know the cause, so it is
        // replaced here. Removal comes first and wins over a fail point.
        if (!ok && gone())
            why = "the writer was removed";
        else if (!ok && fail == FailPoint::Midway)
            why = "simulated failure midway through the disc";
        if (ok && fail == FailPoint::AtFinalise) {
            why = "simulated failure while closing the disc";
            report.setDisc(HWE_DISC_PARTLY_WRITTEN); // not closed
            ok = false;
        }
        // Thrown after the write has succeeded, to take the exception's way out. The drive is
        // still released and Settle still records what became of the disc.
        if (ok && fail == FailPoint::NoMemory)
            throw std::bad_alloc();
        // The read-back goes through the drive still grabbed. It is skipped after a test write and
        // when the job asked for no verification.
        if (ok && !dummy && !(report.options & HWE_JOB_NO_VERIFY))
            ok = drive->compareWith(imagePath, blocks * kBlock, report, kVerifying, why);
        return ok;
    }

    void eject() override
    {
        std::lock_guard<std::mutex> lock(sim().m);
        ejectLocked();
    }

private:
    int statusLocked(bool ignoreBusy = false) const
    {
        // Comes before the busy test, so a writer that is gone or has no readable disc is not
        // ready even while a job holds it.
        if (gone_ || !discIn_ || trayOpen_)
            return HWE_MEDIA_NOT_READY;
        // freeBlocks() passes ignoreBusy so that the running job can learn the space of its own
        // disc. Others see a busy writer as unusable.
        if (busy_ && !ignoreBusy)
            return HWE_MEDIA_UNUSABLE_4;
        switch (state_) {
        case HWESIM_STATE_BLANK:
            return HWE_MEDIA_BLANK;
        case HWESIM_STATE_APPENDABLE:
            return HWE_MEDIA_APPENDABLE;
        case HWESIM_STATE_CLOSED:
            return HWE_MEDIA_UNUSABLE_2;
        default:
            return HWE_MEDIA_UNUSABLE_3;
        }
    }

    // The writer's own copy, so its paths stay right for a running job even after the simulation's
    // root is cleared.
    const std::string root_;
    const int sr_;
    const std::string vendor_;
    const std::string model_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> discIn_{false};
    bool trayOpen_ = false;
    int kind_ = HWESIM_DISC_REWRITABLE;
    int state_ = HWESIM_STATE_BLANK;
    uint32_t capacity_ = 0;
    std::vector<int> kbps_;
    std::vector<float> multiples_;
    bool multiplesKnown_ = true;
    FailPoint fail_ = FailPoint::None;
    bool busy_ = false;
    int requestedSpeed_ = 0;
};

std::shared_ptr<VirtualWriter> findLocked(int sr)
{
    auto it = sim().writers.find(sr);
    return it == sim().writers.end() ? nullptr : it->second;
}

bool oneLine(const char* text)
{
    // Null is refused too. A line break inside would make the one-line sysfs file hold two lines.
    return text && !std::strpbrk(text, "\r\n");
}

int copyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    // One byte is needed for the closing zero: a text of 4 characters needs a size of 5. If it
    // does not fit, the buffer gets an empty string, never a cut one.
    if (text.size() >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

} // namespace

std::string writerName(int sr, const std::string& vendor, const std::string& model)
{
    // 0 gives 'D', 2 gives 'F' and 22 gives 'Z'. Numbers outside that range have no letter left
    // and show '?'.
    const char letter = sr >= 0 && sr <= kMaxSr ? static_cast<char>('D' + sr) : '?';
    return std::string("[") + letter + ":] " + vendor + " " + model;
}

bool simulating()
{
    return simActive;
}

WriterList virtualWriters()
{
    std::lock_guard<std::mutex> lock(sim().m);
    WriterList out;
    for (const auto& [sr, w] : sim().writers)
        out.push_back(w);
    return out;
}

FailPoint takeImageFailPoint()
{
    std::lock_guard<std::mutex> lock(sim().m);
    // Taken once, like a writer's own fail point, but for the jobs that write an image and have no
    // writer.
    const FailPoint p = sim().imageFail;
    sim().imageFail = FailPoint::None;
    return p;
}

WriterList currentWriters()
{
    // One set or the other, never both: while a root is set the machine's real drives are not
    // listed.
    return simulating() ? virtualWriters() : realWriters();
}

std::shared_ptr<Writer> writerBySr(int sr)
{
    // Builds a fresh list on each call and takes the lock inside currentWriters(), so it must not
    // be called with sim().m held.
    for (const auto& w : currentWriters())
        if (w->srIndex() == sr)
            return w;
    return nullptr;
}

} // namespace hwe

using namespace hwe;

extern "C" {

int HweSim_SetRoot(const char* root)
{
    std::lock_guard<std::mutex> lock(sim().m);
    // Writers carry the root they were made with, so the root can be neither changed nor cleared
    // until they are removed.
    if (!sim().writers.empty())
        return -1;
    if (!root) {
        unlockRootLocked();
        sim().root.clear();
        simActive = false;
        return 0;
    }
    std::string r = root;
    // "/tmp/x//" becomes "/tmp/x", so the same folder compares equal however it was typed. A lone
    // "/" is kept and then refused below.
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    if (r.empty() || r == "/" || !makeFolders(r))
        return -1;
    // Setting the same root again keeps the lock already held. For another root the old one is
    // given up first, so if the new lock fails no root is set at all.
    if (r != sim().root || sim().lockFd < 0) {
        unlockRootLocked();
        sim().root.clear();
        simActive = false;
        if (!lockRootLocked(r))
            return -1;
    }
    sim().root = r;
    simActive = true;
    return 0;
}

// Gives the number of the process that holds the root, 0 when none does, and -1 when this cannot
// be told.
int HweSim_GetRootUser(const char* root)
{
    if (!root || !*root)
        return -1;
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    {
        std::lock_guard<std::mutex> lock(sim().m);
        // Answered without touching the file: a second descriptor would conflict with this
        // process's own lock just as with a stranger's.
        if (sim().lockFd >= 0 && r == sim().root)
            return static_cast<int>(getpid());
    }
    const int fd = open(lockFile(r).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    int user = 0;
    // A shared lock is refused only while someone holds the exclusive one. If it is granted the
    // root is free, user stays 0, and close() gives the lock back.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // Held: the holder wrote its number once it had the lock.
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        // Empty or unreadable text gives 0, which is then turned into -1: someone holds the root,
        // but who is unknown.
        user = n > 0 ? std::atoi(text) : 0;
        if (user <= 0)
            user = -1;
    }
    close(fd);
    return user;
}

int HweSim_GetRoot(char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(sim().m);
    if (sim().root.empty()) {
        // Leaves an empty string in the caller's buffer, so that it is readable although the call
        // fails.
        copyOut({}, buffer, size);
        return -1;
    }
    return copyOut(sim().root, buffer, size);
}

int HweSim_AddWriter(int sr, const char* vendor, const char* model)
{
    std::lock_guard<std::mutex> lock(sim().m);
    // oneLine() also turns away null, so the strings built from vendor and model below have
    // something to copy.
    if (sim().root.empty() || sr < 0 || sr > kMaxSr || findLocked(sr) || !oneLine(vendor) || !oneLine(model))
        return -1;
    auto w = std::make_shared<VirtualWriter>(sim().root, sr, vendor, model);
    if (!w->writeSysfsLocked()) {
        const int err = errno; // the cause, not what the removal meets
        w->removeSysfsLocked();
        errno = err;
        return -1;
    }
    // Entered only once its files exist, and before the event, so that an engine reacting to the
    // event can find the writer.
    sim().writers[sr] = w;
    announceDevices();
    return 0;
}

int HweSim_RemoveWriter(int sr)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    if (!w)
        return -1;
    // Marked first, so that a burn running on another thread sees the removal at its next check.
    // The job's own shared pointer keeps the object alive after it is erased from the map.
    w->markGone();
    w->removeSysfsLocked();
    sim().writers.erase(sr);
    announceDevices();
    return 0;
}

int HweSim_InsertDisc(int sr, int kind, int state, uint32_t capacityBlocks)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    // The range test on state relies on HWESIM_STATE_BLANK being the lowest value and
    // HWESIM_STATE_UNUSABLE the highest. A disc without capacity is refused.
    if (!w || (kind != HWESIM_DISC_WRITE_ONCE && kind != HWESIM_DISC_REWRITABLE) || state < HWESIM_STATE_BLANK
        || state > HWESIM_STATE_UNUSABLE || capacityBlocks == 0)
        return -1;
    return w->insertLocked(kind, state, capacityBlocks);
}

int HweSim_EjectDisc(int sr)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    return w ? w->ejectLocked() : -1;
}

int HweSim_SetSpeeds(int sr, const int* kbps, const float* multiples, int count)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    // A count of 0 is allowed, also with null for kbps, and leaves the writer with an empty speed
    // list.
    if (!w || count < 0 || count > kMaxSpeeds || (count > 0 && !kbps))
        return -1;
    // All speeds are tested before any is stored, so a bad entry leaves the old list whole.
    for (int i = 0; i < count; ++i)
        if (kbps[i] <= 0)
            return -1;
    return w->setSpeedsLocked(kbps, multiples, count);
}

int HweSim_SetFailPoint(int sr, int point)
{
    if (point < HWESIM_FAIL_NONE || point > HWESIM_FAIL_NO_MEMORY)
        return -1;
    std::lock_guard<std::mutex> lock(sim().m);
    // This value stands for no writer: it sets the failure for the next image job, and needs
    // neither a root nor a writer.
    if (sr == HWESIM_IMAGE_JOBS) {
        sim().imageFail = toFailPoint(point);
        return 0;
    }
    auto w = findLocked(sr);
    if (!w)
        return -1;
    w->setFailPointLocked(toFailPoint(point));
    return 0;
}

int HweSim_PostEvent(int code, intptr_t value)
{
    // For a log event value is a pointer to text ending in zero, copied before it is handed on.
    // For other codes it goes to the engines as a plain number.
    if (code == HWE_EVENT_LOG) {
        if (!value)
            return -1;
        const std::string text = reinterpret_cast<const char*>(value);
        forEachEngine([&](Engine& e) { e.postLog(text); });
    } else {
        forEachEngine([&](Engine& e) { e.post(code, value); });
    }
    return 0;
}

int HweSim_GetDiscPath(int sr, char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(sim().m);
    if (!findLocked(sr)) {
        copyOut({}, buffer, size);
        return -1;
    }
    // Tells where the disc file belongs for this writer; whether a disc is in or the file exists
    // is not looked at.
    return copyOut(discFile(sim().root, sr), buffer, size);
}

int HweSim_GetTrayOpen(int sr)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    // 1 for open and 0 for closed, with -1 kept for a number that has no writer.
    return w ? (w->trayOpenLocked() ? 1 : 0) : -1;
}

int HweSim_GetRequestedSpeed(int sr)
{
    std::lock_guard<std::mutex> lock(sim().m);
    auto w = findLocked(sr);
    // Gives the value as it was requested, before burn() turns 0 or 65535 into a real pace.
    return w ? w->requestedSpeedLocked() : -1;
}

void HweSim_Reset(void)
{
    std::lock_guard<std::mutex> lock(sim().m);
    // As when removing them one by one, each writer is marked gone before its files go, so running
    // jobs stop at their next check. Disc files are left in place.
    for (auto& [sr, w] : sim().writers) {
        w->markGone();
        w->removeSysfsLocked();
    }
    // Looked up before the map is cleared, since afterwards it would always be empty. A reset that
    // removed no writer sends no event.
    const bool had = !sim().writers.empty();
    sim().writers.clear();
    sim().root.clear();
    unlockRootLocked();
    sim().imageFail = FailPoint::None;
    simActive = false;
    if (had)
        announceDevices();
}

} // extern "C"
