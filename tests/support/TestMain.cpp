// The main of every test program: fixes the environment the tests expect, whether
// they run under ctest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
// Libraries that keep state for the life of the process, never ours:
// - OpenSSL keeps its error queue and random generators per thread, and the
//   dispatch pool's threads never exit; the fast unwinder stops inside libcrypto,
//   so only its allocator frames identify it (our own TLS objects are counted by
//   the socket tests instead);
// - fontconfig keeps caches it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Libraries built without the thread sanitizer synchronise in ways it cannot see:
// pango starts fontconfig on a thread of its own and hands the result over under
// glib's locks; FFmpeg's frame threads release buffers through its own atomics.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\n"
           "race:libpangoft2-1.0.so.0\n"
           "race:libglib-2.0.so.0\n"
           "race:libcairo.so.2\n"
           "race:libavutil.so.57\n"
           "race:libavcodec.so.59\n";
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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
