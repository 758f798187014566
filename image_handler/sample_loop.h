// Loops over samples written so that the compiler turns them into vector code
// at the project's default optimisation, which vectorizes a loop only when its
// trip count is a known multiple of the vector width.
#pragma once

#include <cstdint>

#define BX_INLINE inline __attribute__((always_inline))

// Built for AVX2 and for the baseline; the loader picks one for the processor.
#define BX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// Clang takes its hint as a demand and warns where a loop cannot be vectorized.
// UndefinedBehaviorSanitizer puts a checked branch to its handler on every
// pointer a sample loop forms (null, alignment, overflow), and no loop holding
// such branches can be vectorized, so with its checks on the loops go unhinted.
#if defined(__clang__)
#if __has_feature(undefined_behavior_sanitizer)
#define BX_INDEPENDENT_ITERATIONS
#else
#define BX_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#endif
#else
#define BX_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#endif

// Kernels written with AVX2 intrinsics are built with this attribute and
// called only where HasAvx2() holds; each has a plain form beside it.
#if defined(__x86_64__) && defined(__GNUC__)
#define BX_HAVE_AVX2 1
#define BX_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define BX_HAVE_AVX2 0
#endif

namespace bximg {

#if BX_HAVE_AVX2
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// f(i) for i in [0, n): in blocks of a fixed count, then one by one. The
// iterations of f must be independent of each other: each writes only its own
// elements and reads none that another iteration writes.
template <class F>
BX_INLINE void ForEachSample(int64_t n, F&& f) {
    constexpr int64_t kBlock = 32;
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        BX_INDEPENDENT_ITERATIONS
        for (int64_t j = 0; j < kBlock; ++j) f(i + j);
    for (; i < n; ++i) f(i);
}

}  // namespace bximg
