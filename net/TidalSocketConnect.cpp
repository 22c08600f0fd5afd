// Outgoing connections: checks, host lookup off the socket queue, a non-blocking
// connect() on the reactor, the connect time-out, and the read and write sources.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "net/TidalSocketImpl.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Log.h"

namespace net {

namespace {

// ORs O_NONBLOCK into the existing flags instead of replacing them; returns false if either fcntl
// call fails.
bool setNonBlocking(int fd) {
    int fl = ::fcntl(fd, F_GETFL, 0);
    return fl != -1 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) != -1;
}

// Always copies the whole struct. The Unix-domain address is built separately because it is
// trimmed to the path length.
template <class T>
platform::Bytes bytesOf(const T& v) {
    auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    return platform::Bytes(p, p + sizeof(T));
}

// connect()'s failure; a Unix-domain connect also reports it on standard error.
ErrorRef connectFailure(int e, bool unixDomain) {
    if (unixDomain) {
        platform::log::error("socket", std::string("connect: ") + std::strerror(e));
    }
    return posixError(e, "Error in connect() function");
}

// Returns the value of one hex digit in either case, or -1. pathFromUrl uses -1 to leave a
// malformed escape as literal text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface descriptions and Unix-domain addresses

bool TidalSocket::Impl::getInterfaceAddress(std::optional<platform::Bytes>* a4, std::optional<platform::Bytes>* a6,
                                            const std::string& description, std::uint16_t port) {
    // Both outputs are cleared first because the loop below fills a family only while it is still
    // empty.
    a4->reset();
    a6->reset();
    // description is either "interface" or "interface:port", and the suffix is parsed only when
    // the caller passed port 0. Example: "eth0:8080" with port 0 gives interface "eth0" and port
    // 8080, while "eth0:0" or "eth0:x" leaves the port at 0.
    auto colon = description.find(':');
    std::string interface = description.substr(0, colon);
    if (port == 0 && colon != std::string::npos) {
        std::string rest = description.substr(colon + 1);
        char* end = nullptr;
        long v = std::strtol(rest.c_str(), &end, 10);
        if (end != rest.c_str() && v >= 1 && v <= 65535) port = std::uint16_t(v);
    }

    // An empty name means the wildcard addresses, and localhost or loopback mean the loopback
    // addresses. This branch always returns both families.
    if (interface.empty() || interface == "localhost" || interface == "loopback") {
        bool loop = !interface.empty();
        sockaddr_in s4{};
        s4.sin_family = AF_INET;
        s4.sin_port = htons(port);
        s4.sin_addr.s_addr = htonl(loop ? INADDR_LOOPBACK : INADDR_ANY);
        sockaddr_in6 s6{};
        s6.sin6_family = AF_INET6;
        s6.sin6_port = htons(port);
        s6.sin6_addr = loop ? in6addr_loopback : in6addr_any;
        *a4 = bytesOf(s4);
        *a6 = bytesOf(s6);
        return true;
    }

    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // For each family, the first entry whose interface name or numeric address text matches
        // wins, and later matches are skipped. The entry's own port is replaced by the requested
        // one.
        for (ifaddrs* c = list; c; c = c->ifa_next) {
            if (!c->ifa_addr) continue;
            if (!*a4 && c->ifa_addr->sa_family == AF_INET) {
                sockaddr_in s4;
                std::memcpy(&s4, c->ifa_addr, sizeof s4);
                if (interface == c->ifa_name || interface == TidalSocket::hostFromSockaddr4(s4)) {
                    s4.sin_port = htons(port);
                    *a4 = bytesOf(s4);
                }
            } else if (!*a6 && c->ifa_addr->sa_family == AF_INET6) {
                sockaddr_in6 s6;
                std::memcpy(&s6, c->ifa_addr, sizeof s6);
                if (interface == c->ifa_name || interface == TidalSocket::hostFromSockaddr6(s6)) {
                    s6.sin6_port = htons(port);
                    *a6 = bytesOf(s6);
                }
            }
        }
        ::freeifaddrs(list);
    }
    // True if at least one family matched. A failing getifaddrs reports nothing found.
    return *a4 || *a6;
}

