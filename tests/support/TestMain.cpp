// The main of every test program: fixes the environment the tests expect, whether
// they run under ctest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    // Date texts are checked in the school's own time zone.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    setenv("SF_SOURCE_DIR", SF_SOURCE_DIR, 0);
    // No sound card here: OpenAL Soft plays into its null device.
    setenv("ALSOFT_CONF", SF_ALSOFT_CONF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
