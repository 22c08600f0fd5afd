// TLS peers are verified by default: a server whose certificate nobody vouches
// for is refused by requests and downloads alike, and nothing of its reply is
// kept. The server is `openssl s_server -www` with a certificate the openssl
// command makes for localhost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Download.h"
#include "platform/http/Http.h"
#include "tests/support/TempSandbox.h"

// Declared for posix_spawnp, which hands the server this process's environment.
extern char** environ;

namespace http = platform::http;
using namespace std::chrono_literals;

namespace {

// Serves its status page over TLS with a self-signed certificate for localhost:
// right name, no trust.
class UntrustedServer {
public:
    // Makes a fresh key and self-signed certificate in `dir`, starts s_server on a port the kernel
    // picks, and learns that port from the server's log. If any step fails, `port_` stays 0, which
    // the test checks before it goes on.
    explicit UntrustedServer(const std::string& dir) {
        const std::string key = dir + "/key.pem", cert = dir + "/cert.pem", log = dir + "/s_server.log";
        const std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        // When the certificate cannot be made, no process starts: `pid_` stays -1, so the
        // destructor has nothing to stop.
        if (std::system(make.c_str()) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // stdin comes from /dev/null. stdout goes to the log, and stderr is duplicated onto it, so
        // the ACCEPT line lands in the log whichever stream s_server writes it to.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        // Port 0 lets the kernel choose a free port, so concurrent test runs do not collide; the
        // chosen port is read back from the log.
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                         cert,      "-key",     key,       "-www"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On spawn failure, `pid_` is reset to -1, so the polling loop below does not run.
        if (posix_spawnp(&pid_, "openssl", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // Polls up to 500 times, 10 ms apart, which is about 5 s. Each pass reopens the log so it
        // sees what the server has written since.
        for (int i = 0; i < 500 && pid_ > 0 && port_ == 0; ++i) {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (line.find("ACCEPT ") != std::string::npos) port_ = std::stoi(line.substr(line.rfind(':') + 1));
            if (!port_) std::this_thread::sleep_for(10ms);
        }
    }
    // SIGTERM, then waitpid, so the server is reaped before the sandbox holding its files is
    // destroyed; the sandbox was declared first, so it is destroyed later.
    ~UntrustedServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HttpTls, PeersWithoutATrustedCertificateAreRefused) {
    TempSandbox sandbox;
    UntrustedServer server(sandbox.path());
    ASSERT_GT(server.port(), 0) << "could not start openssl s_server";
    // "localhost" matches the certificate's name, so the only thing that can fail is trust.
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";

    http::Request r;
    r.url = url;
    r.timeout = 5;
    r.completionQueue = nullptr;
    // The promise is held by shared_ptr so the copyable completion lambda still fulfils the one
    // future the test waits on.
    auto done = std::make_shared<std::promise<http::Response>>();
    auto reply = done->get_future();
    r.completion = [done](const http::Response& resp) { done->set_value(resp); };
    http::send(std::move(r));
    // 10 s is longer than the 5 s request timeout, so a timed-out request still reports before
    // this wait gives up.
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
    const http::Response resp = reply.get();
    EXPECT_EQ(resp.error.code, http::kServerCertificateUntrusted) << resp.error.description;
    // An empty body shows none of the server's status page was kept.
    EXPECT_EQ(resp.body, "");

    http::DownloadRequest dr;
    dr.url = url;
    dr.timeout = 5;
    dr.completionQueue = nullptr;
    // The code is atomic because the completion may write it on a thread other than the one that
    // reads it below.
    auto code = std::make_shared<std::atomic<int>>(0);
    dr.completion = [code](const platform::Error& e, long) { *code = e.code; };
    auto d = http::Download::start(std::move(dr));
    d->wait();
    EXPECT_EQ(code->load(), http::kServerCertificateUntrusted);
    // A file that is missing or empty both peek as EOF, so either one passes.
    std::ifstream file(d->path(), std::ios::binary);
    EXPECT_EQ(file.peek(), std::ifstream::traits_type::eof());
    http::shutdown();
}

}  // namespace
