#pragma once
// The testbed program run as a child process on free ports, for tests of the
// program itself. The ports come from the one JSON line it prints.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

class TestbedProcess {
public:
    // `extra` arguments follow the ports and the data folder.
    explicit TestbedProcess(std::vector<std::string> extra = {}) {
        dir_ = (std::filesystem::temp_directory_path() / "testbed-program-XXXXXX").string();
        if (!mkdtemp(dir_.data())) return;
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::vector<const char*> args{TESTBED_PROGRAM, "--port", "0", "--data", dir_.c_str(), "--quiet"};
            for (const auto& a : extra) args.push_back(a.c_str());
            args.push_back(nullptr);
            execv(TESTBED_PROGRAM, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
        close(out[0]);
        ports_ = platform::json::parse(line_);
    }
    ~TestbedProcess() {
        if (pid_ > 0) stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestbedProcess(const TestbedProcess&) = delete;
    TestbedProcess& operator=(const TestbedProcess&) = delete;

    int port(const char* name) const { return int(ports_.get(name).int64Value()); }
    const std::string& line() const { return line_; }
    // SIGTERM, then the exit status (0 when it stopped cleanly).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

private:
    std::string dir_;
    std::string line_;
    platform::Value ports_;
    pid_t pid_ = -1;
};
