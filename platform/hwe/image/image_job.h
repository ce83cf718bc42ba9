// The image back-end: a VIDEO_TS folder becomes a checked DVD-Video image.
#ifndef HWE_IMAGE_JOB_H
#define HWE_IMAGE_JOB_H

#include "job_report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fileout {
class AtomicOutput;
}

namespace hwe {

struct ImageRequest {
    std::string videoTs;   // the VIDEO_TS folder
    std::string label;     // volume label (cut to 32 bytes)
    std::string imagePath; // where the image goes (a temporary file beside it first)
    ProgressRange writing{7, 0, 65535};
    ProgressRange checking{8, 0, 65535};
    bool failMidway = false;     // simulated failure after half the image
    bool failAtFinalise = false; // simulated failure after the check
    bool failNoMemory = false;   // simulated std::bad_alloc after half the image
};

// What goes into the image of a folder, known before anything is written.
struct ImagePlan {
    std::string videoTs;                    // the VIDEO_TS folder, without trailing slashes
    std::string parent;                     // its parent folder
    bool hasAudioTs = false;                // PARENT/AUDIO_TS goes in too
    std::vector<std::string> leftOut;       // other entries of the parent, not in the image
    std::vector<std::string> dvdFiles;      // the DVD's own files in VIDEO_TS (VIDEO_TS.IFO, VTS_01_1.VOB, ...)
    std::vector<std::string> leftOutInside; // the other entries of VIDEO_TS, not in the image
    uint64_t blocks = 0;                    // the image's size in 2048-byte blocks
    // Every file that goes in (its path and size when planned): a file that
    // changes or goes while the image is written is named by them.
    std::vector<std::pair<std::string, long long>> files;
};

// One file's or folder's extent in an image's ISO 9660 tree.
struct IsoExtent {
    uint64_t start = 0; // block
    uint64_t bytes = 0;
    std::string name; // as recorded, without the version (";1")
};

// Every file and folder extent of the ISO 9660 tree of the image open at fd
// (imageBlocks 2048-byte blocks long). False when it cannot be read (errno
// from the read, EIO when the image ends early) or is no ISO 9660 tree
// (errno EINVAL).
bool listIsoExtents(int fd, uint64_t imageBlocks, std::vector<IsoExtent>& files, std::vector<IsoExtent>& dirs);

// The first file of plan that is no longer as planned (gone, or of another
// size), in words; empty when all are.
std::string changedFile(const ImagePlan& plan);

// Checks the folder (readable, no links, the DVD-Video structure the IFOs
// give) and computes the image's size with the image tool. False with why.
bool planDvdVideoImage(const std::string& videoTs, ImagePlan& plan, std::string& why);

// True when the folder holding path can take bytes more; else why names
// the folder and what is missing.
bool folderHasRoom(const std::string& folder, uint64_t bytes, std::string& why);

// Builds the image of plan into out (open, a regular file), then checks it
// and zeroes what lies between the files. Does not commit. False with why.
bool buildDvdVideoImage(const ImagePlan& plan, const ImageRequest& request, fileout::AtomicOutput& out,
                        JobReport& report, std::string& why);

// The whole image job: plan, room, build, check, rename into place. False
// with why on failure; nothing is then left beside PATH, nor a new file at
// PATH. blocks gets the image's size in 2048-byte blocks.
bool writeDvdVideoImage(const ImageRequest& request, JobReport& report, std::string& why, uint64_t* blocks = nullptr);

// The folder the engine makes its temporary folders in: TMPDIR when it is
// set, /tmp otherwise. A TMPDIR that is missing is not replaced by another
// folder: making a folder there fails and says so.
std::string temporaryFolder();

// A folder of this process's own (mode 0700, made with mkdtemp in `in`,
// named PREFIX-XXXXXX), removed with what is left in it when the object
// goes, and on a signal through the pending paths.
class PrivateFolder {
public:
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();
    bool make(const std::string& in, const char* prefix, std::string& why);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int pending_ = -1;
    int lock_ = -1; // held while the folder exists: a later run leaves it alone
};

// The folder check alone: every DVD file of VIDEO_TS (VIDEO_TS.IFO,
// VTS_01_1.VOB, ...) is a regular file that can be opened and read; their
// names go to dvdFiles, the other entries (left out of the image) to
// others, both sorted. False with why.
bool checkFolderReadable(const std::string& videoTs, std::string& why, std::vector<std::string>* dvdFiles = nullptr,
                         std::vector<std::string>* others = nullptr);

} // namespace hwe

#endif
