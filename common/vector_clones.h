// VECTOR_CLONES on a pixel loop builds it for the wider vector units too;
// the loader picks what the processor has. Not under the thread sanitizer,
// whose run time is not up yet when the loader chooses.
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

#endif
