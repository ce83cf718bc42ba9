// The machine's optical writers: found in sysfs, driven through libburn,
// trays through the CD-ROM ioctls.
#include "burn_drive.h"
#include "image_job.h"
#include "writer.h"

#include "vso_hwe.h"

#include <libburn/libburn.h>

using namespace burn;

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hwe {

namespace {

const char kSysBlock[] = "/sys/class/block";

// Cuts whitespace from both ends and keeps what lies between. Text that is empty or all whitespace
// has no first character to start from and gives an empty string.
std::string trimmed(std::string s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Only the first line counts. A file that cannot be opened leaves the line empty, so a missing
// attribute reads as an empty string and raises no error.
std::string readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

// sr indexes of the block devices named srN.
std::vector<int> srIndexes()
{
    std::vector<int> out;
    DIR* dir = opendir(kSysBlock);
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // At least one character must follow "sr", and the next test wants digits alone: "sr0"
        // passes, while "sr" and "sr0a" are skipped.
        if (name.size() < 3 || name.compare(0, 2, "sr") != 0)
            continue;
        if (name.find_first_not_of("0123456789", 2) != std::string::npos)
            continue;
        out.push_back(std::atoi(name.c_str() + 2));
    }
    closedir(dir);
    // readdir promises no order. Sorting the numbers, not the names, puts 2 before 10.
    std::sort(out.begin(), out.end());
    return out;
}

// The kB/s that count as 1x for the medium. Profile 0x41 gives 4495.5; profiles outside the CD and
// BD ranges, 0 and 0xffff among them, fall back to the DVD rate.
double oneXFor(int profile)
{
    if (profile > 0 && profile < 0x10)
        return 176.4; // CD
    if (profile >= 0x40 && profile <= 0x43)
        return 4495.5; // BD
    return kDvdOneX;
}

bool isDvdProfile(int profile)
{
    return profile >= 0x11 && profile <= 0x2b;
}

// busy_ is the claim on the writer, held_ the grabbed drive, and jobThread_ tells which thread may
// use held_. Queries from other threads go by busy_ or grab the drive briefly for themselves.
class RealWriter : public Writer {
public:
    RealWriter(int sr, std::string vendor, std::string model)
        : sr_(sr), vendor_(std::move(vendor)), model_(std::move(model)), address_("/dev/sr" + std::to_string(sr))
    {
    }

    int srIndex() const override { return sr_; }
    std::string name() const override { return writerName(sr_, vendor_, model_); }

    int mediaStatus() override
    {
        // A running job already has the drive, so the answer comes from the flag without another
        // grab.
        if (busy_)
            return HWE_MEDIA_UNUSABLE_4;
        std::string why;
        auto d = BurnDrive::grab(address_, false, why);
        if (!d)
            return HWE_MEDIA_NOT_READY;
        switch (d->discStatus()) {
        case BURN_DISC_BLANK:
            return HWE_MEDIA_BLANK;
        case BURN_DISC_APPENDABLE:
            return HWE_MEDIA_APPENDABLE;
        case BURN_DISC_FULL:
            return HWE_MEDIA_UNUSABLE_2;
        case BURN_DISC_EMPTY:
        case BURN_DISC_UNREADY:
            return HWE_MEDIA_NOT_READY;
        default:
            return HWE_MEDIA_UNUSABLE_3;
        }
    }
    uint32_t freeBlocks() override
    {
        // The job's own thread asks through the drive the job holds; any
        // other caller gets nothing while a job runs.
        std::unique_ptr<BurnDrive> own;
        // Null on every thread but the job's own. Such a caller grabs the drive for itself, and
        // own keeps that grab alive until the method returns.
        BurnDrive* d = jobDrive();
        if (!d) {
            if (busy_)
                return 0;
            std::string why;
            own = BurnDrive::grab(address_, false, why);
            d = own.get();
        }
        if (!d)
            return 0;
        const int status = d->discStatus();
        if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE)
            return 0;
        // Only whole blocks count, and the result is capped to fit the return type. 4700372992
        // free bytes give 2295104 blocks.
        const uint64_t blocks = d->freeBytes() / 2048;
        return blocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(blocks);
    }
    bool rewritable() override
    {
        std::string why;
        auto d = busy_ ? nullptr : BurnDrive::grab(address_, false, why);
        // Counts as rewritable when the drive is busy or cannot be grabbed; only a drive that was
        // asked can say no.
        return !d || d->erasable();
    }
    bool speeds(SpeedList& out) override
    {
        if (busy_)
            return false;
        std::string why;
        auto d = BurnDrive::grab(address_, false, why);
        if (!d)
            return false;
        out.kbps = d->writeSpeeds();
        const double oneX = oneXFor(d->profile());
        out.multiples.clear();
        // Each multiple stands at the index of its speed: 11080 kB/s on a DVD gives 11080 / 1385 =
        // 8.
        for (int k : out.kbps)
            out.multiples.push_back(static_cast<float>(k / oneX));
        // With no medium profile the multiples rest on the fallback DVD rate, so they are marked
        // as not known.
        out.multiplesKnown = d->profile() != 0;
        return true;
    }
    void setWriteSpeed(int kbps) override { speed_ = kbps; }
    bool setTray(bool open, std::string& why) override
    {
        if (busy_) {
            why = name() + " is in use by another job";
            return false;
        }
        // O_NONBLOCK lets the device be opened with the tray out or no disc in it, which is when
        // closing the tray is wanted.
        const int fd = ::open(address_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            why = "cannot open " + address_;
            return false;
        }
        const bool ok = ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
        close(fd);
        if (!ok)
            why = std::string("the tray of ") + name() + " did not move";
        return ok;
    }
    bool holdsDvd() override
    {
        std::string why;
        auto d = BurnDrive::grab(address_, false, why);
        return d && isDvdProfile(d->profile());
    }

    // The drive is taken (libburn opens it exclusively) for the whole job,
    // from before the image is built to after the read-back: no other job,
    // of this process or another, can start on it meanwhile.
    bool beginJob(std::string& why) override
    {
        bool expected = false;
        // Test and claim are one atomic step, so of two threads starting together exactly one goes
        // on. The other leaves held_ alone.
        if (!busy_.compare_exchange_strong(expected, true)) {
            why = name() + " is in use by another job";
            return false;
        }
        std::string grabWhy;
        held_ = BurnDrive::grab(address_, true, grabWhy);
        if (!held_) {
            // The claim must be given back here, or the writer would stay busy with no job to end
            // it.
            busy_ = false;
            why = name() + " is in use by another job or program, or cannot be opened: " + grabWhy;
            return false;
        }
        // Set after held_ is filled, so that jobDrive() matches this thread only once there is a
        // drive to return.
        jobThread_ = std::this_thread::get_id();
        return true;
    }
    void endJob() override
    {
        // The reverse of beginJob. The drive is released before busy_ is cleared, so the next job
        // to win the claim does not meet this job's grab.
        jobThread_ = std::thread::id();
        held_.reset();
        busy_ = false;
    }
    FailPoint takeFailPoint() override { return FailPoint::None; }
    bool gone() const override { return access(address_.c_str(), F_OK) != 0; }
    std::string workFolder() const override { return temporaryFolder(); }

    bool blank(bool quick, FailPoint, JobReport& report, std::string& why) override
    {
        BurnDrive* d = jobDrive();
        if (!d) {
            why = "the job does not hold " + name();
            return false;
        }
        report.progress(HWE_EVENT_FORMAT_PROGRESS, 0);
        return d->erase(quick, report, {HWE_EVENT_FORMAT_PROGRESS, 0, HWE_PROGRESS_MAX}, why);
    }
    bool burn(const std::string& imagePath, uint64_t blocks, FailPoint, JobReport& report, ProgressRange data,
              std::string& why) override
    {
        BurnDrive* d = jobDrive();
        if (!d) {
            why = "the job does not hold " + name();
            return false;
        }
        // Speed and simulation are settings of the grabbed drive, so they are handed over before
        // the write starts. A speed_ of 0 asks for the fastest.
        d->setWriteSpeed(speed_);
        const bool dummy = (report.options & HWE_JOB_DUMMY) != 0;
        d->setSimulate(dummy);
        // Closing the disc fills the final progress up to 32767 and the read-back takes it from
        // there to the end. No check is passed, so none can cancel the write from here.
        if (!d->writeImage(imagePath, blocks, report, data, {HWE_EVENT_FINAL_PROGRESS, 0, 32767}, nullptr, why))
            return false;
        // After a test write the disc holds no image to compare with.
        if (dummy || (report.options & HWE_JOB_NO_VERIFY))
            return true;
        return d->compareWith(imagePath, blocks * 2048, report, {HWE_EVENT_FINAL_PROGRESS, 32767, HWE_PROGRESS_MAX},
                              why);
    }
    void eject() override
    {
        std::string why;
        // setTray refuses while busy_ is set, so this moves the tray only once endJob has run. The
        // reason for a failure is dropped.
        setTray(true, why);
    }

private:
    // The drive the running job holds, on the job's own thread only.
    BurnDrive* jobDrive() const { return jobThread_.load() == std::this_thread::get_id() ? held_.get() : nullptr; }

    const int sr_;
    const std::string vendor_;
    const std::string model_;
    const std::string address_;
    std::atomic<bool> busy_{false};
    std::atomic<int> speed_{0};
    std::unique_ptr<BurnDrive> held_;          // set and reset by the job's thread
    std::atomic<std::thread::id> jobThread_{}; // the job's thread while it holds held_
};

std::mutex realMutex;
// Writers by sr number, kept from one call of realWriters() to the next so that busy_, speed_ and
// a held drive outlive a new listing. Guarded by realMutex.
std::map<int, std::shared_ptr<RealWriter>> known;

} // namespace

