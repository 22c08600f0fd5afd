#pragma once
// Loopback TCP sockets for tests and benches: one bound to a port the kernel
// picks, and a port that was free a moment ago.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;  // 0: socket or bind failed
    sockaddr_in address{};
};

// Bound to 127.0.0.1; listening too when backlog >= 0. The caller closes fd.
inline LoopbackSocket bindLoopback(int backlog = -1, int flags = 0) {
    LoopbackSocket s;
    s.address.sin_family = AF_INET;
    s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s.fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    if (s.fd < 0 || ::bind(s.fd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address) != 0) return s;
    socklen_t len = sizeof s.address;
    if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&s.address), &len) != 0) return s;
    s.port = ntohs(s.address.sin_port);
    if (backlog >= 0) ::listen(s.fd, backlog);
    return s;
}

// A port nothing listens on: bound by the kernel, then released.
inline std::uint16_t freeLoopbackPort() {
    LoopbackSocket s = bindLoopback();
    if (s.fd >= 0) ::close(s.fd);
    return s.port;
}

}  // namespace testsupport
