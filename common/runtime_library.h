// Binding of a shared library loaded at run time: opened from the folder of
// the library (or program) that asks for it, every named entry resolved or
// none. Used for the engines both libraries and the hosts load.
#ifndef COMMON_RUNTIME_LIBRARY_H
#define COMMON_RUNTIME_LIBRARY_H

#include <cstddef>
#include <string>

namespace runtime {

// One entry to resolve: its exported name and where its address goes.
struct Entry {
    const char* name;
    void** slot;
};

// The folder (resolved, without links, with a trailing slash) of the loaded
// object that holds `address`; empty when the loader cannot say.
std::string folderOf(const void* address);

// When the loader resolves the functions the opened library calls: all at
// once (a missing one fails the open), or each at its first call (a library
// that pulls in many others opens with less work).
enum class Binding { Now, Lazy };

// Opens `folder + fileName` (RTLD_LOCAL). On failure returns null and sets
// `error` to a sentence naming the folder and the loader's reason.
void* openBeside(const std::string& folder, const char* fileName, std::string* error, Binding binding = Binding::Now);

// Resolves every entry of `entries` in `module`. All or none: when one is
// missing, every slot is set to null, false is returned, `error` names the
// missing entry in a sentence and `missing` (when given) points to its name.
bool bindAll(void* module, const Entry* entries, std::size_t count, std::string* error, const char** missing = nullptr);

// Resolves the entries that exist; the others stay null. Never fails.
void bindAvailable(void* module, const Entry* entries, std::size_t count);

} // namespace runtime

#endif
