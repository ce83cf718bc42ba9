#include "burn_drive.h"

#include <libburn/libburn.h>

using namespace burn;

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace hwe {

namespace {

std::mutex libraryMutex;
bool libraryStarted = false;

// libburn's drive list is process-wide: grabbing and releasing one at a time.
std::mutex grabMutex;

constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr int kCompareChunk = 1 << 20;
constexpr int kProgressStep = 655; // about one percent of the progress scale

// Posts progress only when it moved by a step or reached its end.
struct ProgressThrottle {
    JobReport& report;
    int code;
    int last = -1;
    void operator()(int value, bool force = false)
    {
        if (force || last < 0 || value >= last + kProgressStep || (value == 65535 && last != value)) {
            if (value > last) {
                report.progress(code, value);
                last = value;
            }
        }
    }
};

// The work image as libburn reads it: a source of our own, so that a read
// error on the image is told as such (libburn only knows that the track
// came out short, and says the drive did not write well).
// Shared by the source (which libburn may hold a little past the write's
// end) and writeImage; the last owner closes the file.
struct ImageSource {
    int fd = -1;
    off_t size = 0;
    off_t at = 0;
    std::atomic<int> error{0};      // errno of the first failed read
    std::atomic<off_t> errorAt{-1}; // where it failed
    // Pacing (bytes a second, 0 none), from the first read on; only
    // libburn's write thread reads.
    double paceBytes = 0;
    std::chrono::steady_clock::time_point paceStart{};
    bool paceStarted = false;
    ~ImageSource()
    {
        if (fd >= 0)
            close(fd);
    }
};
using SharedImage = std::shared_ptr<ImageSource>;

// libburn's threads call the source while the job's thread may free it
// once the drive is idle; libburn hands that over through plain status
// words. The source's share of the image is taken and dropped under this
// lock, so that the hand-over is a real one (and one ThreadSanitizer sees).
std::mutex sourceMutex;

// The image a source shares, or null once it was freed.
SharedImage sourceImage(burn_source* source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    auto* shared = static_cast<SharedImage*>(source->data);
    return shared ? *shared : SharedImage();
}

int imageSourceRead(burn_source* source, unsigned char* buffer, int size)
{
    const SharedImage held = sourceImage(source);
    ImageSource* image = held.get();
    if (!image)
        return -1;
    int done = 0;
    while (done < size) {
        const ssize_t n = ::read(image->fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (!image->error) {
                image->errorAt = image->at + done;
                image->error = errno;
            }
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    image->at += done;
    if (image->paceBytes > 0 && done > 0) {
        // What was handed over may not run ahead of the pace: the drive
        // takes it as fast as it writes it.
        const auto now = std::chrono::steady_clock::now();
        if (!image->paceStarted) {
            image->paceStarted = true;
            image->paceStart = now;
        }
        const auto due = image->paceStart
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(image->at) / image->paceBytes));
        if (due > now)
            std::this_thread::sleep_until(due);
    }
    return done;
}

off_t imageSourceSize(burn_source* source)
{
    const SharedImage held = sourceImage(source);
    return held ? held->size : 0;
}

int imageSourceSetSize(burn_source*, off_t)
{
    return 1;
}

void imageSourceFree(burn_source* source)
{
    SharedImage* shared = nullptr;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        shared = static_cast<SharedImage*>(source->data);
        source->data = nullptr;
    }
    delete shared; // the file closes with the last share, outside the lock
}

} // namespace

// libburn is started once and never finished: a write thread of libburn
// may still be on its way out when its drive reports idle, and
// burn_finish would pull its state away under it. (The engine library is
// linked nodelete for the same reason.)
bool burnLibraryAcquire()
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!libraryStarted) {
        if (!burn_initialize())
            return false;
        // Messages are queued for the engine's log events, never printed.
        burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                 const_cast<char*>("vso_hwe: "));
        libraryStarted = true;
    }
    return true;
}

void burnLibraryRelease() {}

