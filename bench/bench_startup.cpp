// Start-up: from process start to the first drawn frame of the sign-in screen on a
// first start (fresh sandbox), the launch pause set to 0 through the setting, no
// testbed (the sign-in screen asks nothing of the server). The goal is a median
// under 300 ms. The same launch inside one process shows what the app's own
// start-up costs without loading the program.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screens/AppDelegate.h"
#include "app/screens/InterfaceFilesRegistry.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

using Steady = std::chrono::steady_clock;

// Times the app's start-up to the first drawn sign-in frame in two ways. The first launches a
// child process per iteration on an empty temporary sandbox; the second launches inside this
// process after resetting shared application state. appProgram finds the binary from
// SF_APP_PROGRAM, or else at app/host/app two folders above this executable. runOnce forks it and
// waits for a stdout line starting with "first-frame", and reportMedian adds the median and
// maximum in milliseconds.
std::string appProgram() {
    if (const char* p = std::getenv("SF_APP_PROGRAM")) return p;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "app" / "host" / "app").string();
}

std::string freshFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-startup-XXXXXX").string();
    // Returns an empty string when mkdtemp fails.
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

void reportMedian(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    // Upper median: index 7 of 15 samples, or index 15 of 30.
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

// Seconds from fork to the child's "first-frame" line; negative on failure.
double runOnce(const std::string& program, const std::string& sandbox) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the launched program, except the copy that dup2 places
    // on stdout. Closing the write end in the parent lets read see end of file once the child
    // exits.
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    const auto start = Steady::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::setenv("SCHOOL_SANDBOX", sandbox.c_str(), 1);
        ::setenv("SCHOOL_LAUNCH_PAUSE", "0", 1);
        ::setenv("SCHOOL_APP_SERVER", "127.0.0.1:9", 1);
        ::execl(program.c_str(), program.c_str(), "--first-frame", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    // Reads one byte at a time until a newline, 256 bytes, end of file or 10 s without data; any
    // of these stops the clock.
    pollfd p{out[0], POLLIN, 0};
    while (line.size() < 256 && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Success needs the line to start with "first-frame" and the child to exit with status 0. The
    // time is taken at that line, not at exit.
    const bool ok = line.rfind("first-frame", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok ? seconds : -1;
}

void BM_ProcessStartToSignInFrame(benchmark::State& state) {
    const std::string program = appProgram();
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError(("no app program at " + program).c_str());
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        // Making and removing the sandbox are left out of the timing; the reported iteration time
        // is runOnce's figure.
        state.PauseTiming();
        const std::string sandbox = freshFolder();
        state.ResumeTiming();
        const double s = runOnce(program, sandbox);
        state.PauseTiming();
        std::filesystem::remove_all(sandbox);
        state.ResumeTiming();
        // One failed launch abandons the whole benchmark.
        if (s < 0) {
            state.SkipWithError("the app did not draw its first frame");
            return;
        }
        state.SetIterationTime(s);
        ms.push_back(s * 1000);
    }
    reportMedian(state, ms);
}
BENCHMARK(BM_ProcessStartToSignInFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The launch and the first frame inside this process, each on a fresh sandbox.
void BM_LaunchToSignInFrame(benchmark::State& state) {
    // The in-process counterparts of the environment variables the child process receives.
    platform::settings::set("LaunchPause", 0.0);
    platform::settings::set("AppServer", "127.0.0.1:9");
    app::registerInterfaceFiles();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string sandbox = freshFolder();
        platform::sandbox::setRoot(sandbox);
        // Resets the defaults, the shared manager values and the application, so each launch
        // behaves as a first start.
        platform::UserDefaults::resetStandard();
        app::SharedManager::manager().setValues(platform::Value::dictionary());
        platform::ui::Application::shared().reset();
        state.ResumeTiming();

        const auto start = Steady::now();
        auto delegate = app::AppDelegate::create();
        platform::ui::Application::shared().setDelegate(delegate);
        platform::ui::Application::shared().finishLaunching();
        auto frame = platform::ui::renderView(*delegate->window());
        benchmark::DoNotOptimize(frame);
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());

        state.PauseTiming();
        platform::ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        platform::dispatch::drainMain();
        std::filesystem::remove_all(sandbox);
        state.ResumeTiming();
    }
    // Clears the sandbox root once every iteration's folder has been removed.
    platform::sandbox::setRoot("");
    reportMedian(state, ms);
}
BENCHMARK(BM_LaunchToSignInFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
