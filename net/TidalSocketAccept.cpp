// Listening on TCP ports and Unix-domain paths; each connection becomes a new,
// already connected socket handed to the delegate.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/TidalSocketImpl.h"
#include "platform/foundation/Callbacks.h"

namespace net {

namespace {
// More than this many connections in one wake-up wait for the next.
constexpr int kMaxAcceptsPerEvent = 1024;

// Copies through a local sockaddr_in6 rather than casting the byte buffer. address must hold at
// least a full sockaddr_in6.
void setPort6(platform::Bytes& address, std::uint16_t port) {
    sockaddr_in6 a;
    std::memcpy(&a, address.data(), sizeof a);
    a.sin6_port = htons(port);
    std::memcpy(address.data(), &a, sizeof a);
}
}  // namespace

// Any failure after socket() closes the new descriptor, sets *err and returns -1, so callers only
// check for -1.
int TidalSocket::Impl::createListeningSocket(int family, const platform::Bytes& address, ErrorRef* err) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errnoErrorWithReason("Error in socket() function");
        return -1;
    }
    auto fail = [&](const char* reason) {
        *err = errnoErrorWithReason(reason);
        ::close(fd);
        return -1;
    };
    int fl = ::fcntl(fd, F_GETFL, 0);
    if (fl == -1 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1)
        return fail("Error enabling non-blocking IO on socket (fcntl)");
    int on = 1;
    // Lets the port be bound again while earlier connections on it are still winding down.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return fail("Error enabling address reuse (setsockopt)");
    // Linux would otherwise let the IPv6 listener take the IPv4 port as well.
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size())) < 0)
        return fail("Error in bind() function");
    // The backlog is 1024 pending connections.
    if (::listen(fd, 1024) < 0) return fail("Error in listen() function");
    return fd;
}

// The handler first checks that this source is still one of the socket's accept sources. After
// closeWithError drops it, a late event does nothing. Each event accepts until doAccept returns
// false, or up to kMaxAcceptsPerEvent connections.
dispatch::FdSourceRef TidalSocket::Impl::makeAcceptSource(int fd, bool holdStrongly) {
    auto source = std::make_shared<dispatch::FdSource>(fd, dispatch::FdSource::Kind::Read, socketQueue);
    const dispatch::FdSource* src = source.get();
    auto accept = [src, fd](Impl& d) {
        if (src != d.accept4Source.get() && src != d.accept6Source.get() && src != d.acceptUNSource.get()) return;
        for (int i = 0; i < kMaxAcceptsPerEvent && d.doAccept(fd); ++i) {
        }
    };
    if (holdStrongly) {
        // A Unix-domain listener lives until it is closed.
        auto strong = self();
        source->setEventHandler([strong, accept] { accept(*strong->d_); });
    } else {
        // TCP listeners hold the socket only weakly, so dropping the last outside reference does
        // not wait for the listener.
        source->setEventHandler(platform::bindWeak(weakSelf(), [accept](TidalSocket& s) { accept(*s.d_); }));
    }
    // This is what closes the listening descriptor when closeWithError drops the source.
    source->setCancelHandler([fd] { ::close(fd); });
    source->resume();
    return source;
}

bool TidalSocket::acceptOnPort(std::uint16_t port, ErrorRef* error) { return acceptOnInterface({}, port, error); }

bool TidalSocket::acceptOnInterface(const std::string& interfaceIn, std::uint16_t port, ErrorRef* error) {
    const std::string interface = interfaceIn;
    bool result = false;
    ErrorRef err;
    d_->sync([&] {
        Impl& d = *d_;
        // Checks run in this order, and the first failure sets err and leaves everything
        // unchanged.
        if (d.delegate.expired()) {
            err = badConfigError("Attempting to accept without a delegate. Set a delegate first.");
            return;
        }
        if (!d.delegateQueue) {
            err = badConfigError("Attempting to accept without a delegate queue. Set a delegate queue first.");
            return;
        }
        bool v4Disabled = d.config & kIPv4Disabled, v6Disabled = d.config & kIPv6Disabled;
        if (v4Disabled && v6Disabled) {
            err = badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
            return;
        }
        if (d.flags & kSocketStarted) {
            err = badConfigError("Attempting to accept while connected or accepting connections. Disconnect first.");
            return;
        }
        d.emptyQueues();

        std::optional<platform::Bytes> a4, a6;
        // A family is listened on only if it is enabled and interfaceAddresses produced an address
        // for it.
        if (!d.interfaceAddresses(interface, port, &a4, &a6, &err)) return;
        bool enable4 = !v4Disabled && a4;
        bool enable6 = !v6Disabled && a6;
        if (enable4) {
            d.socket4FD = d.createListeningSocket(AF_INET, *a4, &err);
            if (d.socket4FD == -1) return;
        }
        if (enable6) {
            // With port 0, IPv6 reuses the port the system chose for IPv4. For example, if IPv4
            // got 54321, IPv6 is then bound to 54321 too.
            if (enable4 && port == 0) setPort6(*a6, d.localPortFromSocket(d.socket4FD));
            d.socket6FD = d.createListeningSocket(AF_INET6, *a6, &err);
            // If IPv6 fails, the IPv4 descriptor already opened is closed, so the socket does not
            // start at all.
            if (d.socket6FD == -1) {
                if (d.socket4FD != -1) ::close(d.socket4FD);
                d.socket4FD = -1;
                return;
            }
        }
        if (enable4) d.accept4Source = d.makeAcceptSource(d.socket4FD, false);
        if (enable6) d.accept6Source = d.makeAcceptSource(d.socket6FD, false);
        d.flags |= kSocketStarted;
        result = true;
    });
    // *error is written only on failure.
    if (!result && error) *error = err;
    return result;
}

