/*
 * Turns a VIDEO_TS folder into an image by running genisoimage as a child process and checking
 * what it wrote. The folder is checked first, then the tool writes to a partial file beside the
 * target, and only a partial file that passes the DVD-Video check is renamed to the requested
 * path. The child's output is cut into lines that feed the progress, the log and the text of a
 * failure. Once the tool may have created the partial file, failures go through one helper that
 * removes it.
 */
#include "image_job.h"

#include "child_process.h"
#include "dvd_check.h"
#include "genisoimage_output.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwe {

namespace {

const char kImageTool[] = "genisoimage";
const char kVideoTsName[] = "VIDEO_TS";
const char kPartSuffix[] = ".part";
constexpr uint64_t kBlockSize = 2048;

std::string errnoText(int e)
{
    return std::strerror(e);
}

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Walks the folder and its subfolders and stops at the first entry that will not do, so why names
// that one. Links are refused before the descent, so a link cannot lead it in a circle. Failures
// only clear ok, so that closedir is reached on each path.
bool checkTree(const std::string& folder, std::string& why)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        why = "cannot read the folder " + folder + ": " + errnoText(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error. Only errno tells them apart, so it
        // has to be cleared before each call.
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) {
            if (errno != 0) {
                why = "cannot list " + folder + ": " + errnoText(errno);
                ok = false;
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        // lstat, not stat: stat would follow a link and the test for links below would never hold.
        if (lstat(path.c_str(), &st) != 0) {
            why = "cannot read " + path + ": " + errnoText(errno);
            ok = false;
        } else if (S_ISLNK(st.st_mode)) {
            why = path + " is a symbolic link, which the image tool leaves out";
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = checkTree(path, why);
        } else if (!S_ISREG(st.st_mode)) {
            why = path + " is not a regular file";
            ok = false;
        } else {
            // A file can open and still not be readable, so one byte is read as well. An empty
            // file has none to give, and opening it is enough.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            char byte;
            if (fd < 0 || (st.st_size > 0 && pread(fd, &byte, 1, 0) != 1)) {
                why = "cannot read " + path + ": " + errnoText(errno);
                ok = false;
            }
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

bool checkFolderReadable(const std::string& videoTs, std::string& why)
{
    return checkTree(videoTs, why);
}

bool writeDvdVideoImage(const ImageRequest& request, JobReport& report, std::string& why,
                        uint64_t* blocks)
{
    if (request.imagePath.empty()) {
        why = "no image path was given";
        return false;
    }
    const std::string videoTs = stripTrailingSlashes(request.videoTs);
    struct stat st;
    if (videoTs.empty() || stat(videoTs.c_str(), &st) != 0) {
        why = "the folder " + request.videoTs + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = request.videoTs + " is not a folder";
        return false;
    }
    const auto slash = videoTs.rfind('/');
    const std::string base = slash == std::string::npos ? videoTs : videoTs.substr(slash + 1);
    if (base != kVideoTsName) {
        why = request.videoTs + " is not a VIDEO_TS folder";
        return false;
    }
    // The tool gets the parent, so that VIDEO_TS becomes a folder in the image's root.
    // "/media/VIDEO_TS" gives "/media", "/VIDEO_TS" gives "/", and a bare "VIDEO_TS" gives ".".
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : videoTs.substr(0, slash));
    if (!checkFolderReadable(videoTs, why))
        return false;

    report.progress(request.writing.code, request.writing.lo);

    // A trial file tells an unwritable target plainly before the tool runs.
    // It is removed again: the tool must create the file itself, since on
    // ext4 truncating an existing file makes its close wait for the data
    // to reach the disk.
    const std::string part = request.imagePath + kPartSuffix;
    unlink(part.c_str()); // a partial image left by an earlier run
    {
        // O_EXCL refuses whatever the unlink above could not remove, a folder of that name for
        // instance.
        const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            why = "cannot write the image " + part + ": " + errnoText(errno);
            return false;
        }
        close(fd);
        unlink(part.c_str());
    }
    // From here on a failure returns through this, or the partial image would stay behind.
    auto fail = [&](const std::string& cause) {
        unlink(part.c_str());
        why = cause;
        return false;
    };

    // "--" ends the options, so a parent whose name begins with a dash is still taken as a path.
    const std::vector<std::string> argv = {
        kImageTool, "-dvd-video", "-udf", "-input-charset", "utf-8",
        "-V", cutLabel(request.label), "-o", part, "--", parent};
    // The start of a line whose end has not come yet: the child's output arrives in pieces that
    // may break anywhere.
    std::string pending;
    std::string lastToolMessage;
    double done = 0;
    bool failedMidway = false;
    // Progress lines only move the progress and stay out of the log. Other lines are logged, and
    // the last that toolMessage recognises is kept to explain a failing exit status.
    auto onLine = [&](const std::string& line) {
        if (auto fraction = parseProgressLine(line)) {
            done = *fraction;
            report.progress(request.writing.code, request.writing.at(done));
            return;
        }
        if (auto message = toolMessage(line))
            lastToolMessage = *message;
        report.log(line);
    };
    const ChildResult child = runChild(
        argv, [&](const char* data, size_t size) { splitLines(pending, data, size, onLine); },
        [&] {
            // done is set by onLine from the tool's own progress lines. The flag records that this
            // stop was the simulated one and not a cancel.
            if (request.failMidway && done >= 0.5)
                failedMidway = true;
            return report.cancelled() || failedMidway;
        });
    // A last line without a newline is still waiting here, and it may hold the reason for a
    // failure.
    if (!pending.empty())
        onLine(pending);

    if (!child.started)
        return fail(child.error);
    // Comes before child.stopped, or the simulated stop could be told as "cancelled".
    if (failedMidway)
        return fail("simulated failure midway through the image");
    if (child.stopped)
        return fail("cancelled");
    if (child.exitStatus != 0) {
        std::string cause = kImageTool;
        if (child.signal)
            cause += " ended by signal " + std::to_string(child.signal);
        else
            cause += " ended with status " + std::to_string(child.exitStatus);
        if (!lastToolMessage.empty())
            cause += ": " + lastToolMessage;
        return fail(cause);
    }
    // The tool can end before a line of half or more was seen, as with a small image. The
    // simulated failure still has to happen then.
    if (request.failMidway)
        return fail("simulated failure midway through the image");
    report.progress(request.writing.code, request.writing.hi);

    report.progress(request.checking.code, request.checking.lo);
    std::string checkWhy;
    if (!checkDvdVideo(part, videoTs, checkWhy))
        return fail("the written image is no valid DVD-Video: " + checkWhy);
    if (stat(part.c_str(), &st) != 0)
        return fail("cannot read the image " + part + ": " + errnoText(errno));
    // A file of 1073741824 bytes gives 524288 blocks. The value is set before the last steps, so
    // it can be filled in even when the function then returns false.
    if (blocks)
        *blocks = static_cast<uint64_t>(st.st_size) / kBlockSize;
    // The last look at a cancel: after the rename the new image has taken the place of any earlier
    // one.
    if (report.cancelled())
        return fail("cancelled");
    if (request.failAtFinalise)
        return fail("simulated failure while finishing the image");
    // Both names are in the same folder, so the rename replaces the target in one step. Until then
    // an earlier image at that path is untouched.
    if (rename(part.c_str(), request.imagePath.c_str()) != 0)
        return fail("cannot rename " + part + " to " + request.imagePath + ": " + errnoText(errno));
    report.progress(request.checking.code, request.checking.hi);
    return true;
}

} // namespace hwe
