#pragma once
// An error as the socket reports it: a domain, a numeric code and texts. The socket
// never throws; it answers false plus one of these, or passes one to the delegate.

#include <memory>
#include <string>

#include "platform/foundation/Error.h"

namespace net {

// The socket's own failures (codes below).
inline constexpr const char* kTidalSocketErrorDomain = "TidalSocketErrorDomain";
// System call failures: the code is the Linux errno; compare it with the named
// constants (ECONNREFUSED, EHOSTUNREACH...), never with numbers.
inline constexpr const char* kPOSIXErrorDomain = "POSIXErrorDomain";
// Host lookup failures: the code is the resolver's (EAI_*).
inline constexpr const char* kResolverErrorDomain = "kCFStreamErrorDomainNetDB";
// TLS failures: the code is a TLS status (kTLS* below).
inline constexpr const char* kTLSErrorDomain = "kCFStreamErrorDomainSSL";

enum TidalSocketErrorCode : long {
    TidalSocketNoError = 0,
    TidalSocketBadConfigError = 1,
    TidalSocketBadParamError = 2,
    TidalSocketConnectTimeoutError = 3,
    TidalSocketReadTimeoutError = 4,
    TidalSocketWriteTimeoutError = 5,
    TidalSocketReadMaxedOutError = 6,
    TidalSocketClosedError = 7,
    TidalSocketOtherError = 8,
};

// TLS statuses the socket reports (values of the classic status table).
inline constexpr long kTLSProtocolError = -9800;
inline constexpr long kTLSWouldBlock = -9803;
inline constexpr long kTLSClosedGraceful = -9805;
inline constexpr long kTLSClosedAbort = -9806;
inline constexpr long kTLSCertChainInvalid = -9807;
inline constexpr long kTLSPeerBadCert = -9825;
inline constexpr long kTLSPeerAuthCompleted = -9841;

// The platform's error, with the socket's own tests.
using Error = platform::Error;
inline bool isPOSIX(const Error& e, int errnoValue) { return e.is(kPOSIXErrorDomain, errnoValue); }
inline bool isTidal(const Error& e, long code) { return e.is(kTidalSocketErrorDomain, code); }
using ErrorRef = std::shared_ptr<const Error>;

// The makers, one per kind of failure.
ErrorRef badConfigError(const std::string& message);
ErrorRef badParamError(const std::string& message);
ErrorRef connectTimeoutError();
ErrorRef readTimeoutError();
ErrorRef writeTimeoutError();
ErrorRef readMaxedOutError();
ErrorRef connectionClosedError();
ErrorRef otherError(const std::string& message);
// From errno as it is now: build these right after the failing call.
ErrorRef errnoError();
ErrorRef errnoErrorWithReason(const std::string& reason);
ErrorRef posixError(int errnoValue, const std::string& reason);
ErrorRef gaiError(int gaiCode);
// detail: a further text from the TLS library (its reason), may be empty.
ErrorRef sslError(long status, const std::string& detail = {});

}  // namespace net