bool TidalSocket::acceptOnUrl(const std::string& urlIn, ErrorRef* error) {
    const std::string url = urlIn;
    bool result = false;
    ErrorRef err;
    d_->sync([&] {
        Impl& d = *d_;
        if ((err = d.notReadyError("accept"))) return;
        d.emptyQueues();

        // The address is checked first so that a path we would refuse is never removed.
        auto address = Impl::getInterfaceAddressFromUrl(url);
        if (!address) {
            err = badParamError(
                "Invalid unix domain url. Specify a valid file url that does not exist (e.g. \"file:///tmp/socket\")");
            return;
        }
        std::string path = Impl::pathFromUrl(url);
        struct stat st {};
        // lstat examines the path itself without following a link.
        if (::lstat(path.c_str(), &st) == 0) {
            // Only a stale socket is replaced; any other file is left alone.
            if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
                err = otherError("Could not remove previous unix domain socket at given url.");
                return;
            }
        }
        d.socketUN = d.createListeningSocket(AF_UNIX, *address, &err);
        if (d.socketUN == -1) return;
        // Stored so that closeWithError can remove the socket file later.
        d.socketUrl = path;
        // Held strongly, so the listener keeps its socket alive until it is closed.
        d.acceptUNSource = d.makeAcceptSource(d.socketUN, true);
        d.flags |= kSocketStarted;
        result = true;
    });
    if (!result && error) *error = err;
    return result;
}

bool TidalSocket::Impl::doAccept(int listenFD) {
    SF_DCHECK(onSocketQueue());
    // The family is inferred from which listening descriptor fired; anything other than the two IP
    // descriptors counts as Unix-domain.
    int family = listenFD == socket4FD ? AF_INET : listenFD == socket6FD ? AF_INET6 : AF_UNIX;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int child = ::accept4(listenFD, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A failed accept, including when none is pending, ends the loop in the event handler.
    if (child < 0) return false;
    auto* p = reinterpret_cast<const std::uint8_t*>(&ss);
    platform::Bytes peer(p, p + std::min<socklen_t>(len, sizeof ss));

    auto d = delegate.lock();
    auto dq = delegateQueue;
    auto listener = self();
    // Without a delegate, its queue or the listener itself, the connection is closed. It still
    // returns true, so further pending connections are drained the same way.
    if (!dq || !d || !listener) {
        ::close(child);
        return true;
    }
    // On the delegate queue: ask the delegate for a socket queue, create the child, install the
    // descriptor on the child's queue, then report it. Requests the delegate makes on the child
    // reach its serial queue after the setup block, so they find the descriptor installed.
    dq->async([d, dq, listener, child, family, peer] {
        QueueRef childQueue = d->newSocketQueueForConnectionFromAddress(peer, listener);
        auto accepted = TidalSocket::create(d, dq, childQueue);
        accepted->d_->socketQueue->async([accepted, child, family] {
            Impl& c = *accepted->d_;
            (family == AF_INET ? c.socket4FD : family == AF_INET6 ? c.socket6FD : c.socketUN) = child;
            // flags is assigned outright rather than or-ed, so the new socket starts with exactly
            // these two bits.
            c.flags = kSocketStarted | kConnected;
            c.setupReadAndWriteSourcesForNewlyConnectedSocket(child);
        });
        d->socketDidAcceptNewSocket(listener, accepted);
    });
    return true;
}

}  // namespace net
