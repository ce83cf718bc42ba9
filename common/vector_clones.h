// VECTOR_CLONES on a pixel loop builds it for the wider vector units too;
// the loader picks what the processor has. Not under the thread sanitizer,
// whose run time is not up yet when the loader chooses.
//
// PROJECT_AVX512_KERNELS: the pixel loops whose plain form the compiler
// cannot make as fast as a copy also have a hand-written AVX-512 body
// (__attribute__((target("avx512f")))), taken when cpuHasAvx512f() says the
// processor and the system both have it.
#ifndef PROJECT_VECTOR_CLONES_H
#define PROJECT_VECTOR_CLONES_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(thread_sanitizer)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef VECTOR_CLONES
#define VECTOR_CLONES
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define PROJECT_AVX512_KERNELS 1
#include <cstddef>
namespace project {
// The mask of the first n (fewer than sixteen) lanes of a vector of sixteen:
// the last pixels of a row, loaded and stored through it.
inline unsigned short firstLanes(size_t n)
{
    return static_cast<unsigned short>((1u << n) - 1);
}

// True where AVX-512F runs: the processor has it and the system saves its
// registers (the run-time check reads both). Asked once.
inline bool cpuHasAvx512f()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
} // namespace project
#endif

#endif
