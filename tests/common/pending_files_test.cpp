// One signal-time clean-up call reaches the temporary files of every library
// of the process: the host's own, libkorvel's, an engine's loaded at run
// time without the logging library, each with a list of its own. Whichever
// library's entry the host's handler calls, nothing is left behind.
#include "atomic_output.h"
#include "korvel/cleanup.h"
#include "utility.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Entry = void (*)();
Entry g_entry = nullptr;

extern "C" void cleanUpAndExit(int)
{
    g_entry();
    _exit(0);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct Library {
    void* handle = nullptr;
    template <class F>
    F get(const char* name) const
    {
        return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
    }
};

class PendingFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Loaded the way a burner loads its engine: local, at run time.
        alone_.handle = ::dlopen(PENDING_WRITER_ALONE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(alone_.handle, nullptr) << ::dlerror();
        engine_.handle = ::dlopen(VSO_HWE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(engine_.handle, nullptr) << ::dlerror();
        linked_.handle = ::dlopen(PENDING_WRITER_LINKED_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(linked_.handle, nullptr) << ::dlerror();
    }

    QTemporaryDir dir_;
    Library alone_, engine_, linked_;
};

TEST_F(PendingFilesTest, OneCallRemovesEveryLibrarysPendingFiles)
{
    const struct {
        const char* name;
        Entry entry;
    } entries[] = {
        {"UtilityRemovePendingFiles", &UtilityRemovePendingFiles},
        {"Korvel_RemovePendingFiles", &Korvel_RemovePendingFiles},
        {"Hwe_RemovePendingFiles", engine_.get<Entry>("Hwe_RemovePendingFiles")},
        {"the host's own helpers", &fileout::removePendingForSignal},
        {"a library without the logging library", alone_.get<Entry>("PendingWriter_RemovePendingFiles")},
        {"a library linked to it", linked_.get<Entry>("PendingWriter_RemovePendingFiles")},
    };
    using Begin = const char* (*)(const char*);
    using Remember = int (*)(const char*);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.entry, nullptr);
        const std::string root = dir_.path().toStdString() + "/" + std::to_string(&e - entries);
        const std::string folder = root + "/stage";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // The host's own output, inside a folder the run-time library
            // keeps pending: that folder goes only once the host's file is
            // gone, whichever list is run first.
            fileout::AtomicOutput own;
            std::string paths;
            if (own.open(folder + "/own.txt", fileout::AtomicOutput::RegularOnly) && own.write("partial"))
                paths += own.temporaryPath() + "\n";
            if (alone_.get<Remember>("PendingWriter_RememberFolder")(folder.c_str()) >= 0)
                paths += folder + "\n";
            if (const char* t = alone_.get<Begin>("PendingWriter_Begin")((root + "/alone.txt").c_str()))
                paths += std::string(t) + "\n";
            if (const char* t = linked_.get<Begin>("PendingWriter_Begin")((root + "/linked.txt").c_str()))
                paths += std::string(t) + "\n";
            ssize_t ignored = ::write(fds[1], paths.data(), paths.size());
            (void)ignored;
            ::close(fds[1]);
            g_entry = e.entry;
            struct sigaction action {};
            action.sa_handler = cleanUpAndExit;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGTERM, &action, nullptr);
            ::raise(SIGTERM);
            _exit(3);
        }
        ::close(fds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const QStringList paths = QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(paths.size(), 4) << out;
        for (const QString& p : paths)
            EXPECT_FALSE(exists(p.toStdString())) << p.toStdString();
        // The outputs themselves were never made.
        EXPECT_EQ(QDir(QString::fromStdString(root)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

} // namespace
