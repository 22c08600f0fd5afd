#pragma once
// Invariant checks.
//
// SF_CHECK(cond) is always on: when cond is false it prints the file, the line,
// the condition and the calling thread's name to stderr and aborts. Use it where
// going on would corrupt state or data.
//
// SF_DCHECK(cond) is the same check where SF_DCHECK_ON is set by the build: every
// build the tests run (debug, sanitizers, scripts/test's RelWithDebInfo); a
// product Release build leaves it out. Left out, the condition is still compiled
// (so it cannot rot) but never evaluated: it must have no effect the program needs.

namespace platform::dispatch::detail {
[[noreturn]] void checkFailed(const char* file, int line, const char* condition) noexcept;
}  // namespace platform::dispatch::detail

#define SF_CHECK(cond)                            \
    (__builtin_expect(static_cast<bool>(cond), 1) \
         ? (void)0                                \
         : ::platform::dispatch::detail::checkFailed(__FILE__, __LINE__, #cond))

#if defined(SF_DCHECK_ON) && SF_DCHECK_ON
#define SF_DCHECK_IS_ON 1
#define SF_DCHECK(cond) SF_CHECK(cond)
#else
#define SF_DCHECK_IS_ON 0
#define SF_DCHECK(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