std::unique_ptr<BurnDrive> BurnDrive::grab(const std::string& address, bool load, std::string& why)
{
    std::unique_ptr<BurnDrive> d(new BurnDrive);
    std::lock_guard<std::mutex> lock(grabMutex);
    std::vector<char> adr(address.begin(), address.end());
    adr.push_back('\0');
    const int rc = burn_drive_scan_and_grab(&d->info_, adr.data(), load ? 1 : 0);
    if (rc != 1 || !d->info_) {
        why = "cannot open the drive " + address;
        const std::string messages = d->drainMessages(nullptr);
        if (!messages.empty())
            why += " (" + messages + ")";
        d->info_ = nullptr;
        return nullptr;
    }
    d->drive_ = d->info_[0].drive;
    return d;
}

BurnDrive::~BurnDrive()
{
    std::lock_guard<std::mutex> lock(grabMutex);
    if (drive_)
        burn_drive_release(drive_, ejectOnRelease_ ? 1 : 0);
    if (info_)
        burn_drive_info_free(info_);
}

std::string BurnDrive::drainMessages(JobReport* report) const
{
    std::string last;
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN + 1];
    char severity[80];
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) == 1) {
        last = text;
        if (osErrno)
            last += std::string(": ") + std::strerror(osErrno);
        if (report)
            report->log(std::string("libburn ") + severity + ": " + last);
    }
    return last;
}

std::string BurnDrive::vendor() const
{
    return info_ ? info_[0].vendor : "";
}

std::string BurnDrive::product() const
{
    return info_ ? info_[0].product : "";
}

int BurnDrive::discStatus() const
{
    return burn_disc_get_status(drive_);
}

bool BurnDrive::erasable() const
{
    return burn_disc_erasable(drive_) == 1;
}

int BurnDrive::profile() const
{
    int number = 0;
    char name[80];
    return burn_disc_get_profile(drive_, &number, name) == 1 ? number : 0;
}

