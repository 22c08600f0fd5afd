// TLS on OpenSSL: the start marker, the stepwise handshake with the optional pause
// for the owner's trust decision, and the input and output functions that run the
// TLS layer over the descriptor and sslPreBuffer.

#include "net/TidalSocketTLS.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "net/TidalSocketImpl.h"
#include "platform/foundation/Callbacks.h"

namespace net {

namespace {

// Close reason used in two cases: the owner, its queue or the socket is gone before the trust
// question can be asked, or socketDidReceiveTrust returns false.
constexpr const char* kNoTrustHandlerText =
    "TidalSocketManuallyEvaluateTrust specified in tlsSettings, but delegate doesn't implement "
    "socket:shouldTrustPeer:";
// Sessions kept for resumption by peer id.
constexpr std::size_t kMaxCachedSessions = 64;

// ---------------------------------------------------------------------------
// Process-wide OpenSSL objects

struct Globals {
    // Shared by every client SSL; holds verification, the verifyPeer callback and the session
    // cache hook. The server context sets only the minimum version and the write-buffer mode.
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;
    // Custom BIO type whose read and write go through bioRead and bioWrite, so the library never
    // touches the descriptor on its own.
    BIO_METHOD* bio = nullptr;
    // Ex-data slot that maps each SSL to its TlsState; stays -1 until globals() first runs.
    int exIndex = -1;
    std::mutex sessionsMutex;
    // Each entry owns one session reference, freed on replacement or eviction; access only under
    // sessionsMutex.
    std::map<platform::Bytes, SSL_SESSION*> sessions;
};

// Declared ahead so the callbacks below can reach the lazily built globals.
Globals& globals();

// Raised right after SSL_new in ssl_startTLS and lowered in closeTLS, so it counts SSL objects not
// yet freed.
std::atomic<int> gContextsAlive{0};

// Null for a null SSL or one with no TlsState attached yet.
TlsState* stateOf(SSL* ssl) { return ssl ? static_cast<TlsState*>(SSL_get_ex_data(ssl, globals().exIndex)) : nullptr; }

// Client verification: the library's own, or for manual trust a pause after the
// default verification so that the owner decides with its result in hand.
int verifyPeer(X509_STORE_CTX* x, void*) {
    // The store context carries the SSL under the library's well-known ex-data index.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(x, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsState* tls = stateOf(ssl);
    // No manual trust: the library's own chain verification decides.
    if (!tls || !tls->manualTrust) return X509_verify_cert(x);
    // Second pass after the owner said yes: ssl_shouldTrustPeer sets trustAccepted before
    // resuming, so verification is not repeated.
    if (tls->trustAccepted) return 1;

    // Default verification runs only to report its outcome to the owner; its result does not
    // decide here.
    int ok = X509_verify_cert(x);
    auto trust = std::make_shared<TidalSocketTrust>();
    auto addDer = [&](X509* cert) {
        unsigned char* der = nullptr;
        int n = i2d_X509(cert, &der);
        if (n > 0) trust->certificates.emplace_back(der, der + n);
        OPENSSL_free(der);
    };
    // The peer-sent chain is preferred; the leaf alone is used only when no chain is present.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(x);
    if (chain && sk_X509_num(chain) > 0) {
        for (int i = 0; i < sk_X509_num(chain); ++i) addDer(sk_X509_value(chain, i));
    } else if (X509* leaf = X509_STORE_CTX_get0_cert(x)) {
        addDer(leaf);
    }
    trust->peerName = tls->peerName;
    trust->defaultEvaluationSucceeded = ok == 1;
    trust->verifyResult = X509_STORE_CTX_get_error(x);
    trust->verifyResultText = X509_verify_cert_error_string(trust->verifyResult);
    // Kept in TlsState so that ssl_continueSSLHandshake can hand it to the delegate.
    tls->trust = std::move(trust);
    // The library pauses the handshake when the callback asks for a retry and
    // answers success; the success never stands on its own (see the handshake).
    return SSL_set_retry_verify(ssl);
}

// Returning 1 tells the library this callback keeps the session reference; returning 0 leaves
// ownership with the library.
int newSession(SSL* ssl, SSL_SESSION* session) {
    TlsState* tls = stateOf(ssl);
    // Sessions are cached only for sockets given a peer id.
    if (!tls || !tls->peerID) return 0;
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.sessionsMutex);
    // operator[] creates an empty slot for a new id, so a replacement frees the older session
    // first.
    auto& slot = g.sessions[*tls->peerID];
    if (slot) SSL_SESSION_free(slot);
    slot = session;
    // Eviction drops the first entry in key order, skipping the just-stored one. Example: 64
    // entries, a new id arrives, size 65, the smallest other key is freed, back to 64.
    if (g.sessions.size() > kMaxCachedSessions) {
        auto victim = g.sessions.begin();
        if (victim->second == session) ++victim;
        SSL_SESSION_free(victim->second);
        g.sessions.erase(victim);
    }
    return 1;  // we keep the reference
}

int bioRead(BIO* b, char* out, int len) {
    // Data pointer set in ssl_startTLS to the owning Impl.
    auto* impl = static_cast<TidalSocket::Impl*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    std::size_t n = std::size_t(len);
    // A short read comes back with kTLSWouldBlock, but any bytes delivered are returned first and
    // the library asks again later.
    long status = impl->sslReadWithBuffer(reinterpret_cast<std::uint8_t*>(out), &n);
    if (n > 0) return int(n);
    if (status == kTLSWouldBlock) {
        // The retry flag makes SSL_get_error report WANT_READ, which statusOf turns into
        // kTLSWouldBlock.
        BIO_set_retry_read(b);
        return -1;
    }
    // Any other status counts as end of input; inputClosed makes statusOf answer kTLSClosedAbort
    // rather than a protocol error.
    if (impl->tls) impl->tls->inputClosed = true;
    return 0;
}

int bioWrite(BIO* b, const char* in, int len) {
    auto* impl = static_cast<TidalSocket::Impl*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    // During closeTLS the close_notify goes straight to the socket, non-blocking and in one
    // attempt, bypassing the write engine.
    if (impl->tls && impl->tls->closing) {
        ssize_t r = ::send(impl->currentFD(), in, std::size_t(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        return r > 0 ? int(r) : -1;
    }
    std::size_t n = std::size_t(len);
    long status = impl->sslWriteWithBuffer(reinterpret_cast<const std::uint8_t*>(in), &n);
    // A partial send returns its count; the library resubmits the rest, which
    // SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER lets it do from a moved buffer.
    if (n > 0) return int(n);
    if (status == kTLSWouldBlock) BIO_set_retry_write(b);
    // Without a retry flag, -1 surfaces as SSL_ERROR_SYSCALL, which statusOf maps to
    // kTLSClosedAbort.
    return -1;
}

// Flush succeeds at once because bioWrite already hands bytes to the descriptor; every other
// control reports 0.
long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }
int bioCreate(BIO* b) {
    // The BIO is usable at once; its data pointer is attached later by ssl_startTLS.
    BIO_set_init(b, 1);
    return 1;
}
// The BIO owns nothing; the Impl in its data pointer is not freed here.
int bioDestroy(BIO*) { return 1; }

Globals& globals() {
    // Built once, on first use, through a function-local static, and never freed.
    static Globals* g = [] {
        auto* r = new Globals;
        r->exIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);

        r->bio = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "TidalSocket");
        BIO_meth_set_read(r->bio, bioRead);
        BIO_meth_set_write(r->bio, bioWrite);
        BIO_meth_set_ctrl(r->bio, bioCtrl);
        BIO_meth_set_create(r->bio, bioCreate);
        BIO_meth_set_destroy(r->bio, bioDestroy);

        // Peers are verified by default: the system's trust store, TLS 1.2 at least.
        r->client = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(r->client);
        SSL_CTX_set_min_proto_version(r->client, TLS1_2_VERSION);
        // SSL_VERIFY_PEER fails the handshake on a rejected chain. The cert verify callback
        // replaces the library's chain check with verifyPeer.
        SSL_CTX_set_verify(r->client, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(r->client, verifyPeer, nullptr);
        SSL_CTX_set_mode(r->client, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // The library keeps no client sessions itself; each new one goes only to newSession and
        // the peer-id map.
        SSL_CTX_set_session_cache_mode(r->client, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(r->client, newSession);

        r->server = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(r->server, TLS1_2_VERSION);
        SSL_CTX_set_mode(r->server, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return r;
    }();
    return *g;
}

std::string lastErrorText() {
    // Only the most recent queued error is reported; an empty string means none is queued.
    unsigned long e = ERR_peek_last_error();
    if (!e) return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// The status of a failed TLS call, in the socket's terms.
long statusOf(SSL* ssl, int r, std::string* detail) {
    TlsState* tls = stateOf(ssl);
    // Callers clear the error queue before the TLS call, so SSL_get_error reflects only that call.
    switch (SSL_get_error(ssl, r)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return kTLSWouldBlock;
        case SSL_ERROR_WANT_RETRY_VERIFY:
            // Returned when verifyPeer paused the handshake to ask the owner.
            return kTLSPeerAuthCompleted;
        case SSL_ERROR_ZERO_RETURN:
            return kTLSClosedGraceful;
        case SSL_ERROR_SYSCALL:
            return kTLSClosedAbort;
        default: {
            // Checked first, so a handshake that fails because the peer stopped sending counts as
            // an abort, not as a certificate or protocol error.
            if (tls && tls->inputClosed) return kTLSClosedAbort;
            long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK) {
                *detail = X509_verify_cert_error_string(verify);
                return kTLSCertChainInvalid;
            }
            *detail = lastErrorText();
            return kTLSProtocolError;
        }
    }
}

// Data becomes a read-only memory BIO over the value's bytes, so the value must outlive the BIO. A
// string is opened as a file path. Other kinds give null. The caller frees the BIO.
BIO* bioFor(const platform::Value& item) {
    if (item.isData()) {
        const auto& d = item.data();
        return BIO_new_mem_buf(d.data(), int(d.size()));
    }
    if (item.isString()) return BIO_new_file(item.string().c_str(), "r");
    return nullptr;
}

std::vector<X509*> readCertificates(const platform::Value& item) {
    // Every PEM certificate in the source, in order; the caller owns each one.
    std::vector<X509*> certs;
    BIO* b = bioFor(item);
    if (!b) return certs;
    while (X509* c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) certs.push_back(c);
    BIO_free(b);
    ERR_clear_error();  // the read ends with "no start line"
    return certs;
}

bool useCertificates(SSL* ssl, const platform::Value& list) {
    // The first item must hold both a PEM private key and at least one certificate. It is opened
    // twice because the key read consumes the first BIO.
    if (list.count() == 0) return false;
    BIO* b = bioFor(list.at(0));
    if (!b) return false;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    auto certs = readCertificates(list.at(0));
    bool ok = key && !certs.empty() && SSL_use_certificate(ssl, certs[0]) == 1 && SSL_use_PrivateKey(ssl, key) == 1 &&
              SSL_check_private_key(ssl) == 1;
    // Certificates after the first in the first item join the chain. add1 takes its own reference,
    // so the local ones are freed below.
    for (std::size_t i = 1; ok && i < certs.size(); ++i) ok = SSL_add1_chain_cert(ssl, certs[i]) == 1;
    // Each later item must yield at least one certificate. Example: [key+leaf+intermediate, root]:
    // leaf as identity, intermediate and root as chain.
    for (std::size_t j = 1; ok && j < list.count(); ++j) {
        auto more = readCertificates(list.at(j));
        ok = !more.empty();
        for (X509* c : more) {
            ok = ok && SSL_add1_chain_cert(ssl, c) == 1;
            X509_free(c);
        }
    }
    for (X509* c : certs) X509_free(c);
    EVP_PKEY_free(key);
    return ok;
}

bool useTrustedCertificates(SSL* ssl, const platform::Value& item) {
    X509_STORE* store = X509_STORE_new();
    // The store starts from the system defaults, so the given certificates add roots rather than
    // replace them.
    bool ok = store && X509_STORE_set_default_paths(store) == 1;
    if (ok) {
        auto certs = readCertificates(item);
        // A source yielding no certificate fails the whole setting.
        ok = !certs.empty();
        for (X509* c : certs) {
            ok = ok && X509_STORE_add_cert(store, c) == 1;
            X509_free(c);
        }
    }
    // set1 takes its own reference, so the local store reference is dropped either way.
    ok = ok && SSL_set1_verify_cert_store(ssl, store) == 1;
    X509_STORE_free(store);
    return ok;
}

bool useCipherSuites(SSL* ssl, const platform::Value& list) {
    std::string tls12, tls13;
    for (std::size_t i = 0; i < list.count(); ++i) {
        // Each number is a 16-bit suite id, split high byte first into wire order. Example: 0xC02F
        // gives {0xC0, 0x2F}.
        auto id = std::uint16_t(list.at(i).int64Value());
        unsigned char wire[2] = {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id & 0xFF)};
        const SSL_CIPHER* c = SSL_CIPHER_find(ssl, wire);
        // One unknown id rejects the whole list.
        if (!c) return false;
        // Ids with high byte 0x13 go to the TLS 1.3 list, others to the TLS 1.2 cipher string.
        // Example: 0x1301 goes to tls13.
        std::string& target = (id & 0xFF00) == 0x1300 ? tls13 : tls12;
        if (!target.empty()) target += ':';
        target += SSL_CIPHER_get_name(c);
    }
    if (tls12.empty() && tls13.empty()) return false;
    // Set even when empty; an empty string leaves no TLS 1.3 suite enabled.
    if (SSL_set_ciphersuites(ssl, tls13.c_str()) != 1) return false;
    // Only TLS 1.3 ids given: the version floor rises to 1.3 instead of setting a 1.2 list.
    if (tls12.empty()) return SSL_set_min_proto_version(ssl, TLS1_3_VERSION) == 1;
    return SSL_set_cipher_list(ssl, tls12.c_str()) == 1;
}

bool isIPAddress(const std::string& s) {
    // Sized for an IPv6 address, which also fits the 4 bytes of IPv4.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

int tlsContextsAlive() { return gContextsAlive.load(); }

// ---------------------------------------------------------------------------
// Start

void TidalSocket::startTLS(const platform::Value& settings) {
    // A non-dictionary argument becomes an empty dictionary. The settings are taken now, on the
    // caller's thread, then handled on the socket queue.
    platform::Value copy = settings.isDictionary() ? settings.deepCopy() : platform::Value::dictionary(false);
    auto packet = std::make_shared<TidalSpecialPacket>(std::move(copy));
    d_->async([packet](Impl& d) { d.startTLS(packet); });
}

void TidalSocket::Impl::startTLS(std::shared_ptr<TidalSpecialPacket> packet) {
    // Ignored before the socket started, once TLS is already queued, or when reads and writes are
    // forbidden.
    if (!(flags & kSocketStarted) || (flags & (kQueuedTLS | kForbidReadsWrites))) return;
    // The same packet goes into both queues as a marker, so data queued earlier on either side is
    // done before TLS begins.
    reads.queue.push_back(packet);
    writes.queue.push_back(packet);
    flags |= kQueuedTLS;
    maybeDequeueRead();
    maybeDequeueWrite();
}

void TidalSocket::Impl::maybeStartTLS() {
    // Called as each engine reaches the marker; the handshake starts only on the second call.
    SF_DCHECK(onSocketQueue());
    // Both sides must have reached the marker. The stream engine does not exist
    // here; its setting is served by our own context.
    if ((flags & kStartingReadTLS) && (flags & kStartingWriteTLS)) ssl_startTLS();
}

void TidalSocket::Impl::ssl_startTLS() {
    // The read side's current packet must be the marker carrying the settings.
    auto marker = reads.current && reads.current->kind == TidalPacket::Kind::Special
                      ? std::static_pointer_cast<TidalSpecialPacket>(reads.current)
                      : nullptr;
    if (!marker) {
        closeWithError(otherError("Logic error"));
        return;
    }
    const platform::Value& s = marker->tlsSettings;
    // Used as "return fail(...)". Objects made before a failure stay in sslContext and tls, so
    // closeTLS still frees them.
    auto fail = [this](const std::string& text) { closeWithError(otherError(text)); };
    Globals& g = globals();

    bool isServer = s.get(kCFStreamSSLIsServer).boolValue();
    ERR_clear_error();
    SSL* ssl = SSL_new(isServer ? g.server : g.client);
    if (!ssl) return fail("Error in SSLCreateContext");
    ++gContextsAlive;
    sslContext = ssl;
    tls = std::make_unique<TlsState>();
    tls->isServer = isServer;

    BIO* bio = BIO_new(g.bio);
    if (!bio) return fail("Error in SSLSetIOFuncs");
    // bioRead and bioWrite find this Impl through the data pointer. SSL_set_bio gives the BIO to
    // the SSL, which frees it.
    BIO_set_data(bio, this);
    SSL_set_bio(ssl, bio, bio);
    // verifyPeer, newSession and statusOf reach TlsState through this slot.
    if (SSL_set_ex_data(ssl, g.exIndex, tls.get()) != 1) return fail("Error in SSLSetConnection");

    if (s.get(TidalSocketManuallyEvaluateTrust).boolValue()) {
        // Only client contexts call verifyPeer, so manual trust is rejected for servers.
        if (isServer) return fail("Manual trust validation is not supported for server sockets");
        tls->manualTrust = true;
    }

    auto present = [&s](const char* key) { return !s.get(key).isAbsent(); };
    auto invalid = [&](const char* key) { fail(std::string("Invalid value for ") + key + "."); };

    // Servers accept the key but ignore its value.
    if (present(kCFStreamSSLPeerName)) {
        platform::Value v = s.get(kCFStreamSSLPeerName);
        if (!v.isString()) return invalid(kCFStreamSSLPeerName);
        const std::string& name = v.string();
        if (!isServer) {
            bool ok;
            // An address literal is checked against the certificate's IP entries. A name is
            // checked as a host and also sent as SNI. peerName is then shown to the owner in the
            // trust object.
            if (isIPAddress(name)) {
                ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
            } else {
                ok = SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
            }
            if (!ok) return fail("Error in SSLSetPeerDomainName");
            tls->peerName = name;
        }
    }
    if (present(kCFStreamSSLCertificates)) {
        platform::Value v = s.get(kCFStreamSSLCertificates);
        if (!v.isArray()) return invalid(kCFStreamSSLCertificates);
        if (!useCertificates(ssl, v)) return fail("Error in SSLSetCertificate");
    }
    if (present(TidalSocketSSLPeerID)) {
        platform::Value v = s.get(TidalSocketSSLPeerID);
        if (!v.isData()) return invalid(TidalSocketSSLPeerID);
        tls->peerID = v.data();
        // The id is stored for servers too, but only clients look up a cached session.
        // SSL_set_session takes its own reference, so the map keeps its own.
        if (!isServer) {
            std::lock_guard<std::mutex> lock(g.sessionsMutex);
            auto it = g.sessions.find(*tls->peerID);
            if (it != g.sessions.end() && SSL_set_session(ssl, it->second) != 1) return fail("Error in SSLSetPeerID");
        }
    }
    if (present(TidalSocketSSLProtocolVersionMin)) {
        platform::Value v = s.get(TidalSocketSSLProtocolVersionMin);
        if (!v.isNumber()) return invalid(TidalSocketSSLProtocolVersionMin);
        // Passed to the library as a protocol version constant; 0 leaves the default in place.
        if (v.int64Value() != 0 && SSL_set_min_proto_version(ssl, int(v.int64Value())) != 1)
            return fail("Error in SSLSetProtocolVersionMin");
    }
    if (present(TidalSocketSSLProtocolVersionMax)) {
        platform::Value v = s.get(TidalSocketSSLProtocolVersionMax);
        if (!v.isNumber()) return invalid(TidalSocketSSLProtocolVersionMax);
        if (v.int64Value() != 0 && SSL_set_max_proto_version(ssl, int(v.int64Value())) != 1)
            return fail("Error in SSLSetProtocolVersionMax");
    }
    // Must be a number, but its value has no effect.
    if (present(TidalSocketSSLSessionOptionFalseStart)) {
        // Accepted for compatibility; the library offers no false start.
        if (!s.get(TidalSocketSSLSessionOptionFalseStart).isNumber())
            return invalid(TidalSocketSSLSessionOptionFalseStart);
    }
    if (present(TidalSocketSSLSessionOptionSendOneByteRecord)) {
        platform::Value v = s.get(TidalSocketSSLSessionOptionSendOneByteRecord);
        if (!v.isNumber()) return invalid(TidalSocketSSLSessionOptionSendOneByteRecord);
        // True clears SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS, turning the library's empty-fragment
        // record splitting on; false sets it.
        if (v.boolValue())
            SSL_clear_options(ssl, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
        else
            SSL_set_options(ssl, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
    }
    if (present(TidalSocketSSLCipherSuites)) {
        platform::Value v = s.get(TidalSocketSSLCipherSuites);
        bool ok = v.isArray();
        // Every element is checked to be a number before any id is translated.
        for (std::size_t i = 0; ok && i < v.count(); ++i) ok = v.at(i).isNumber();
        if (!ok) return invalid(TidalSocketSSLCipherSuites);
        if (!useCipherSuites(ssl, v)) return fail("Error in SSLSetEnabledCiphers");
    }
    if (present(TidalSocketSSLTrustedCertificates)) {
        platform::Value v = s.get(TidalSocketSSLTrustedCertificates);
        if (!v.isString() && !v.isData()) return invalid(TidalSocketSSLTrustedCertificates);
        if (!useTrustedCertificates(ssl, v)) return fail("Error in SSLSetTrustedRoots");
    }

    // Each of these keys, if present, fails the start whatever its value.
    for (const char* key :
         {kCFStreamSSLAllowsAnyRoot, kCFStreamSSLAllowsExpiredRoots, kCFStreamSSLValidatesCertificateChain,
          kCFStreamSSLAllowsExpiredCertificates, kCFStreamSSLLevel}) {
        if (present(key)) return fail(std::string("Security option unavailable - ") + key);
    }

    // Bytes already read ahead belong to the encrypted stream.
    sslPreBuffer = std::make_unique<TidalSocketPreBuffer>(4096);
    // Bytes read ahead before the marker are ciphertext. Moved into sslPreBuffer, they reach the
    // library through bioRead before the descriptor is read again.
    if (std::size_t n = preBuffer.availableBytes()) {
        sslPreBuffer->ensureCapacityForWrite(n);
        std::memcpy(sslPreBuffer->writeBuffer(), preBuffer.readBuffer(), n);
        sslPreBuffer->didWrite(n);
        preBuffer.didRead(n);
    }
    // Both codes are reset so a previous session's result does not carry over.
    sslErrCode = lastSSLHandshakeError = 0;
    if (isServer)
        SSL_set_accept_state(ssl);
    else
        SSL_set_connect_state(ssl);
    ssl_continueSSLHandshake();
}

void TidalSocket::Impl::ssl_continueSSLHandshake() {
    ERR_clear_error();
    // Runs as far as the available bytes allow. It is called again by the engines when the
    // descriptor is ready, and after the owner's trust answer.
    int r = SSL_do_handshake(sslContext);
    long status = 0;
    std::string detail;
    if (r != 1) status = statusOf(sslContext, r, &detail);
    // Records the last step's result; 0 means done.
    lastSSLHandshakeError = status;

    // With manual trust, completion without trustAccepted is refused, so verifyPeer's success
    // never stands alone.
    if (status == 0 && tls->manualTrust && !tls->trustAccepted) {
        // A handshake that got past verification without the owner's yes.
        closeWithError(sslError(kTLSPeerBadCert));
        return;
    }
    if (status == 0) {
        flags &= ~(kStartingReadTLS | kStartingWriteTLS);
        flags |= kSocketSecure;
        notify([](TidalSocketDelegate& d, const TidalSocketRef& sock) { d.socketDidSecure(sock); });
        // The marker ends on both queues, then the packets queued behind it resume.
        endCurrent(reads);
        endCurrent(writes);
        maybeDequeueRead();
        maybeDequeueWrite();
    } else if (status == kTLSWouldBlock) {
        // Continued by the read or write engine when the descriptor is ready.
    } else if (status == kTLSPeerAuthCompleted) {
        auto trust = tls ? tls->trust : nullptr;
        if (!trust) {
            closeWithError(sslError(status));
            return;
        }
        // Captured so ssl_shouldTrustPeer can drop a late or repeated answer.
        int index = stateIndex;
        std::weak_ptr<TidalSocket> weak = weakSelf();
        QueueRef sq = socketQueue;
        // Hops back to the socket queue through a weak reference; if the socket is gone, the
        // answer is dropped.
        std::function<void(bool)> completion = [sq, weak, index](bool shouldTrust) {
            sq->async(platform::bindWeak(
                weak, [index, shouldTrust](TidalSocket& s) { s.d_->ssl_shouldTrustPeer(shouldTrust, index); }));
        };
        auto d = delegate.lock();
        auto dq = delegateQueue;
        auto sock = self();
        // Without a delegate, its queue or the socket, nobody can answer, so the socket closes
        // instead of waiting.
        if (!d || !dq || !sock) {
            closeWithError(otherError(kNoTrustHandlerText));
            return;
        }
        TidalSocketTrustRef shared = trust;
        dq->async([d, sock, shared, completion, sq, weak, index] {
            // True means the delegate will call completion. On false the socket closes, but only
            // if no answer has moved stateIndex on.
            if (d->socketDidReceiveTrust(sock, shared, completion)) return;
            sq->async(platform::bindWeak(weak, [index](TidalSocket& s) {
                if (s.d_->stateIndex == index) s.d_->closeWithError(otherError(kNoTrustHandlerText));
            }));
        });
    } else {
        // Any other status, with the library's or verifier's text, closes the socket.
        closeWithError(sslError(status, detail));
    }
}

void TidalSocket::Impl::ssl_shouldTrustPeer(bool shouldTrust, int index) {
    // Stale: the socket closed meanwhile, or the block was already used.
    if (index != stateIndex) return;
    // Bumped before acting, so a second call with the same index stops at the first check.
    // Example: captured 3, first answer moves it to 4, a repeat with 3 is ignored.
    ++stateIndex;
    if (shouldTrust) {
        tls->trustAccepted = true;
        ssl_continueSSLHandshake();
    } else {
        closeWithError(sslError(kTLSPeerBadCert));
    }
}

void TidalSocket::Impl::closeTLS() {
    SF_DCHECK(onSocketQueue());
    if (!sslContext) return;
    // close_notify is sent only after a finished handshake on an open descriptor. closing makes
    // bioWrite send it directly. The peer's reply is not awaited.
    if ((flags & kSocketSecure) && currentFD() != -1) {
        tls->closing = true;
        ERR_clear_error();
        SSL_shutdown(sslContext);
    }
    // Also frees the BIO attached in ssl_startTLS.
    SSL_free(sslContext);
    --gContextsAlive;
    sslContext = nullptr;
    // Released only after the SSL that points to it through ex data is gone.
    tls.reset();
    ERR_clear_error();
}

// ---------------------------------------------------------------------------
// Input and output of the TLS layer

long TidalSocket::Impl::sslReadWithBuffer(std::uint8_t* buffer, std::size_t* length) {
    // socketFDBytesAvailable is the engine's estimate of readable bytes on the descriptor.
    const std::size_t asked = *length;
    std::size_t total = 0;
    *length = 0;
    if (socketFDBytesAvailable == 0 && sslPreBuffer->availableBytes() == 0) {
        // Nothing known to read: the read source resumes so the engine is told when bytes arrive.
        resumeSource(reads);
        return kTLSWouldBlock;
    }
    // Read-ahead bytes are served before the descriptor is touched.
    if (std::size_t pre = sslPreBuffer->availableBytes()) {
        std::size_t n = std::min(pre, asked);
        std::memcpy(buffer, sslPreBuffer->readBuffer(), n);
        sslPreBuffer->didRead(n);
        total = n;
        if (total == asked) {
            *length = total;
            return 0;
        }
    }
    if (socketFDBytesAvailable == 0) {
        *length = total;
        return kTLSWouldBlock;
    }
    std::size_t need = asked - total;
    // Reading more than needed lands in sslPreBuffer, so one read drains the descriptor. Example:
    // asked 5, available 1000: 1000 read, 5 copied, 995 kept. With 3 available, 3 go straight into
    // the caller's buffer.
    bool readIntoPreBuffer = socketFDBytesAvailable > need;
    std::size_t toRead = readIntoPreBuffer ? std::size_t(socketFDBytesAvailable) : need;
    std::uint8_t* target;
    if (readIntoPreBuffer) {
        sslPreBuffer->ensureCapacityForWrite(toRead);
        target = sslPreBuffer->writeBuffer();
    } else {
        target = buffer + total;
    }
    long status = 0;
    ssize_t r = ::read(currentFD(), target, toRead);
    if (r > 0) {
        // min keeps the estimate from wrapping when the read returns more than estimated.
        socketFDBytesAvailable -= std::min<std::uint64_t>(socketFDBytesAvailable, std::uint64_t(r));
        if (readIntoPreBuffer) {
            sslPreBuffer->didWrite(std::size_t(r));
            std::size_t n = std::min(std::size_t(r), need);
            std::memcpy(buffer + total, sslPreBuffer->readBuffer(), n);
            sslPreBuffer->didRead(n);
            total += n;
        } else {
            total += std::size_t(r);
        }
    } else {
        // End of file (0) or a hard error gives kTLSClosedAbort; both reset the estimate.
        bool wouldBlock = r < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR);
        socketFDBytesAvailable = 0;
        status = wouldBlock ? kTLSWouldBlock : kTLSClosedAbort;
    }
    *length = total;
    if (total == asked) return 0;
    // A short result reports would-block unless an error was seen; bioRead still returns the
    // partial count.
    return status ? status : kTLSWouldBlock;
}

long TidalSocket::Impl::sslWriteWithBuffer(const std::uint8_t* buffer, std::size_t* length) {
    const std::size_t asked = *length;
    *length = 0;
    // Flag cleared below when the descriptor refuses bytes, and set again outside this function.
    if (!(flags & kSocketCanAcceptBytes)) {
        resumeSource(writes);
        return kTLSWouldBlock;
    }
    ssize_t r = ::send(currentFD(), buffer, asked, MSG_NOSIGNAL);
    if (r > 0) {
        *length = std::size_t(r);
        // A partial send reports would-block, but bioWrite returns the count sent.
        return std::size_t(r) == asked ? 0 : kTLSWouldBlock;
    }
    bool wouldBlock = r < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR);
    flags &= ~kSocketCanAcceptBytes;
    if (!wouldBlock) return kTLSClosedAbort;
    // Come back when the descriptor takes bytes again.
    resumeSource(writes);
    return kTLSWouldBlock;
}

long TidalSocket::Impl::sslRead(std::uint8_t* buffer, std::size_t length, long* status, std::string* detail) {
    ERR_clear_error();
    // Clamped because SSL_read takes an int length.
    int r = SSL_read(sslContext, buffer, int(std::min<std::size_t>(length, INT_MAX)));
    if (r > 0) {
        *status = 0;
        return r;
    }
    *status = statusOf(sslContext, r, detail);
    return -1;
}

long TidalSocket::Impl::sslWrite(const std::uint8_t* buffer, std::size_t length, long* status, std::string* detail) {
    ERR_clear_error();
    // Clamped for the same reason as in sslRead.
    int r = SSL_write(sslContext, buffer, int(std::min<std::size_t>(length, INT_MAX)));
    if (r > 0) {
        *status = 0;
        return r;
    }
    *status = statusOf(sslContext, r, detail);
    return -1;
}

std::uint64_t TidalSocket::Impl::sslBufferedReadSize() const {
    // Decrypted bytes the library holds ready; 0 once the context is gone.
    return sslContext ? std::uint64_t(SSL_pending(sslContext)) : 0;
}

void TidalSocket::Impl::flushSSLBuffers() {
    SF_DCHECK(onSocketQueue());
    // Only into an empty pre-buffer, so that it cannot grow without bound.
    if (!sslContext || preBuffer.availableBytes() > 0) return;
    // Raw bytes bound the plaintext, since decryption never yields more than it consumes. Example:
    // 0 pending, 200 read ahead, 300 on the descriptor gives 500.
    std::uint64_t estimate = socketFDBytesAvailable + sslPreBuffer->availableBytes() + sslBufferedReadSize();
    while (estimate > 0) {
        preBuffer.ensureCapacityForWrite(estimate);
        long status = 0;
        std::string detail;
        long r = sslRead(preBuffer.writeBuffer(), estimate, &status, &detail);
        // Stops on would-block, close or error; that status is not reported here.
        if (r <= 0) break;
        preBuffer.didWrite(std::size_t(r));
        // Re-estimated after each read because sslRead changes all three sources.
        estimate = socketFDBytesAvailable + sslPreBuffer->availableBytes() + sslBufferedReadSize();
    }
}

}  // namespace net
