#include "app/host/HostTestbed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/foundation/Json.h"
#include "platform/foundation/Settings.h"

namespace host {

namespace {

bool isExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// One line from the child, waiting at most `seconds`; the line is bounded.
bool readLine(int fd, std::string& line, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (line.size() < 4096) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

}  // namespace

std::string HostTestbed::findProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::string beside = (self.parent_path() / "testbed").string();
        if (isExecutable(beside)) return beside;
    }
#ifdef SF_TESTBED_PROGRAM
    if (isExecutable(SF_TESTBED_PROGRAM)) return SF_TESTBED_PROGRAM;
#endif
    const std::string configured = platform::settings::string("TestbedProgram");
    return isExecutable(configured) ? configured : std::string();
}

bool HostTestbed::start(const std::string& dataDir) {
    const std::string program = findProgram();
    if (program.empty()) {
        error_ = "no testbed program found (build it, or set SCHOOL_APP_SERVER)";
        return false;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        error_ = "fork failed";
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (pid_ == 0) {
        // The testbed goes with the app, however the app ends (a kill, a crash).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(out[1], 1);
        // The school keeps its addresses from one run to the next, as a real
        // one does: a signed-in app's cached chat server stays where it was.
        ::execl(program.c_str(), program.c_str(), "--keep-ports", "--data", dataDir.c_str(), "--quiet",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    // Only a testbed that hangs takes this long: one that fails closes the pipe at
    // once, and one on a busy machine may take many seconds to make its school.
    const bool got = readLine(out[0], line, kPortsWait);
    ::close(out[0]);
    const platform::Value ports = got ? platform::json::parse(line) : platform::Value();
    appPort_ = static_cast<int>(ports.get("app").int64Value());
    controlPort_ = static_cast<int>(ports.get("control").int64Value());
    if (appPort_ <= 0 || appPort_ > 65535) {
        error_ = "the testbed did not report its ports";
        stop();
        return false;
    }
    platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(appPort_));
    return true;
}

void HostTestbed::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

HostTestbed::~HostTestbed() { stop(); }

}  // namespace host
