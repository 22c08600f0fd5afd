// The main of every test program: fixes the environment the tests expect, whether
// they run under ctest or by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// SF_ASAN_RUNTIME: compiled without instrumentation into a program that has the runtime.
#if defined(__SANITIZE_ADDRESS__) || defined(SF_ASAN_RUNTIME)
#include <openssl/crypto.h>
#include <sanitizer/lsan_interface.h>

#include <string_view>

namespace {

// OpenSSL keeps an error queue, random generators and exit handlers per thread,
// freed when the thread ends; the dispatch pool's threads never end, and the
// leak checker cannot see the thread-specific slots that hold them. Its stacks
// stop inside libcrypto (no frame pointers there), so a suppression could only
// name the allocator and would hide every OpenSSL object we leak. The library
// names the file of each allocation instead: these roots are not leaks, and what
// hangs from them is reachable through them.
bool perThreadState(const char* file) {
    static constexpr std::string_view kFiles[] = {"crypto/err/err.c", "crypto/evp/evp_rand.c", "crypto/initthread.c"};
    if (!file) return false;
    const std::string_view f(file);
    for (auto k : kFiles)
        if (f.ends_with(k)) return true;
    return false;
}

void* opensslMalloc(size_t n, const char* file, int) {
    void* p = std::malloc(n);
    if (p && perThreadState(file)) __lsan_ignore_object(p);
    return p;
}

void* opensslRealloc(void* p, size_t n, const char* file, int) {
    void* q = std::realloc(p, n);
    if (q && perThreadState(file)) __lsan_ignore_object(q);
    return q;
}

void opensslFree(void* p, const char*, int) { std::free(p); }

// Before OpenSSL's first allocation, or it keeps its own allocator. The shared
// libraries' initialisers may already allocate (cpp-httplib's sets OpenSSL up
// when it is loaded), so this runs from the program's pre-initialisers, before
// any library's.
bool gOpensslHooked = false;
void hookOpenssl() { gOpensslHooked = CRYPTO_set_mem_functions(opensslMalloc, opensslRealloc, opensslFree) == 1; }
[[gnu::section(".preinit_array"), gnu::used]] void (*kHookOpenssl)() = hookOpenssl;

}  // namespace

// fontconfig keeps caches it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// This compiler's runtime takes a dynamic TLS block (Mesa's, loaded with the GL
// context) whose address is 16 past a page boundary for one with an old glibc
// header in front, and reads its range from the 16 bytes before it: the leak
// checker's tracer then scans garbage and dies at exit, now and then, after a
// suite has passed. The blocks are still scanned, reached from each thread's
// descriptor.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Libraries built without the sanitizer synchronise in ways it cannot see. The
// sanitizer matches a name against every frame of both accesses, so a rule naming
// cairo, glib or FFmpeg (a library, or a function such as av_buffer_unref) would
// also hide our race on a frame or surface we gave them: their callbacks into our
// code and their frees of our memory carry their frames. Only these, then:
// - pango runs fontconfig's start and font matching on threads of its own and
//   hands the results over under glib's locks (futexes the sanitizer cannot see),
//   so fontconfig's own data looks raced; we never give fontconfig a buffer.
// - OpenAL Soft's mixer thread reads the sources' state that calls on our
//   threads change, handed over through its own atomics: its data looks raced.
//   OpenAL runs nothing of ours, and copies our samples within the call, made
//   under the one lock every OpenAL call of ours takes.
// - the testbed's HTTP server library reads its function-local statics (the set
//   of request methods) through the compiler's inline check of their guard, which
//   the sanitizer cannot see either. Only the library's own calls (its copies and
//   compares) go unwatched; the testbed's handlers it calls still are.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\n"
           "race:libopenal.so.1\n"
           "called_from_lib:libcpp-httplib.so.0.11\n";
}
#endif

int main(int argc, char** argv) {
    // Date texts are checked in the school's own time zone.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    setenv("SF_SOURCE_DIR", SF_SOURCE_DIR, 0);
    // No sound card here: OpenAL Soft plays into its null device.
    setenv("ALSOFT_CONF", SF_ALSOFT_CONF, 0);
    // Passwords go to the test's own sandbox, never to the desktop's secret store
    // of whoever runs the tests; the Secret Service tests choose it themselves.
    setenv("SCHOOL_KEYCHAIN_BACKEND", "file", 1);
#if defined(__SANITIZE_ADDRESS__) || defined(SF_ASAN_RUNTIME)
    // Without the hook, OpenSSL's per-thread state shows as leaks: say why.
    if (!gOpensslHooked)
        std::fputs("OpenSSL allocated before the leak checker's hook: its per-thread state shows as leaks\n", stderr);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
