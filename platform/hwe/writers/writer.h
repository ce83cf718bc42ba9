// The one interface behind which every kind of writer sits: a real drive
// through libburn, or a virtual writer whose disc is a file.
#ifndef HWE_WRITER_H
#define HWE_WRITER_H

#include "job_report.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hwe {

// Where a writer's job is told to fail (virtual writers only).
enum class FailPoint { None, AtStart, Midway, AtFinalise, NoMemory };

struct SpeedList {
    std::vector<int> kbps;        // fastest or recommended first
    std::vector<float> multiples; // one per speed when known
    bool multiplesKnown = false;
};

class Writer {
public:
    virtual ~Writer() = default;

    virtual int srIndex() const = 0;
    // "[D:] VENDOR MODEL"
    virtual std::string name() const = 0;
    // Hwe_GetMediaStatus's values.
    virtual int mediaStatus() = 0;
    virtual uint32_t freeBlocks() = 0;
    // False when the writer knows no speed for its disc.
    virtual bool speeds(SpeedList& out) = 0;
    virtual void setWriteSpeed(int kbps) = 0; // 0: the fastest
    virtual bool setTray(bool open, std::string& why) = 0;
    // True when the writer's medium is a DVD (strict media enforcement).
    virtual bool holdsDvd() = 0;
    // True when the disc can be blanked (rewritable), or when that is not
    // known.
    virtual bool rewritable() { return true; }

    // Jobs, run on an engine's job thread. A job holds the writer from
    // beginJob to endJob; beginJob refuses a busy writer.
    virtual bool beginJob(std::string& why) = 0;
    virtual void endJob() = 0;
    // The fail point set for the next job, taken (one-shot).
    virtual FailPoint takeFailPoint() = 0;
    // True once the writer is gone (its job then stops).
    virtual bool gone() const = 0;
    // Folder for the image a burn writes first; empty when there is none.
    virtual std::string workFolder() const = 0;

    // Events 5 (progress); the caller posts 4 before.
    virtual bool blank(bool quick, FailPoint fail, JobReport& report, std::string& why) = 0;
    // Writes the image (blocks of 2048 bytes): progress as event 7 in data,
    // closing and read-back as event 8.
    virtual bool burn(const std::string& imagePath, uint64_t blocks, FailPoint fail, JobReport& report,
                      ProgressRange data, std::string& why) = 0;
    virtual void eject() = 0;
};

using WriterList = std::vector<std::shared_ptr<Writer>>;

// The writers an engine offers now, in sr order: the virtual ones while a
// simulation root is set, else the machine's drives.
WriterList currentWriters();
std::shared_ptr<Writer> writerBySr(int sr);

// The speed a burn runs at: 0 (or 65535, "Max") the fastest offered; a
// speed the disc does not offer the nearest offered one below it, or the
// slowest. note gets a sentence for the log when the speed was chosen so.
// With nothing offered, the request as it is.
int resolveWriteSpeed(int requested, const std::vector<int>& offered, std::string& note);

// The writer name for sr index N: "[D:] VENDOR MODEL" with 'D' + N.
std::string writerName(int sr, const std::string& vendor, const std::string& model);

// Simulation state, shared with the engines.
bool simulating();
WriterList virtualWriters();
FailPoint takeImageFailPoint();

// The machine's drives (sysfs under "/").
WriterList realWriters();
// Each real drive's sr index and whether it holds a disc, without taking
// the drive (the tray ioctl).
std::map<int, bool> realDriveStates();

} // namespace hwe

#endif
