// Fontconfig keeps caches it never frees and loses some of their pointers; those are
// the library's, not ours, and would drown real leaks in the sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
