// Every test process works in a temporary folder of its own: before main,
// TMPDIR is pointed at a new folder in the one it names (else /tmp), which
// is removed with what it holds when the process ends. Tests that run at
// once then never see each other's temporary files, and a clean-up of
// leftovers that one test's code does in TMPDIR cannot reach another's.
//
// The folder is open to every user and sticky, as /tmp is: some tests run
// a program as an unprivileged user, which makes its own folders there.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes `path` with what it holds, never following a link.
void removeTree(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU); // a test may have made it read-only
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    for (const std::string& name : names)
        removeTree(path + "/" + name);
    rmdir(path.c_str());
}

class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/test-";
        pattern += program_invocation_short_name;
        pattern += "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()) || chmod(name.data(), 01777) != 0 || setenv("TMPDIR", name.data(), 1) != 0)
            return; // the tests run in the shared folder then
        path_ = name.data();
        owner_ = getpid();
    }
    ~OwnTemporaryFolder()
    {
        // Not from a child that a test forked and that exits normally.
        if (!path_.empty() && getpid() == owner_)
            removeTree(path_);
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

private:
    std::string path_;
    pid_t owner_ = -1;
};

OwnTemporaryFolder ownTemporaryFolder;

} // namespace
