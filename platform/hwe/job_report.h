// What a running job reports to: progress and log texts become the engine's
// events; the job looks at cancelled() between steps.
#ifndef HWE_JOB_REPORT_H
#define HWE_JOB_REPORT_H

#include "vso_hwe.h"

#include <atomic>
#include <string>

namespace hwe {

// What a job has done to its disc so far (HWE_DISC_* of vso_hwe.h; a
// partly written disc is said as HWE_DISC_PARTLY_WRITTEN here and told
// apart by the disc's kind when the job ends).
class JobReport {
public:
    virtual ~JobReport() = default;
    void setDisc(int state)
    {
        disc_ = state;
        discChanged(state);
    }
    int disc() const { return disc_; }
    // HWE_JOB_* options of this job (Hwe_SetJobOptions at its start).
    int options = 0;
    // code: an event code of progress (5, 7, 8); value 0..HWE_PROGRESS_MAX.
    virtual void progress(int code, int value) = 0;
    virtual void log(const std::string& text) = 0;
    virtual bool cancelled() const = 0;

protected:
    virtual void discChanged(int) {}

private:
    std::atomic<int> disc_{HWE_DISC_UNTOUCHED};
};

// Maps a fraction of a stage onto the range [lo, hi] of progress values.
struct ProgressRange {
    int code;
    int lo;
    int hi;
    int at(double fraction) const
    {
        if (fraction < 0)
            fraction = 0;
        if (fraction > 1)
            fraction = 1;
        return lo + static_cast<int>((hi - lo) * fraction);
    }
};

} // namespace hwe

#endif
