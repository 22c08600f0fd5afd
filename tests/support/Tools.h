#pragma once
// Checks judged by a real tool (plistutil, sqlite3). Without the tool such a check
// would pass unseen, so under CI (CI=true) a missing tool fails the test; on a
// developer's machine it skips with the reason.
//
//   SF_REQUIRE_TOOL("plistutil");

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace testsupport {

inline bool runningUnderCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

// An executable of that name in a folder of PATH.
inline bool toolInstalled(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) dir = ".";
        const std::string file = dir + "/" + std::string(name);
        if (::access(file.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace testsupport

#define SF_REQUIRE_TOOL(tool)                                                                                \
    do {                                                                                                     \
        if (!testsupport::toolInstalled(tool)) {                                                             \
            if (testsupport::runningUnderCI())                                                               \
                GTEST_FAIL() << (tool) << " not installed: CI runs every check (scripts/setup installs it)"; \
            GTEST_SKIP() << (tool) << " not installed (scripts/setup installs it)";                          \
        }                                                                                                    \
    } while (0)
