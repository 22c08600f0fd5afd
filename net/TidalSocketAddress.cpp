// Host lookup and socket address utilities.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "net/HostLookup.h"
#include "net/TidalSocket.h"

namespace net {

namespace {
// Copies the raw bytes of a sockaddr struct into a byte buffer. len defaults to the whole struct,
// so a sockaddr_in becomes sizeof(sockaddr_in) bytes, which is the form every address in this file
// travels in.
template <class T>
platform::Bytes bytesOf(const T& v, std::size_t len = sizeof(T)) {
    auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    return platform::Bytes(p, p + len);
}

// Reads the leading sa_family_t of a byte-encoded address. It returns -1 when the buffer cannot
// hold even that field; -1 matches no AF_ constant, so every family comparison on it fails. memcpy
// avoids an unaligned read from the byte vector.
int familyOf(const platform::Bytes& a) {
    if (a.size() < sizeof(sa_family_t)) return -1;
    sa_family_t f;
    std::memcpy(&f, a.data(), sizeof f);
    return f;
}

// Guards gLookup, which ScopedHostLookup swaps and answeredByTest reads, possibly from different
// threads.
std::mutex gLookupMutex;
HostLookup gLookup;  // a test's, when set

// Copies the hook under the lock, then calls it with the lock released, so a slow hook does not
// hold the mutex and a concurrent restore cannot destroy it mid-call. It returns false when no
// hook is set or the hook declines, and lookupHost then resolves normally.
bool answeredByTest(const std::string& host, std::uint16_t port, std::vector<platform::Bytes>* addresses,
                    ErrorRef* error) {
    HostLookup lookup;
    {
        std::lock_guard<std::mutex> lock(gLookupMutex);
        lookup = gLookup;
    }
    return lookup && lookup(host, port, addresses, error);
}
}  // namespace

// Installs lookup and keeps the previous one for the destructor to restore, so nested scopes
// unwind in reverse order.
ScopedHostLookup::ScopedHostLookup(HostLookup lookup) {
    std::lock_guard<std::mutex> lock(gLookupMutex);
    previous_ = std::exchange(gLookup, std::move(lookup));
}

ScopedHostLookup::~ScopedHostLookup() {
    std::lock_guard<std::mutex> lock(gLookupMutex);
    gLookup = std::move(previous_);
}

// Resolution order is the installed hook, then the two fixed loopback names, then getaddrinfo.
// error is cleared first so a caller sees null on success. This blocks, which is why connectToHost
// runs it on a global queue.
std::vector<platform::Bytes> TidalSocket::lookupHost(const std::string& host, std::uint16_t port, ErrorRef* error) {
    std::vector<platform::Bytes> result;
    if (error) *error = nullptr;
    ErrorRef answered;
    if (answeredByTest(host, port, &result, &answered)) {
        if (error) *error = answered;
        return result;
    }
    // These names bypass the resolver and yield IPv4 loopback then IPv6 loopback, so a caller
    // taking the first address of each family gets both.
    if (host == "localhost" || host == "loopback") {
        sockaddr_in a4{};
        a4.sin_family = AF_INET;
        a4.sin_port = htons(port);
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(port);
        a6.sin6_addr = in6addr_loopback;
        result.push_back(bytesOf(a4));
        result.push_back(bytesOf(a6));
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Restricting to TCP stream sockets gives one entry per address instead of one per socket
    // type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* res = nullptr;
    // The port goes in as a decimal service string, so getaddrinfo writes it into each sockaddr in
    // network order.
    std::string portText = std::to_string(port);
    int gai = ::getaddrinfo(host.c_str(), portText.c_str(), &hints, &res);
    if (gai != 0) {
        if (error) *error = gaiError(gai);
        return result;
    }
    // Keeps only IPv4 and IPv6 entries, copying ai_addrlen bytes, so each element is a complete
    // sockaddr_in or sockaddr_in6.
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) {
            auto* p = reinterpret_cast<const std::uint8_t*>(ai->ai_addr);
            result.emplace_back(p, p + ai->ai_addrlen);
        }
    }
    ::freeaddrinfo(res);
    // A successful getaddrinfo with no usable entry still reports an error, so a caller passing
    // error never gets an empty list with a null error.
    if (result.empty() && error) *error = gaiError(EAI_FAIL);
    return result;
}

