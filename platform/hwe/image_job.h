// The image back-end: a VIDEO_TS folder becomes a checked DVD-Video image.
#ifndef HWE_IMAGE_JOB_H
#define HWE_IMAGE_JOB_H

#include "job_report.h"

#include <cstdint>
#include <string>

namespace hwe {

struct ImageRequest {
    std::string videoTs;       // the VIDEO_TS folder
    std::string label;         // volume label (cut to 32 bytes)
    std::string imagePath;     // where the image goes (written as PATH.part first)
    ProgressRange writing{7, 0, 65535};
    ProgressRange checking{8, 0, 65535};
    bool failMidway = false;   // simulated failure after half the image
    bool failAtFinalise = false; // simulated failure after the check
};

// Checks the folder, runs the image tool, checks the result, renames it
// into place. False with why on failure; nothing is then left at PATH.part
// (nor a new file at PATH). blocks gets the image's size in 2048-byte blocks.
bool writeDvdVideoImage(const ImageRequest& request, JobReport& report, std::string& why,
                        uint64_t* blocks = nullptr);

// The folder check alone: every entry below VIDEO_TS is a regular file that
// can be opened and read. False with why.
bool checkFolderReadable(const std::string& videoTs, std::string& why);

} // namespace hwe

#endif
