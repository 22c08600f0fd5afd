/*
 * Builds the shared, read-only error objects the socket reports, one maker per kind of failure.
 * Each call returns a new object. The socket's own failures go through one helper that sets only
 * the domain, code and description. The time-out and closed texts are looked up in the bundle with
 * an English fallback. POSIX, resolver and TLS makers take their text from strerror_r,
 * gai_strerror or the caller's detail.
 */
#include "net/Error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Bundle.h"

namespace net {

namespace {
// Sets only domain, code and description, so these errors carry no failureReason or
// recoverySuggestion.
ErrorRef tidal(long code, std::string description) {
    auto e = std::make_shared<Error>();
    e->domain = kTidalSocketErrorDomain;
    e->code = code;
    e->description = std::move(description);
    return e;
}
}  // namespace

ErrorRef badConfigError(const std::string& m) { return tidal(TidalSocketBadConfigError, m); }
ErrorRef badParamError(const std::string& m) { return tidal(TidalSocketBadParamError, m); }
// These texts may be translated in the bundle's strings; English is the default.
ErrorRef connectTimeoutError() {
    return tidal(
        TidalSocketConnectTimeoutError,
        platform::bundle::localizedString("TidalSocketConnectTimeoutError", "Attempt to connect to host timed out"));
}
ErrorRef readTimeoutError() {
    return tidal(TidalSocketReadTimeoutError,
                 platform::bundle::localizedString("TidalSocketReadTimeoutError", "Read operation timed out"));
}
ErrorRef writeTimeoutError() {
    return tidal(TidalSocketWriteTimeoutError,
                 platform::bundle::localizedString("TidalSocketWriteTimeoutError", "Write operation timed out"));
}
ErrorRef readMaxedOutError() {
    return tidal(
        TidalSocketReadMaxedOutError,
        platform::bundle::localizedString("TidalSocketReadMaxedOutError", "Read operation reached set maximum length"));
}
ErrorRef connectionClosedError() {
    return tidal(TidalSocketClosedError,
                 platform::bundle::localizedString("TidalSocketClosedError", "Socket closed by remote peer"));
}
ErrorRef otherError(const std::string& m) { return tidal(TidalSocketOtherError, m); }

ErrorRef posixError(int errnoValue, const std::string& reason) {
    auto e = std::make_shared<Error>();
    e->domain = kPOSIXErrorDomain;
    e->code = errnoValue;
    // The text is copied into the std::string before the function returns, so a description
    // written into this stack buffer does not outlive it.
    char buf[256];
    // GNU strerror_r may answer a static text instead of filling buf.
    e->description = strerror_r(errnoValue, buf, sizeof buf);
    // errnoError passes an empty reason, so only errnoErrorWithReason sets failureReason.
    e->failureReason = reason;
    return e;
}

ErrorRef errnoError() { return posixError(errno, {}); }
ErrorRef errnoErrorWithReason(const std::string& reason) { return posixError(errno, reason); }

ErrorRef gaiError(int gaiCode) {
    auto e = std::make_shared<Error>();
    e->domain = kResolverErrorDomain;
    e->code = gaiCode;
    // gaiCode must be a resolver (EAI_*) code, not an errno; gai_strerror maps it to its text.
    e->description = gai_strerror(gaiCode);
    return e;
}

ErrorRef sslError(long status, const std::string& detail) {
    auto e = std::make_shared<Error>();
    e->domain = kTLSErrorDomain;
    e->code = status;
    // With the default empty detail the description is empty; the status code still tells the
    // failure apart.
    e->description = detail;
    // Only TLS errors set a recoverySuggestion, and it is the same fixed text for every status.
    e->recoverySuggestion = "Error code definition can be found in Apple's SecureTransport.h";
    return e;
}

}  // namespace net