// Numeric text only, with no reverse lookup; returns an empty string when inet_ntop fails.
std::string TidalSocket::hostFromSockaddr4(const sockaddr_in& addr) {
    char buf[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf)) return {};
    return buf;
}

std::string TidalSocket::hostFromSockaddr6(const sockaddr_in6& addr) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, &addr.sin6_addr, buf, sizeof buf)) return {};
    return buf;
}

std::uint16_t TidalSocket::portFromSockaddr4(const sockaddr_in& addr) { return ntohs(addr.sin_port); }
std::uint16_t TidalSocket::portFromSockaddr6(const sockaddr_in6& addr) { return ntohs(addr.sin6_port); }

std::string TidalSocket::urlFromSockaddrUN(const sockaddr_un& addr) {
    std::size_t n = strnlen(addr.sun_path, sizeof addr.sun_path);
    std::string path(addr.sun_path, n);
    std::string url = "file://";
    // Percent-encode what cannot stand in a URL path.
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        // Letters, digits and the listed characters pass through. Any other byte, including bytes
        // above 127, becomes '%' and two upper-case hex digits. Example: a space (0x20) gives
        // hex[2] and hex[0], which is "%20".
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Fills only the non-null outputs. It returns false, writing nothing, unless the family is AF_INET
// or AF_INET6 and the buffer holds the whole struct. Copying into a local struct avoids reading a
// misaligned sockaddr from the vector.
bool TidalSocket::getHost(std::string* host, std::uint16_t* port, int* family, const platform::Bytes& address) {
    int f = familyOf(address);
    if (f == AF_INET && address.size() >= sizeof(sockaddr_in)) {
        sockaddr_in a{};
        std::memcpy(&a, address.data(), sizeof a);
        if (host) *host = hostFromSockaddr4(a);
        if (port) *port = portFromSockaddr4(a);
        if (family) *family = AF_INET;
        return true;
    }
    if (f == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) {
        sockaddr_in6 a{};
        std::memcpy(&a, address.data(), sizeof a);
        if (host) *host = hostFromSockaddr6(a);
        if (port) *port = portFromSockaddr6(a);
        if (family) *family = AF_INET6;
        return true;
    }
    return false;
}

bool TidalSocket::getHost(std::string* host, std::uint16_t* port, const platform::Bytes& address) {
    return getHost(host, port, nullptr, address);
}

std::optional<std::string> TidalSocket::hostFromAddress(const platform::Bytes& address) {
    std::string host;
    if (getHost(&host, nullptr, nullptr, address)) return host;
    return std::nullopt;
}

// Returns 0 both for an unrecognised address and for one whose port really is 0.
std::uint16_t TidalSocket::portFromAddress(const platform::Bytes& address) {
    std::uint16_t port = 0;
    if (getHost(nullptr, &port, nullptr, address)) return port;
    return 0;
}

bool TidalSocket::isIPv4Address(const platform::Bytes& address) {
    return address.size() >= sizeof(sockaddr_in) && familyOf(address) == AF_INET;
}

bool TidalSocket::isIPv6Address(const platform::Bytes& address) {
    return address.size() >= sizeof(sockaddr_in) && familyOf(address) == AF_INET6;
}

// Fixed delimiters for callers: CR LF, CR alone, LF alone and a single NUL byte.
platform::Bytes TidalSocket::CRLFData() { return {0x0D, 0x0A}; }
platform::Bytes TidalSocket::CRData() { return {0x0D}; }
platform::Bytes TidalSocket::LFData() { return {0x0A}; }
platform::Bytes TidalSocket::ZeroData() { return {0x00}; }

}  // namespace net
