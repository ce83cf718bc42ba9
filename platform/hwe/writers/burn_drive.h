// One drive through libburn: a real writer ("/dev/srN") or a disc file
// ("stdio:PATH"). Grabbed for the time of one operation.
#ifndef HWE_BURN_DRIVE_H
#define HWE_BURN_DRIVE_H

#include "job_report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace burn {
struct burn_drive;
struct burn_drive_info;
struct burn_write_opts;
struct burn_disc;
} // namespace burn

namespace hwe {

// libburn's process-wide start (once; see burn_drive.cpp) and the matching
// release of an engine handle.
bool burnLibraryAcquire();
void burnLibraryRelease();

// Where a running write stands; asked after every progress step. Returning
// false cancels the write.
using WriteCheck = std::function<bool(double fractionWritten)>;

class BurnDrive {
public:
    // Grabs the drive at address. Null with why on failure.
    static std::unique_ptr<BurnDrive> grab(const std::string& address, bool load, std::string& why);
    ~BurnDrive();
    BurnDrive(const BurnDrive&) = delete;
    BurnDrive& operator=(const BurnDrive&) = delete;

    std::string vendor() const;
    std::string product() const;
    // libburn's disc status (enum burn_disc_status).
    int discStatus() const;
    // True when the disc can be blanked (rewritable).
    bool erasable() const;
    // MMC profile of the medium (0 none, 0xffff a stdio file).
    int profile() const;
    uint64_t freeBytes() const;
    // Write speeds of the medium in kB/s, fastest first, without repeats.
    std::vector<int> writeSpeeds() const;
    void setWriteSpeed(int kbps); // 0: the fastest
    // A test write: the drive goes through the burn with its laser off
    // (libburn's simulation); the disc's state is left as it was.
    void setSimulate(bool simulate) { simulate_ = simulate; }
    // Hands the image to libburn no faster than kbps (1000 bytes a second;
    // 0: as fast as it takes it). For a drive that is a file: libburn paces
    // those only in 16 MB steps, so that a smaller image went out at once
    // and a larger one in bursts, where a real drive writes evenly at its
    // speed.
    void setPace(int kbps) { paceKbps_ = kbps > 0 ? kbps : 0; }

    // Writes the image file (blocks of 2048 bytes) as one closed track.
    // Progress of the data goes to data, closing the disc to closing.
    bool writeImage(const std::string& imagePath, uint64_t blocks, JobReport& report, ProgressRange data,
                    ProgressRange closing, const WriteCheck& check, std::string& why);
    // Reads the first bytes of the medium back and compares them with the
    // image file.
    bool compareWith(const std::string& imagePath, uint64_t bytes, JobReport& report, ProgressRange range,
                     std::string& why);
    // Blanks the medium (real drives).
    bool erase(bool fast, JobReport& report, ProgressRange range, std::string& why);
    void eject();

private:
    BurnDrive() = default;
    bool startWrite(burn::burn_write_opts* opts, burn::burn_disc* disc, JobReport& report, std::string& why);
    std::string drainMessages(JobReport* report) const;
    burn::burn_drive_info* info_ = nullptr;
    burn::burn_drive* drive_ = nullptr;
    bool ejectOnRelease_ = false;
    bool simulate_ = false;
    int paceKbps_ = 0;
};

// DVD speed factor: 1x DVD is 1385 kB/s.
constexpr double kDvdOneX = 1385.0;

} // namespace hwe

#endif
