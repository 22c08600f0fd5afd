#include "platform/dispatch/Check.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace platform::dispatch::detail {

void checkFailed(const char* file, int line, const char* condition) noexcept {
    // The thread's name tells a pool thread from the main thread at a glance.
    char name[32] = "?";
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    std::fprintf(stderr, "%s:%d: check failed: %s (thread %s)\n", file, line, condition, name);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform::dispatch::detail
