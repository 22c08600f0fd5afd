#pragma once
// Checks judged by a real tool (plistutil, sqlite3, ffprobe). Without the tool such a check
// would pass unseen, so under CI (CI=true) a missing tool fails the test; on a
// developer's machine it skips with the reason.
//
//   SF_REQUIRE_TOOL("plistutil");

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

// What a shell command prints on its standard output (add " 2>&1" for its
// errors too), and its wait status when asked: -1 when it could not start.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
    return out;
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