uint64_t BurnDrive::freeBytes() const
{
    const off_t bytes = burn_disc_available_space(drive_, nullptr);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

std::vector<int> BurnDrive::writeSpeeds() const
{
    std::vector<int> out;
    burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(drive_, &list) != 1 || !list)
        return out;
    for (burn_speed_descriptor* s = list; s; s = s->next)
        if (s->write_speed > 0 && s->profile_loaded == profile())
            out.push_back(s->write_speed);
    burn_drive_free_speedlist(&list);
    std::sort(out.begin(), out.end(), std::greater<int>());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void BurnDrive::setWriteSpeed(int kbps)
{
    burn_drive_set_speed(drive_, 0, kbps > 0 ? kbps : 0);
}

// libburn refuses a write while a worker of an earlier operation on the
// drive is still ending (after a cancelled write), and says so only in its
// message queue: the drive then stays idle and nothing is written. Such a
// refusal is waited out; any other is the write's failure.
bool BurnDrive::startWrite(burn::burn_write_opts* opts, burn::burn_disc* disc, JobReport& report, std::string& why)
{
    constexpr int kStillGoingOn = 0x20102;
    constexpr auto kRetry = std::chrono::milliseconds(100);
    constexpr int kAttempts = 100;
    for (int attempt = 0;; ++attempt) {
        burn_disc_write(opts, disc);
        if (burn_drive_get_status(drive_, nullptr) != BURN_DRIVE_IDLE)
            return true;
        int code = 0, osErrno = 0;
        char text[BURN_MSGS_MESSAGE_LEN + 1] = {};
        char severity[80];
        bool stillGoingOn = false;
        std::string last;
        while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) == 1) {
            stillGoingOn = stillGoingOn || code == kStillGoingOn;
            // The system's reason with the message, as drainMessages gives
            // it: a write refused at once names its cause the same way as
            // one that fails a moment later.
            last = text;
            if (osErrno)
                last += std::string(": ") + std::strerror(osErrno);
        }
        if (report.cancelled()) {
            why = "the write was stopped";
            return false;
        }
        if (!stillGoingOn || attempt + 1 >= kAttempts) {
            why = "the drive did not start writing" + (last.empty() ? std::string() : ": " + last);
            return false;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

bool BurnDrive::writeImage(const std::string& imagePath, uint64_t blocks, JobReport& report, ProgressRange data,
                           ProgressRange closing, const WriteCheck& check, std::string& why)
{
    auto shared = std::make_shared<ImageSource>();
    ImageSource& image = *shared;
    image.fd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (image.fd < 0) {
        why = "cannot read the work image " + imagePath + ": " + std::strerror(errno);
        return false;
    }
    image.size = static_cast<off_t>(blocks * 2048);
    image.paceBytes = paceKbps_ * 1000.0;
    // libburn frees the source with free() once its last reference goes,
    // after free_data has dropped its share of the image.
    auto* file = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
    if (!file) {
        why = "out of memory";
        return false;
    }
    file->refcount = 1;
    file->read = imageSourceRead;
    file->get_size = imageSourceSize;
    file->set_size = imageSourceSetSize;
    file->free_data = imageSourceFree;
    file->data = new SharedImage(shared);
    burn_disc* disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_track* track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, file);
    burn_track_set_default_size(track, static_cast<off_t>(blocks * 2048));
    burn_session_add_track(session, track, BURN_POS_END);

    burn_write_opts* opts = burn_write_opts_new(drive_);
    burn_write_opts_set_perform_opc(opts, 0);
    burn_write_opts_set_multi(opts, 0); // closes the disc: players need that
    burn_write_opts_set_underrun_proof(opts, 1);
    burn_write_opts_set_simulate(opts, simulate_ ? 1 : 0);
    char reasons[BURN_REASONS_LEN];
    bool ok = true;
    if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
        why = std::string("the drive cannot write this disc: ") + reasons;
        ok = false;
    }
    bool cancelled = false;
    if (ok) {
        // Once the write runs the disc is no longer what it was.
        ok = startWrite(opts, disc, report, why);
        if (ok && !simulate_)
            report.setDisc(HWE_DISC_PARTLY_WRITTEN);
    }
    if (ok) {
        ProgressThrottle dataProgress{report, data.code};
        ProgressThrottle closeProgress{report, closing.code};
        burn_progress p{};
        // libburn's write thread may fail to start (no memory, no threads):
        // the drive then stays "spawning" for ever. A write that does not
        // start, or does not stop once cancelled, is given up after a while
        // instead of holding the job for ever.
        constexpr auto kStartLimit = std::chrono::seconds(20);
        constexpr auto kStopLimit = std::chrono::seconds(20);
        const auto began = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point cancelledAt{};
        bool stuck = false;
        for (;;) {
            const burn_drive_status st = burn_drive_get_status(drive_, &p);
            if (st == BURN_DRIVE_IDLE)
                break;
            const auto now = std::chrono::steady_clock::now();
            if (st == BURN_DRIVE_SPAWNING && now - began > kStartLimit) {
                why = "libburn did not start writing (its write thread did not start)";
                report.setDisc(HWE_DISC_UNTOUCHED);
                stuck = true;
                break;
            }
            if (cancelled && now - cancelledAt > kStopLimit) {
                why = "the drive did not stop writing when cancelled";
                stuck = true;
                break;
            }
            if (st == BURN_DRIVE_WRITING && p.sectors > 0) {
                // What is on the disc: what was sent less what still waits
                // in the drive's buffer (a drive that tells it); else the
                // sectors sent.
                double fraction = static_cast<double>(p.sector) / p.sectors;
                if (p.buffer_capacity > 0 && p.buffered_bytes > 0) {
                    const double waiting = static_cast<double>(p.buffer_capacity)
                        - std::min<double>(p.buffer_available, p.buffer_capacity);
                    const double onDisc = std::max(0.0, static_cast<double>(p.buffered_bytes) - waiting);
                    fraction = std::min(fraction, onDisc / (static_cast<double>(p.sectors) * 2048.0));
                }
                dataProgress(data.at(fraction));
                if (!cancelled && (report.cancelled() || (check && !check(fraction)))) {
                    cancelled = true;
                    cancelledAt = std::chrono::steady_clock::now();
                    burn_drive_cancel(drive_);
                }
            } else if (st == BURN_DRIVE_CLOSING_TRACK || st == BURN_DRIVE_CLOSING_SESSION
                       || st == BURN_DRIVE_WRITING_LEADOUT) {
                dataProgress(data.hi);
                closeProgress(closing.at(st == BURN_DRIVE_CLOSING_SESSION ? 0.5 : 0.0));
            }
            std::this_thread::sleep_for(kPoll);
        }
        if (stuck) {
            // libburn may still hold what it was given: left to it.
            drainMessages(&report);
            return false;
        }
        if (!cancelled && check && !check(1.0))
            cancelled = true;
        const std::string messages = drainMessages(&report);
        if (cancelled) {
            why = "the write was stopped";
            ok = false;
        } else if (image.error) {
            // The drive did what it was given: the image could not be read.
            why = "cannot read the work image " + imagePath + " at byte "
                + std::to_string(static_cast<long long>(image.errorAt.load())) + ": "
                + std::strerror(image.error.load());
            ok = false;
        } else if (!burn_drive_wrote_well(drive_)) {
            why = "the drive did not write the disc well" + (messages.empty() ? "" : ": " + messages);
            ok = false;
        } else {
            dataProgress(data.hi);
            if (!simulate_)
                report.setDisc(HWE_DISC_WRITTEN);
        }
    }
    burn_write_opts_free(opts);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    burn_source_free(file);
    return ok;
}

