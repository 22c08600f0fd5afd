#pragma once
// The testbed program as a child of the host: started with its data in a
// folder of the host's choosing, on the ports it kept there in its last run
// (free ones the first time), the app pointed at its application server,
// stopped with the host.

#include <sys/types.h>

#include <string>

namespace host {

class HostTestbed {
public:
    HostTestbed() = default;
    ~HostTestbed();
    HostTestbed(const HostTestbed&) = delete;
    HostTestbed& operator=(const HostTestbed&) = delete;

    // Starts it and sets the setting "AppServer"; false (and error()) when the
    // program is missing, ends, or does not report its ports within kPortsWait.
    bool start(const std::string& dataDir);
    static constexpr double kPortsWait = 120;
    void stop();
    int appPort() const { return appPort_; }
    int controlPort() const { return controlPort_; }
    const std::string& error() const { return error_; }

    // The testbed next to this program, else the one built with it, else the
    // setting "TestbedProgram".
    static std::string findProgram();

private:
    pid_t pid_ = -1;
    int appPort_ = 0;
    int controlPort_ = 0;
    std::string error_;
};

}  // namespace host
