#pragma once
// A seam in the socket's host lookup, for tests: a name answered here never
// reaches the system resolver, so a test can have a lookup fail without asking
// the network (and without the resolver state glibc keeps on the lookup thread).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/Error.h"
#include "platform/foundation/Value.h"

namespace net {

// True when it answered (addresses, or *error set); false leaves the name to the
// system resolver. Runs on the thread of the lookup.
using HostLookup = std::function<bool(const std::string& host, std::uint16_t port,
                                      std::vector<platform::Bytes>* addresses, ErrorRef* error)>;

// Installs a lookup for as long as the object lives; the one it replaced comes back after.
class ScopedHostLookup {
public:
    explicit ScopedHostLookup(HostLookup lookup);
    ~ScopedHostLookup();
    ScopedHostLookup(const ScopedHostLookup&) = delete;
    ScopedHostLookup& operator=(const ScopedHostLookup&) = delete;

private:
    HostLookup previous_;
};

}  // namespace net
