// dlopen/dlsym behind the run-time binding helpers of runtime_library.h.
#include "runtime_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace runtime {

// Keeps the final slash, so that openBeside can put a file name straight after it: an object at
// /opt/x/libA.so answers "/opt/x/".
std::string folderOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    // The object may have been reached through a link in another folder;
    // what lies beside it is beside its real file.
    std::string path = info.dli_fname;
    // With a null buffer realpath allocates the result, hence the free. When it fails, the name
    // the loader gave is used as it is.
    if (char* real = realpath(info.dli_fname, nullptr)) {
        path = real;
        free(real);
    }
    const auto slash = path.rfind('/');
    // A name without a slash tells no folder. An empty folder makes openBeside pass the bare file
    // name, which the loader looks up on its own search path.
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

void* openBeside(const std::string& folder, const char* fileName, std::string* error, Binding binding)
{
    const std::string path = folder + fileName;
    // Clears an error left by an earlier call, so that the text read below belongs to this dlopen.
    dlerror();
    void* module = dlopen(path.c_str(), (binding == Binding::Lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
    if (!module && error) {
        const char* why = dlerror();
        *error = std::string("cannot load ") + fileName + " from "
            + (folder.empty() ? std::string("the loader's search path") : folder) + ": "
            + (why ? why : "unknown reason");
    }
    return module;
}

bool bindAll(void* module, const Entry* entries, std::size_t count, std::string* error, const char** missing)
{
    for (std::size_t i = 0; i < count; ++i) {
        // A null module counts as lacking its first entry; with a count of 0 the answer is true.
        void* address = module ? dlsym(module, entries[i].name) : nullptr;
        if (!address) {
            // Earlier passes may have filled slots: if the third of five entries is missing, the
            // first two hold addresses by now and go back to null.
            for (std::size_t j = 0; j < count; ++j)
                *entries[j].slot = nullptr;
            if (error)
                *error = std::string("the library lacks the entry point ") + entries[i].name;
            if (missing)
                *missing = entries[i].name;
            return false;
        }
        *entries[i].slot = address;
    }
    return true;
}

void bindAvailable(void* module, const Entry* entries, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        *entries[i].slot = module ? dlsym(module, entries[i].name) : nullptr;
}

} // namespace runtime
