// Moving a finished export into its folder so that the folder is always the
// old export or the new one, across a failed rename and across kill -9:
// the files of the old export that go (those the new one replaces or no
// longer lists, and the old index) are first moved aside into the export's
// staging folder, then the new files in, the index last. Before the first
// move a journal in the staging folder lists both sets of names; a run
// that finds the journal of an export no live process holds finishes the
// move (the new index is in: the old files go) or undoes it (the new files
// go back, the old ones return), and removes the staging folder.
#ifndef KORVEL_CLI_EXPORT_MOVE_IN_H
#define KORVEL_CLI_EXPORT_MOVE_IN_H

#include <memory>
#include <string>
#include <vector>

namespace exportdir {

// The journal and the folder of the old files, inside the staging folder.
extern const char kJournalName[];
extern const char kAsideName[];

// Whether `name` is one an export writes into its folder (index.json,
// subtitle-NNNNN.png): the only names a journal may move.
bool isExportName(const std::string& name);

struct Plan {
    std::string folder;             // the export's folder (absolute)
    std::string staging;            // the staging folder inside it (absolute)
    std::vector<std::string> fresh; // the new files in the staging folder, the index last
    std::vector<std::string> old;   // the files in the folder that go
};

// Moves the new files in as above. On a failure the folder is put back as
// it was and false returned with the cause; `*undone` tells whether that
// worked (when it did not, the journal stays, and the next export finishes
// putting it back). The caller holds the folder's lock (FolderLock) from
// before it reads what the folder holds.
bool moveIn(const Plan& plan, std::string* error, bool* undone);

// Finishes or undoes every move-in into `folder` that an export killed
// part-way left (a staging folder with a journal, which no live export
// holds locked), and removes those staging folders. False with the cause
// when one cannot be finished or undone (it is left for a later run).
bool recoverInterrupted(const std::string& folder, std::string* error);

// An exclusive lock on a folder (flock), while it lives: exports into one
// folder move their files in one at a time, and a recovery does not meet a
// move-in under way. -1 descriptor when the folder cannot be opened (no lock
// then; locks are advice).
class FolderLock {
public:
    explicit FolderLock(const std::string& folder, bool wait = true);
    // Takes over `lockedFd`, a descriptor that already holds the lock (as
    // fileout::makeOwnFolder gives one).
    static std::unique_ptr<FolderLock> adopt(int lockedFd);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }
    int fd() const { return fd_; }

private:
    FolderLock() = default;
    int fd_ = -1;
    bool held_ = false;
};

} // namespace exportdir

#endif
