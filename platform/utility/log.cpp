// Log: printf-style formatting into a line of any length, then one call of
// the installed sink under a lock, so lines from several threads never mix.
// The lock is recursive: a sink may log, or install another sink, itself.
#include "utility.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

void stderrSink(int level, const char* line, void*)
{
    std::fprintf(stderr, "%d %s\n", level, line);
    std::fflush(stderr);
}

std::recursive_mutex& sinkMutex()
{
    static std::recursive_mutex m;
    return m;
}

UtilityLogSink g_sink = stderrSink;
void* g_user = nullptr;

} // namespace

extern "C" void Log(int level, const char* format, ...)
{
    if (!format)
        return;
    // Most lines fit the buffer on the stack; a longer one is formatted
    // again into one of its length.
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string big;
    const char* line = small;
    if (n < 0) {
        small[0] = '\0';
    } else if (static_cast<size_t>(n) >= sizeof small) {
        big.assign(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&big[0], big.size(), format, again);
        big.resize(static_cast<size_t>(n));
        line = big.c_str();
    }
    va_end(again);
    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    g_sink(level, line, g_user);
}

extern "C" void UtilitySetLogSink(UtilityLogSink sink, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    g_sink = sink ? sink : stderrSink;
    g_user = sink ? user : nullptr;
}
