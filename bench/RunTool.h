#pragma once
// Runs a command-line tool (the yardstick of a side-by-side measure) with its
// input empty and its output discarded; answers the wall time in seconds, -1
// when it failed. ffmpegBenchmarkTimes reads ffmpeg's own account of a run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// stderrTo: a file that takes what the tool says on stderr (else discarded).
inline double runTool(std::vector<std::string> args, const std::string& stderrTo = "") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderrTo.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, stderrTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

// ffmpeg's "-benchmark" line of a run: user and system CPU, elapsed.
struct ToolTimes {
    double cpu = 0, real = 0;
};

// Runs ffmpeg with args (which include "-benchmark"), its stderr kept in log;
// nothing when it failed or printed no times.
inline std::optional<ToolTimes> ffmpegBenchmarkTimes(std::vector<std::string> args, const std::string& log) {
    if (runTool(std::move(args), log) < 0) return std::nullopt;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        double user = 0, system = 0, real = 0;
        if (std::sscanf(line.c_str(), "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3)
            return ToolTimes{user + system, real};
    }
    return std::nullopt;
}

}  // namespace bench
