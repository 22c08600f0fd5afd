#pragma once
// The testbed program run as a child process, for tests of the program itself.
// The ports come from the one JSON line it prints. The child keeps none of the
// test's descriptors (a client's socket it held would not close at the server)
// and goes with the test, however the test ends (a frozen one included).

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

class TestbedProcess {
public:
    // Fresh on free ports, in a folder of its own that goes with it; `extra`
    // arguments follow the ports and the data folder.
    explicit TestbedProcess(std::vector<std::string> extra = {}) {
        ownDir_ = (std::filesystem::temp_directory_path() / "testbed-program-XXXXXX").string();
        if (!mkdtemp(ownDir_.data())) return;
        std::vector<std::string> args{"--port", "0", "--data", ownDir_, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        run(args);
    }
    // On a data folder the caller keeps (a restart finds what the last run
    // left), with these arguments after "--data DIR --quiet".
    TestbedProcess(const std::string& dataDir, std::vector<std::string> args) {
        std::vector<std::string> all{"--data", dataDir, "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        run(all);
    }
    ~TestbedProcess() {
        if (pid_ > 0) stop();
        if (!ownDir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(ownDir_, ec);
        }
    }
    TestbedProcess(const TestbedProcess&) = delete;
    TestbedProcess& operator=(const TestbedProcess&) = delete;

    int port(const char* name) const { return int(ports_.get(name).int64Value()); }
    const std::string& line() const { return line_; }
    // SIGTERM, then the exit status (0 when it stopped cleanly).
    int stop() { return end(SIGTERM); }
    // SIGKILL: a crash, nothing flushed or closed on the way out.
    int kill() { return end(SIGKILL); }
    // SIGSTOP: every connection stays open and nothing answers; kill() or
    // stop() ends it.
    void freeze() {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }

private:
    void run(const std::vector<std::string>& args) {
        // Made before the fork: the child of a process with threads only execs.
        std::vector<const char*> argv{TESTBED_PROGRAM};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            dup2(out[1], 1);
            syscall(SYS_close_range, 3u, ~0u, 0u);
            execv(TESTBED_PROGRAM, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
        close(out[0]);
        ports_ = platform::json::parse(line_);
    }

    int end(int sig) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, sig);
        if (sig != SIGKILL) ::kill(pid_, SIGCONT);  // a frozen program hears it too
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    std::string ownDir_;
    std::string line_;
    platform::Value ports_;
    pid_t pid_ = -1;
};