WriterList realWriters()
{
    std::lock_guard<std::mutex> lock(realMutex);
    WriterList out;
    // Built from the devices present now and then put in place of known, so an unplugged drive
    // drops out. Its object lives on while someone still holds the shared pointer.
    std::map<int, std::shared_ptr<RealWriter>> now;
    for (int sr : srIndexes()) {
        auto it = known.find(sr);
        std::shared_ptr<RealWriter> w;
        if (it != known.end()) {
            w = it->second;
        } else {
            // Vendor and model are read only when a number is first seen; a writer already known
            // keeps its names.
            const std::string dir = std::string(kSysBlock) + "/sr" + std::to_string(sr) + "/device/";
            w = std::make_shared<RealWriter>(sr, readLine(dir + "vendor"), readLine(dir + "model"));
        }
        now[sr] = w;
        out.push_back(w);
    }
    known = std::move(now);
    return out;
}

// Asks the kernel for each drive's state, without libburn and without a grab. A drive that cannot
// be opened is listed with false, the same as one without a disc.
std::map<int, bool> realDriveStates()
{
    std::map<int, bool> out;
    for (int sr : srIndexes()) {
        const std::string dev = "/dev/sr" + std::to_string(sr);
        const int fd = open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool disc = false;
        if (fd >= 0) {
            disc = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK;
            close(fd);
        }
        out[sr] = disc;
    }
    return out;
}

} // namespace hwe
