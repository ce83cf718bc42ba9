// The checks of the installed-host programs: a failed check is reported on
// standard error and counted; main returns hostExitStatus().
#ifndef HOST_CHECK_H
#define HOST_CHECK_H

#include <cstdio>

inline int& hostFailures()
{
    static int failures = 0;
    return failures;
}

#define CHECK(cond) \
    do { \
        if (!(cond)) { \
            std::fprintf(stderr, "check failed: %s\n", #cond); \
            ++hostFailures(); \
        } \
    } while (0)

inline int hostExitStatus()
{
    return hostFailures() == 0 ? 0 : 1;
}

#endif