std::string TidalSocket::Impl::pathFromUrl(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0) return url;  // a plain path
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // i + 2 < size ensures both digits exist before they are read. A '%' without two valid hex
        // digits after it is copied as an ordinary character.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::optional<platform::Bytes> TidalSocket::Impl::getInterfaceAddressFromUrl(const std::string& url) {
    std::string path = pathFromUrl(url);
    sockaddr_un sun{};
    // A path that does not fit is refused: a cut path would name another file.
    if (path.empty() || path.size() >= sizeof sun.sun_path || path.find('\0') != std::string::npos) return std::nullopt;
    sun.sun_family = AF_UNIX;
    std::memcpy(sun.sun_path, path.data(), path.size());
    auto* p = reinterpret_cast<const std::uint8_t*>(&sun);
    // The length covers the family field, the path and its terminating NUL (zeroed by sun{}), not
    // the whole sockaddr_un. Example: "/tmp/s" gives offsetof(sockaddr_un, sun_path) + 7 bytes.
    return platform::Bytes(p, p + offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

// ---------------------------------------------------------------------------
// Checks

ErrorRef TidalSocket::Impl::notReadyError(const std::string& verb) const {
    // Checks run in this order: a live delegate, a delegate queue, then no connect or accept
    // already running. An empty ErrorRef means ready.
    if (delegate.expired())
        return badConfigError("Attempting to " + verb + " without a delegate. Set a delegate first.");
    if (!delegateQueue)
        return badConfigError("Attempting to " + verb + " without a delegate queue. Set a delegate queue first.");
    if (flags & kSocketStarted)
        return badConfigError("Attempting to " + verb + " while connected or accepting connections. Disconnect first.");
    return {};
}

bool TidalSocket::Impl::interfaceAddresses(const std::string& interface, std::uint16_t port,
                                           std::optional<platform::Bytes>* a4, std::optional<platform::Bytes>* a6,
                                           ErrorRef* err) const {
    // getInterfaceAddress does not look at the disabled flags. The two checks below therefore fail
    // only when the sole family found is the disabled one.
    getInterfaceAddress(a4, a6, interface, port);
    if (!*a4 && !*a6) {
        *err = badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
        return false;
    }
    if ((config & kIPv4Disabled) && !*a6) {
        *err = badParamError("IPv4 has been disabled and specified interface doesn't support IPv6.");
        return false;
    }
    if ((config & kIPv6Disabled) && !*a4) {
        *err = badParamError("IPv6 has been disabled and specified interface doesn't support IPv4.");
        return false;
    }
    return true;
}

// Every check runs before any state changes, so a refused connect leaves the socket's queues and
// bind addresses as they were.
bool TidalSocket::Impl::preConnectWithInterface(const std::string& interface, ErrorRef* err) {
    if (auto e = notReadyError("connect")) {
        *err = std::move(e);
        return false;
    }
    if ((config & kIPv4Disabled) && (config & kIPv6Disabled)) {
        *err = badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
        return false;
    }
    if (!interface.empty()) {
        std::optional<platform::Bytes> a4, a6;
        // Port 0 lets a description such as "eth0:5000" fix the local port of the outgoing
        // connection.
        if (!interfaceAddresses(interface, 0, &a4, &a6, err)) return false;
        // An empty interface leaves these fields untouched. endConnectTimeout and the failure path
        // in connectToAddress are what reset them.
        connectInterface4 = a4;
        connectInterface6 = a6;
    }
    emptyQueues();
    return true;
}

// Same readiness check as preConnectWithInterface but no IP family checks. The parsed sockaddr_un
// is kept in connectInterfaceUN for connectToUrl to use straight away.
bool TidalSocket::Impl::preConnectWithUrl(const std::string& url, ErrorRef* err) {
    if (auto e = notReadyError("connect")) {
        *err = std::move(e);
        return false;
    }
    auto address = getInterfaceAddressFromUrl(url);
    if (!address) {
        *err = badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
        return false;
    }
    connectInterfaceUN = std::move(address);
    emptyQueues();
    return true;
}

// ---------------------------------------------------------------------------
// Public connect operations

bool TidalSocket::connectToHost(const std::string& host, std::uint16_t port, ErrorRef* error) {
    // A negative timeout means no connect timer, because startConnectTimeout returns early for it.
    return connectToHost(host, port, std::string(), -1.0, error);
}

bool TidalSocket::connectToHost(const std::string& host, std::uint16_t port, double timeout, ErrorRef* error) {
    return connectToHost(host, port, std::string(), timeout, error);
}

bool TidalSocket::connectToHost(const std::string& hostIn, std::uint16_t port, const std::string& interfaceIn,
                                double timeout, ErrorRef* error) {
    const std::string host = hostIn;  // copies: later changes do not reach the connect
    const std::string interface = interfaceIn;
    // Checked before entering the socket queue, so an empty host touches no state.
    if (host.empty()) {
        if (error)
            *error =
                badParamError("Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
        return false;
    }
    bool result = false;
    ErrorRef err;
    // result and err are captured by reference and read right after sync returns.
    d_->sync([&] {
        Impl& d = *d_;
        if (!d.preConnectWithInterface(interface, &err)) return;
        // The socket is marked started before the lookup is queued, so notReadyError refuses a
        // second connect while the lookup is still running.
        d.flags |= kSocketStarted;
        // Lookup results carry this index. If a close or time-out advances stateIndex first,
        // lookupDidFail and lookupDidSucceed drop them.
        int index = d.stateIndex;
        std::weak_ptr<TidalSocket> weak = d.weakSelf();
        QueueRef sq = d.socketQueue;
        // The blocking lookup runs off the socket queue. It holds only a weak reference, so a
        // socket destroyed meanwhile gets no callback.
        dispatch::globalQueue()->async([weak, sq, host, port, index] {
            ErrorRef lookupError;
            auto addresses = TidalSocket::lookupHost(host, port, &lookupError);
            if (weak.expired()) return;
            if (lookupError) {
                sq->async(platform::bindWeak(
                    weak, [index, lookupError](TidalSocket& s) { s.d_->lookupDidFail(index, lookupError); }));
                return;
            }
            std::optional<platform::Bytes> a4, a6;
            // Only the first address of each family is kept and tried. For localhost and loopback
            // that is one of each.
            for (auto& a : addresses) {
                if (!a4 && TidalSocket::isIPv4Address(a))
                    a4 = a;
                else if (!a6 && TidalSocket::isIPv6Address(a))
                    a6 = a;
            }
            sq->async(platform::bindWeak(weak, [index, a4 = std::move(a4), a6 = std::move(a6)](TidalSocket& s) {
                s.d_->lookupDidSucceed(index, a4, a6);
            }));
        });
        // The timer starts while the lookup is still pending, so a single time-out bounds both the
        // lookup and the connect.
        d.startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error) *error = err;
    return result;
}

bool TidalSocket::connectToAddress(const platform::Bytes& address, ErrorRef* error) {
    return connectToAddress(address, std::string(), -1.0, error);
}

bool TidalSocket::connectToAddress(const platform::Bytes& address, double timeout, ErrorRef* error) {
    return connectToAddress(address, std::string(), timeout, error);
}

bool TidalSocket::connectToAddress(const platform::Bytes& addressIn, const std::string& interfaceIn, double timeout,
                                   ErrorRef* error) {
    const platform::Bytes address = addressIn;
    const std::string interface = interfaceIn;
    bool result = false;
    ErrorRef err;
    d_->sync([&] {
        Impl& d = *d_;
        sa_family_t family = AF_UNSPEC;
        // The family is read only when at least 16 bytes are present. is4 and is6 also require the
        // exact struct size, so a buffer with extra trailing bytes is refused.
        if (address.size() >= 16) std::memcpy(&family, address.data(), sizeof family);
        bool is4 = address.size() >= 16 && family == AF_INET && address.size() == sizeof(sockaddr_in);
        bool is6 = address.size() >= 16 && family == AF_INET6 && address.size() == sizeof(sockaddr_in6);
        if (!is4 && !is6) {
            err = badParamError("A valid IPv4 or IPv6 address was not given");
            return;
        }
        if (is4 && (d.config & kIPv4Disabled)) {
            err = badParamError("IPv4 has been disabled and an IPv4 address was passed.");
            return;
        }
        if (is6 && (d.config & kIPv6Disabled)) {
            err = badParamError("IPv6 has been disabled and an IPv6 address was passed.");
            return;
        }
        if (!d.preConnectWithInterface(interface, &err)) return;
        std::optional<platform::Bytes> a4, a6;
        (is4 ? a4 : a6) = address;
        // connectWithAddress may store a descriptor before failing at bind or fcntl. That is why
        // the block below closes whichever descriptor field is set.
        if (!d.connectWithAddress(a4, a6, &err)) {
            // Not started, so no close would follow: give the descriptor back now.
            if (d.socket4FD != -1) ::close(d.socket4FD);
            if (d.socket6FD != -1) ::close(d.socket6FD);
            d.socket4FD = d.socket6FD = -1;
            // The bind addresses from preConnectWithInterface are cleared here because
            // endConnectTimeout, which normally clears them, never runs for an attempt that did
            // not start.
            d.connectInterface4.reset();
            d.connectInterface6.reset();
            return;
        }
        // Marked started only after connect was issued, unlike connectToHost, which marks it while
        // the lookup is still pending.
        d.flags |= kSocketStarted;
        d.startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error) *error = err;
    return result;
}

bool TidalSocket::connectToUrl(const std::string& url, double timeout, ErrorRef* error) {
    // Rejects a URL whose path decodes to empty before touching the socket queue. A path too long
    // for sun_path is refused later, by getInterfaceAddressFromUrl.
    if (Impl::pathFromUrl(url).empty()) {
        if (error) *error = badParamError("Invalid unix domain socket url.");
        return false;
    }
    bool result = false;
    ErrorRef err;
    d_->sync([&] {
        Impl& d = *d_;
        if (!d.preConnectWithUrl(url, &err)) return;
        // The started flag is set before connecting, so closeWithError below sees a running
        // socket.
        d.flags |= kSocketStarted;
        ErrorRef connectError;
        // connectInterfaceUN is set here because preConnectWithUrl has just succeeded.
        if (!d.connectWithAddressUN(*d.connectInterfaceUN, &connectError)) {
            // The delegate hears of it; the caller gets no error object.
            d.closeWithError(connectError);
            return;
        }
        d.startConnectTimeout(timeout);
        result = true;
    });
    if (!result && error) *error = err;
    return result;
}

// ---------------------------------------------------------------------------
// Lookup results and connect()

void TidalSocket::Impl::lookupDidFail(int index, ErrorRef err) {
    SF_DCHECK(onSocketQueue());
    if (index != stateIndex) return;  // closed or timed out meanwhile
    // Stops the timer and advances stateIndex before closing, so a queued time-out for this
    // attempt does nothing.
    endConnectTimeout();
    closeWithError(std::move(err));
}

void TidalSocket::Impl::lookupDidSucceed(int index, std::optional<platform::Bytes> a4,
                                         std::optional<platform::Bytes> a6) {
    SF_DCHECK(onSocketQueue());
    if (index != stateIndex) return;
    // Example: with IPv4 disabled and a lookup that found only an IPv4 address, the attempt closes
    // with an error instead of connecting.
    bool v4Disabled = config & kIPv4Disabled, v6Disabled = config & kIPv6Disabled;
    if (v4Disabled && !a6) {
        closeWithError(otherError("IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if (v6Disabled && !a4) {
        closeWithError(otherError("IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    // A disabled family is never used, even when the host has it.
    if (v4Disabled) a4.reset();
    if (v6Disabled) a6.reset();
    ErrorRef err;
    if (!connectWithAddress(a4, a6, &err)) closeWithError(err);
}

bool TidalSocket::Impl::connectWithAddress(const std::optional<platform::Bytes>& a4,
                                           const std::optional<platform::Bytes>& a6, ErrorRef* err) {
    // IPv6 is used when there is no IPv4 address, or when both exist and kPreferIPv6 is set;
    // otherwise IPv4 is used. Example: with both addresses and no preference, IPv4 is tried.
    bool useIPv6 = !a4 || (a6 && (config & kPreferIPv6));
    const platform::Bytes& address = useIPv6 ? *a6 : *a4;
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
    int fd = ::socket(useIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errnoErrorWithReason("Error in socket() function");
        return false;
    }
    (useIPv6 ? socket6FD : socket4FD) = fd;

    // The bind address for the chosen family. When it is absent the kernel picks the local address
    // and port.
    const auto& interface = useIPv6 ? connectInterface6 : connectInterface4;
    if (interface) {
        // SO_REUSEADDR is set only when a fixed local port was asked for, so that port can be
        // bound again soon after an earlier use.
        if (TidalSocket::portFromAddress(*interface) != 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(interface->data()), socklen_t(interface->size())) < 0) {
            *err = errnoErrorWithReason("Error in bind() function");
            return false;
        }
    }
    // No SIGPIPE option on Linux: every send passes MSG_NOSIGNAL instead.
    if (!setNonBlocking(fd)) {
        *err = otherError("Error enabling non-blocking IO on socket (fcntl)");
        return false;
    }
    // startConnect reports the outcome later. true here means only that connect was started.
    startConnect(fd, address, false);
    return true;
}

bool TidalSocket::Impl::connectWithAddressUN(const platform::Bytes& address, ErrorRef* err) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errnoErrorWithReason("Error in socket() function");
        return false;
    }
    // Stored at once so that a later failure can be cleaned up through this field.
    socketUN = fd;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!setNonBlocking(fd)) {
        *err = otherError("Error enabling non-blocking IO on socket (fcntl)");
        return false;
    }
    // unixDomain enables the EAGAIN retry and the logged failure message.
    startConnect(fd, address, true);
    return true;
}

void TidalSocket::Impl::startConnect(int fd, const platform::Bytes& address, bool unixDomain) {
    SF_DCHECK(onSocketQueue());
    // The sources exist from here on, so every later close disposes of the
    // descriptor through them, after it has left the reactor.
    createReadAndWriteSources(fd);
    // The completion of this attempt is tied to this index, so it is ignored if the attempt ended
    // first.
    int index = stateIndex;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size()));
    // errno is saved immediately, because the calls that follow may overwrite it.
    int e = errno;
    std::weak_ptr<TidalSocket> weak = weakSelf();
    if (r == 0) {
        // Even an immediate success goes through the socket queue, so didConnect never runs inside
        // the caller's sync block.
        socketQueue->async(platform::bindWeak(weak, [index](TidalSocket& s) { s.d_->didConnect(index); }));
    } else if (e == EINPROGRESS) {
        // Completion is detected in writeSourceEvent when the socket becomes writable.
        // connectingStateIndex records which attempt that event belongs to.
        connecting = true;
        connectingStateIndex = index;
        resumeSource(writes);
    } else if (unixDomain && e == EAGAIN) {
        retryConnectLater(fd, address);
    } else {
        ErrorRef err = connectFailure(e, unixDomain);
        socketQueue->async(platform::bindWeak(weak, [index, err](TidalSocket& s) { s.d_->didNotConnect(index, err); }));
    }
}

// Runs on the socket queue from the retry timer, so it calls didConnect and didNotConnect directly
// instead of queueing them.
void TidalSocket::Impl::startConnectRetry(int fd, const platform::Bytes& address) {
    int index = stateIndex;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size()));
    int e = errno;
    if (r == 0)
        didConnect(index);
    else if (e == EAGAIN)
        retryConnectLater(fd, address);
    else
        didNotConnect(index, connectFailure(e, true));
}

void TidalSocket::Impl::retryConnectLater(int fd, const platform::Bytes& address) {
    // The listener's backlog is full: try again shortly, unless the attempt has ended.
    auto s = self();
    int index = stateIndex;
    // Retries repeat at this interval for as long as EAGAIN persists. Only the connect time-out,
    // if one was set, or a close stops them.
    dispatch::after(
        0.01,
        [s, index, fd, address] {
            auto& d = *s->d_;
            if (index == d.stateIndex && d.socketUN == fd) d.startConnectRetry(fd, address);
        },
        socketQueue);
}

void TidalSocket::Impl::didConnect(int index) {
    SF_DCHECK(onSocketQueue());
    if (index != stateIndex) return;  // that close already disposed of the descriptor
    flags |= kConnected;
    // Advancing stateIndex here makes a queued time-out, a stale completion or a pending retry for
    // this attempt do nothing.
    endConnectTimeout();

    std::string host, url;
    std::uint16_t port = 0;
    // The IP descriptor takes precedence; without one, the Unix-domain descriptor is described by
    // URL. If the peer's name cannot be read, no connect message is sent, but setup below still
    // runs.
    if (int fd = ipFD(); fd != -1) {
        host = connectedHostFromSocket(fd);
        port = connectedPortFromSocket(fd);
    } else {
        url = connectedUrlFromSocketUN(socketUN);
    }
    if (!host.empty()) {
        notify([host, port](TidalSocketDelegate& d, const TidalSocketRef& sock) {
            d.socketDidConnectToHost(sock, host, port);
        });
    } else if (!url.empty()) {
        notify([url](TidalSocketDelegate& d, const TidalSocketRef& sock) { d.socketDidConnectToUrl(sock, url); });
    }

    // Reads start being watched now. Writes stay suspended until queued data needs them.
    setupReadAndWriteSourcesForNewlyConnectedSocket(currentFD());
    // Reads and writes queued before the connect completed can start now.
    maybeDequeueRead();
    maybeDequeueWrite();
}

void TidalSocket::Impl::didNotConnect(int index, ErrorRef err) {
    SF_DCHECK(onSocketQueue());
    if (index != stateIndex) return;
    closeWithError(std::move(err));
}

// ---------------------------------------------------------------------------
// Connect time-out

void TidalSocket::Impl::startConnectTimeout(double timeout) {
    SF_DCHECK(onSocketQueue());
    // A negative timeout means no timer is created.
    if (timeout < 0) return;
    int index = stateIndex;
    // The handler holds a weak reference and compares stateIndex, so it does nothing once the
    // connect has completed, failed or closed.
    auto expired = platform::bindWeak(weakSelf(), [index](TidalSocket& s) {
        if (s.d_->stateIndex == index) s.d_->doConnectTimeout();
    });
    connectTimer = std::make_shared<dispatch::Timer>(timeout, false, std::move(expired), socketQueue);
    connectTimer->start();
}

void TidalSocket::Impl::endConnectTimeout() {
    SF_DCHECK(onSocketQueue());
    dropTimer(connectTimer);
    // Incrementing stateIndex invalidates every callback captured with the old value: lookup
    // results, connect completion, retries and this timer.
    ++stateIndex;
    // The bind addresses serve one attempt only.
    connectInterface4.reset();
    connectInterface6.reset();
    connectInterfaceUN.reset();
}

void TidalSocket::Impl::doConnectTimeout() {
    SF_DCHECK(onSocketQueue());
    endConnectTimeout();
    closeWithError(connectTimeoutError());
}

// ---------------------------------------------------------------------------
// Read and write sources

void TidalSocket::Impl::createReadAndWriteSources(int fd) {
    // Creates the sources only once. startConnect creates them before connect, and the later call
    // from didConnect returns here and keeps them.
    if (reads.source) return;
    std::weak_ptr<TidalSocket> weak = weakSelf();
    reads.source = std::make_shared<dispatch::FdSource>(fd, dispatch::FdSource::Kind::Read, socketQueue);
    writes.source = std::make_shared<dispatch::FdSource>(fd, dispatch::FdSource::Kind::Write, socketQueue);
    // These raw pointers only identify which source an event came from. The event handlers compare
    // them and never dereference them.
    const dispatch::FdSource* rs = reads.source.get();
    const dispatch::FdSource* ws = writes.source.get();
    reads.source->setEventHandler(platform::bindWeak(weak, [rs](TidalSocket& s) { s.d_->readSourceEvent(rs); }));
    writes.source->setEventHandler(platform::bindWeak(weak, [ws](TidalSocket& s) { s.d_->writeSourceEvent(ws); }));
    // Both cancel handlers run on the socket queue; the second one closes.
    auto pending = std::make_shared<int>(2);
    // The descriptor is closed only when the second of the two cancel handlers runs. Example: the
    // first cancel takes pending from 2 to 1, and the second takes it to 0 and closes.
    auto closer = [pending, fd] {
        if (--*pending == 0) ::close(fd);
    };
    reads.source->setCancelHandler(closer);
    writes.source->setCancelHandler(closer);
    // Both sources start suspended. These flags record that state, and resumeSource and
    // suspendSource keep them in step.
    flags |= kReadSourceSuspended | kWriteSourceSuspended;
}

void TidalSocket::Impl::setupReadAndWriteSourcesForNewlyConnectedSocket(int fd) {
    SF_DCHECK(onSocketQueue());
    createReadAndWriteSources(fd);
    // Clears any byte count left from before, so the first read event starts its measurement
    // fresh.
    socketFDBytesAvailable = 0;
    resumeSource(reads);
    suspendSource(writes);
    // A newly connected socket can take bytes at once, so the first write does not wait for a
    // write event.
    flags |= kSocketCanAcceptBytes;
}

void TidalSocket::Impl::readSourceEvent(const dispatch::FdSource* src) {
    SF_DCHECK(onSocketQueue());
    // An event queued before its source was dropped must not touch a descriptor
    // that may already be closed and reused.
    if (src != reads.source.get() || (flags & kReadSourceSuspended)) return;
    int fd = currentFD();
    int available = 0;
    // A failing ioctl counts as nothing available, which sends control to the peek probe below.
    if (::ioctl(fd, FIONREAD, &available) < 0) available = 0;
    if (available > 0) {
        socketFDBytesAvailable = std::uint64_t(available);
        doReadData();
        return;
    }
    // Readable with nothing to read is the end of the stream, unless the bytes were
    // already taken by the engine since the reactor looked.
    char probe;
    ssize_t r = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // Nothing to read and nothing final to report, so the next read event is awaited.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (r > 0) {
        // The peek proved at least one byte is waiting, so the count is floored at 1 if FIONREAD
        // reports less.
        if (::ioctl(fd, FIONREAD, &available) < 0 || available < 1) available = 1;
        socketFDBytesAvailable = std::uint64_t(available);
        doReadData();
        return;
    }
    // Reached when recv returned 0 (orderly shutdown) or failed with any other error. Both are
    // handled as end of stream.
    socketFDBytesAvailable = 0;
    doReadEOF();
}

void TidalSocket::Impl::writeSourceEvent(const dispatch::FdSource* src) {
    SF_DCHECK(onSocketQueue());
    if (src != writes.source.get() || (flags & kWriteSourceSuspended)) return;
    // While connecting, writability reports the end of the connect, not room to write.
    if (connecting) {
        int fd = currentFD();
        int soError = 0;
        socklen_t len = sizeof soError;
        // SO_ERROR holds the result of the non-blocking connect. If getsockopt itself fails, its
        // errno is taken as that result.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0) soError = errno;
        if (soError == 0) {
            sockaddr_storage ss;
            socklen_t sl = sizeof ss;
            // SO_ERROR is zero but there is no peer yet (ENOTCONN), so the event came early. The
            // source stays resumed to wait for the next one.
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &sl) < 0 && errno == ENOTCONN) return;
        }
        connecting = false;
        // Writes stay suspended from here until a queued write resumes them.
        suspendSource(writes);
        if (soError == 0)
            didConnect(connectingStateIndex);
        else
            didNotConnect(connectingStateIndex, connectFailure(soError, false));
        return;
    }
    // Ordinary write readiness: record that the socket can take bytes and push out queued data.
    flags |= kSocketCanAcceptBytes;
    doWriteData();
}

}  // namespace net