bool BurnDrive::compareWith(const std::string& imagePath, uint64_t bytes, JobReport& report, ProgressRange range,
                            std::string& why)
{
    const int fd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read the image " + imagePath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> disc(kCompareChunk), image(kCompareChunk);
    ProgressThrottle progress{report, range.code};
    bool ok = true;
    for (uint64_t at = 0; at < bytes && ok; at += kCompareChunk) {
        const off_t want = static_cast<off_t>(std::min<uint64_t>(kCompareChunk, bytes - at));
        off_t got = 0;
        if (burn_read_data(drive_, static_cast<off_t>(at), disc.data(), want, &got, 2) != 1 || got != want) {
            const std::string messages = drainMessages(&report);
            why = "cannot read the disc back at byte " + std::to_string(at)
                + (messages.empty() ? std::string() : ": " + messages);
            ok = false;
        } else if (const ssize_t n = pread(fd, image.data(), static_cast<size_t>(want), static_cast<off_t>(at));
                   n != want) {
            why = "cannot read the work image " + imagePath + " at byte " + std::to_string(at) + ": "
                + (n < 0 ? std::strerror(errno) : "it is shorter than the disc");
            ok = false;
        } else if (std::memcmp(disc.data(), image.data(), static_cast<size_t>(want)) != 0) {
            why = "the disc differs from the image near byte " + std::to_string(at);
            report.setDisc(HWE_DISC_DIFFERS);
            ok = false;
        } else if (report.cancelled()) {
            why = "cancelled";
            ok = false;
        }
        progress(range.at(static_cast<double>(at + static_cast<uint64_t>(want)) / bytes));
    }
    close(fd);
    if (ok)
        report.setDisc(HWE_DISC_VERIFIED);
    return ok;
}

bool BurnDrive::erase(bool fast, JobReport& report, ProgressRange range, std::string& why)
{
    if (!burn_disc_erasable(drive_)) {
        why = "the disc cannot be blanked";
        return false;
    }
    report.setDisc(HWE_DISC_PARTLY_BLANKED);
    burn_disc_erase(drive_, fast ? 1 : 0);
    ProgressThrottle progress{report, range.code};
    burn_progress p{};
    while (burn_drive_get_status(drive_, &p) != BURN_DRIVE_IDLE) {
        if (p.sectors > 0)
            progress(range.at(static_cast<double>(p.sector) / p.sectors));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string messages = drainMessages(&report);
    if (burn_disc_get_status(drive_) != BURN_DISC_BLANK) {
        why = "blanking failed" + (messages.empty() ? "" : ": " + messages);
        return false;
    }
    report.setDisc(HWE_DISC_BLANKED);
    progress(range.hi, true);
    return true;
}

void BurnDrive::eject()
{
    ejectOnRelease_ = true;
}

} // namespace hwe
