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

std::string formatLine(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

extern "C" void Log(int level, const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string line = formatLine(format, args);
    va_end(args);
    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    g_sink(level, line.c_str(), g_user);
}

extern "C" void UtilitySetLogSink(UtilityLogSink sink, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(sinkMutex());
    g_sink = sink ? sink : stderrSink;
    g_user = sink ? user : nullptr;
}
