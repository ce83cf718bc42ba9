// An export's move-in with a journal (export_move_in.h).
#include "export_move_in.h"

#include "atomic_output.h"
#include "eintr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exportdir {

const char kJournalName[] = "move-in";
const char kAsideName[] = "aside";

namespace {

const char kJournalHeader[] = "korvel-cli export move-in 1";
const char kIndexName[] = "index.json";

std::string join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string cause(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

bool renameEntry(const std::string& from, const std::string& to, std::string* error)
{
    if (fileout::retryInterrupted([&] { return std::rename(from.c_str(), to.c_str()); }) == 0)
        return true;
    if (error)
        *error = cause("cannot move " + from + " to " + to, errno);
    return false;
}

void syncFolder(const std::string& folder)
{
    const int fd = fileout::retryInterrupted(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) {
        fileout::retryInterrupted([&] { return ::fsync(fd); });
        ::close(fd);
    }
}

// Removes a folder and what it holds (files, and folders one level down:
// the staging folder holds its files and the folder of the old ones).
void removeTree(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (d) {
        std::vector<std::string> names;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
        // The journal first: a folder left half removed is then a plain
        // leftover, never a move-in to finish.
        ::unlink(join(folder, kJournalName).c_str());
        for (const std::string& name : names) {
            const std::string path = join(folder, name);
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(path);
            else
                ::unlink(path.c_str());
        }
    }
    ::rmdir(folder.c_str());
}

std::string journalText(const Plan& plan)
{
    std::string text = std::string(kJournalHeader) + "\n";
    for (const std::string& n : plan.fresh)
        text += "new " + n + "\n";
    for (const std::string& n : plan.old)
        text += "old " + n + "\n";
    text += "end\n";
    return text;
}

// The plan a journal gives; false for a journal this program did not write
// whole (a name it never writes, no end line).
bool readJournal(const std::string& staging, Plan* plan)
{
    std::ifstream in(join(staging, kJournalName));
    if (!in)
        return false;
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader)
        return false;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        const std::string name = line.size() > 4 ? line.substr(4) : std::string();
        if (!isExportName(name))
            return false;
        if (line.compare(0, 4, "new ") == 0)
            plan->fresh.push_back(name);
        else if (line.compare(0, 4, "old ") == 0)
            plan->old.push_back(name);
        else
            return false;
    }
    return ended;
}

// Puts the folder back as it was before the move-in: the new files that
// are in go back to the staging folder, the old ones return. False (with
// the cause) when a move fails; what is left is still described by the
// journal, so the next run carries on from there.
bool undo(const Plan& plan, std::string* error)
{
    const std::string aside = join(plan.staging, kAsideName);
    for (const std::string& n : plan.fresh) {
        // Moved in when it is no longer in the staging folder.
        if (!exists(join(plan.staging, n)) && exists(join(plan.folder, n))
            && !renameEntry(join(plan.folder, n), join(plan.staging, n), error))
            return false;
    }
    for (const std::string& n : plan.old) {
        if (exists(join(aside, n)) && !renameEntry(join(aside, n), join(plan.folder, n), error))
            return false;
    }
    syncFolder(plan.folder);
    return true;
}

// Moved in whole once the new index is in: the new index leaves the staging
// folder last.
bool committed(const Plan& plan)
{
    return !exists(join(plan.staging, kIndexName));
}

} // namespace

bool isExportName(const std::string& name)
{
    if (name == kIndexName)
        return true;
    // subtitle-NNNNN.png, five digits or more
    const std::string head = "subtitle-", tail = ".png";
    if (name.size() < head.size() + 5 + tail.size() || name.compare(0, head.size(), head) != 0
        || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

FolderLock::FolderLock(const std::string& folder, bool wait)
{
    fd_ = fileout::retryInterrupted(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW); });
    if (fd_ >= 0)
        held_ = fileout::retryInterrupted([&] { return ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)); }) == 0;
}

std::unique_ptr<FolderLock> FolderLock::adopt(int lockedFd)
{
    std::unique_ptr<FolderLock> lock(new FolderLock());
    lock->fd_ = lockedFd;
    lock->held_ = lockedFd >= 0;
    return lock;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

bool moveIn(const Plan& plan, std::string* error, bool* undone)
{
    *undone = true;
    const std::string aside = join(plan.staging, kAsideName);
    if (fileout::retryInterrupted([&] { return ::mkdir(aside.c_str(), 0700); }) != 0 && errno != EEXIST) {
        *error = cause("cannot write into " + plan.folder, errno);
        return false;
    }
    // The journal reaches the disk before anything moves (the new files
    // have already).
    std::string why;
    const std::string text = journalText(plan);
    if (!fileout::writeWholeFile(join(plan.staging, kJournalName), text.data(), text.size(), &why)) {
        *error = why;
        return false;
    }
    bool moved = true;
    for (const std::string& n : plan.old) {
        const std::string from = join(plan.folder, n);
        if (exists(from) && !renameEntry(from, join(aside, n), error)) {
            moved = false;
            break;
        }
    }
    for (size_t i = 0; moved && i < plan.fresh.size(); ++i) {
        if (!renameEntry(join(plan.staging, plan.fresh[i]), join(plan.folder, plan.fresh[i]), error))
            moved = false;
    }
    if (!moved) {
        std::string undoError;
        *undone = undo(plan, &undoError);
        if (!*undone)
            *error += "; putting the old files back failed too (" + undoError + "): the next export does";
        return false;
    }
    syncFolder(plan.folder);
    // The old files and the journal go with the staging folder.
    removeTree(plan.staging);
    return true;
}

bool recoverInterrupted(const std::string& folder, std::string* error)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return true; // nothing there to finish
    std::vector<std::string> candidates;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, 8, ".export-") == 0)
            candidates.push_back(name);
    }
    closedir(d);
    if (candidates.empty())
        return true;
    FolderLock folderLock(folder);
    bool ok = true;
    for (const std::string& name : candidates) {
        Plan plan;
        plan.folder = folder;
        plan.staging = join(folder, name);
        struct stat st {};
        if (lstat(plan.staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
            || !exists(join(plan.staging, kJournalName)))
            continue;
        FolderLock own(plan.staging, false);
        if (own.fd() >= 0 && !own.held())
            continue; // a live export's
        if (!readJournal(plan.staging, &plan))
            continue; // not a journal of this program's: left alone
        std::string why;
        if (!committed(plan) && !undo(plan, &why)) {
            if (ok)
                *error = "an interrupted export in " + folder + " cannot be put back: " + why;
            ok = false;
            continue;
        }
        removeTree(plan.staging);
    }
    syncFolder(folder);
    return ok;
}

} // namespace exportdir
