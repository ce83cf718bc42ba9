/* Loaded into the image tool when SOURCE_DATE_EPOCH is set: its clock then
 * stands at that time, so the volume dates it writes are those of the
 * build, not of the moment. Built without sanitizers: it goes into a
 * program that has none. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static long long fixedTime = -1;

__attribute__((constructor)) static void readEpoch(void)
{
    const char* s = getenv("SOURCE_DATE_EPOCH");
    long long v = 0;
    if (!s || !*s)
        return;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9' || v > 100000000000LL)
            return;
        v = v * 10 + (*s - '0');
    }
    fixedTime = v;
}

__attribute__((visibility("default"))) time_t time(time_t* out)
{
    struct timespec now;
    time_t t;
    if (fixedTime >= 0) {
        t = (time_t)fixedTime;
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
        t = now.tv_sec;
    }
    if (out)
        *out = t;
    return t;
}

__attribute__((visibility("default"))) int gettimeofday(struct timeval* tv, void* tz)
{
    struct timespec now;
    (void)tz;
    if (!tv)
        return 0;
    if (fixedTime >= 0) {
        tv->tv_sec = (time_t)fixedTime;
        tv->tv_usec = 0;
        return 0;
    }
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

/* The tool also takes processor time into the UDF volume set identifier. */
__attribute__((visibility("default"))) clock_t clock(void)
{
    struct timespec now;
    if (fixedTime >= 0)
        return 0;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return (clock_t)-1;
    return (clock_t)(now.tv_sec * CLOCKS_PER_SEC + now.tv_nsec / (1000000000L / CLOCKS_PER_SEC));
}
