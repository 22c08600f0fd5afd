// TLS against `openssl s_server`, with certificates made by the openssl command for
// the run, and between two sockets of our own.

#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "NetTestSupport.h"
#include "net/TidalSocketTLS.h"

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

using namespace nettest;
using net::ErrorRef;
using net::TidalSocket;
using platform::Value;

namespace {

// Two authorities: ours signs the server's certificate for localhost and 127.0.0.1;
// the stranger's looks the same but is trusted by nobody.
struct Certificates {
    TempDir dir;
    std::string ca, serverCert, serverKey, identity, strangerCert, strangerKey;
    // Stays true only if every openssl command exits with 0. SetUp asserts this.
    bool ok = false;

    Certificates() {
        // Hides the command's output; success means an exit status of 0.
        auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
        const std::string d = dir.path();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        { std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"; }
        ok = true;
        // Makes two self-signed authorities with P-256 keys and no passphrase. The && skips the
        // remaining commands after the first failure.
        for (const std::string name : {"ca", "stranger-ca"}) {
            ok = ok && run("openssl req -x509" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
                           ".pem -days 2 -subj /CN=" + name);
        }
        // Each leaf signs a request with CN localhost and has it signed by its own issuer with the
        // ext.cnf names. The server certificate is signed by "ca", the stranger's by
        // "stranger-ca".
        for (auto [leaf, issuer] : {std::pair{"server", "ca"}, std::pair{"stranger", "stranger-ca"}}) {
            std::string l = d + "/" + leaf, i = d + "/" + issuer;
            ok = ok && run("openssl req" + ec + " -keyout " + l + ".key -out " + l + ".csr -subj /CN=localhost") &&
                 run("openssl x509 -req -in " + l + ".csr -CA " + i + ".pem -CAkey " + i +
                     ".key -CAcreateserial -out " + l + ".pem -days 2 -extfile " + d + "/ext.cnf");
        }
        // The identity file holds the key and then its certificate.
        std::ofstream(d + "/identity.pem")
            << std::ifstream(d + "/server.key").rdbuf() << std::ifstream(d + "/server.pem").rdbuf();
        // The paths are set even when ok is false. Callers check ok before using them.
        ca = d + "/ca.pem";
        serverCert = d + "/server.pem";
        serverKey = d + "/server.key";
        identity = d + "/identity.pem";
        strangerCert = d + "/stranger.pem";
        strangerKey = d + "/stranger.key";
    }
};

// Made once per process, on first use.
Certificates& certificates() {
    static Certificates c;  // removed at exit
    return c;
}

// `openssl s_server -rev`: answers each line reversed. One connection.
class ReverseServer {
public:
    ReverseServer(const std::string& cert, const std::string& key, int connections = 1) {
        // count_ gives each server in the process its own log file.
        out_ = certificates().dir.file("server-" + std::to_string(++count_) + ".log");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sends stderr to the same log, so errors and the ACCEPT line end up together.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> args = {"openssl",
                                         "s_server",
                                         "-accept",
                                         "127.0.0.1:0",
                                         "-cert",
                                         cert,
                                         "-key",
                                         key,
                                         "-rev",
                                         "-naccept",
                                         std::to_string(connections)};
        std::vector<char*> argv;
        // The pointers refer into args, which outlives the spawn call.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure pid_ stays -1 and port_ stays 0, and callers assert the port.
        if (posix_spawnp(&pid_, "openssl", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 500 && pid_ > 0 && port_ == 0; ++i) {
            std::ifstream in(out_);
            std::string line;
            while (std::getline(in, line)) {
                auto at = line.find("ACCEPT ");
                if (at != std::string::npos) port_ = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
            }
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ReverseServer() {
        // Stops and reaps the child if it is still running, whether or not it served every
        // connection.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint16_t port() const { return port_; }

private:
    static inline int count_ = 0;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string out_;
};

// The process-wide TLS contexts take in the system's trust store when the first
// upgrade starts: made before a case counts its objects. The start is refused.
bool makeTlsContexts() {
    // Runs once. A false result is cached too, so every later SetUp fails at once.
    static const bool made = [] {
        auto queue = platform::dispatch::SerialQueue("tls.contexts");
        auto d = std::make_shared<RecordingDelegate>(queue);
        ScriptedPeer peer;
        peer.run([](PeerConn& c) { c.recvUntilClosed(); });
        auto sock = TidalSocket::create(d, queue);
        if (!sock->connectToHost(peer.host(), peer.port(), 5, nullptr)) return false;
        // These settings are refused, but only after the contexts exist, which is all this needs.
        sock->startTLS(Value::dictionary({{net::kCFStreamSSLAllowsAnyRoot, true}}));
        // True only if the close arrives within waitForCount's default wait.
        const bool closed = d->waitForCount(Event::Disconnect);
        peer.join();
        return closed;
    }();
    return made;
}

// Every case leaves the TLS objects as it found them: a certificate, key, BIO or
// session of a connection that outlives the connection is a leak.
class SocketTLS : public NetTest {
protected:
    // The contexts are made before NetTest::SetUp and before the snapshot, so their objects belong
    // to the baseline rather than to the case.
    void SetUp() override {
        ASSERT_TRUE(certificates().ok) << "could not make certificates with the openssl command";
        ASSERT_TRUE(makeTlsContexts());
        NetTest::SetUp();
        objects = liveOpenSslObjects();
    }
    void TearDown() override {
        NetTest::TearDown();
        EXPECT_EQ(net::tlsContextsAlive(), 0) << "a TLS context outlived its socket";
        // A socket frees its objects on its own queue, a moment after the close.
        auto now = liveOpenSslObjects();
        // Waits up to 2 s (200 × 10 ms) for the count to return to the baseline plus what the case
        // keeps.
        for (int i = 0; i < 200 && !(now == objects + kept); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = liveOpenSslObjects();
        }
        EXPECT_EQ(now, objects + kept) << "OpenSSL objects outlived their connections";
    }

    OpenSslObjects objects;
    OpenSslObjects kept;  // what a case leaves on purpose in the process's caches
};

struct TlsCase {
    const char* name;
    // Chooses which certificate and key the reverse server presents.
    bool strangerServer;  // the server shows the stranger's certificate
    std::function<Value()> settings;
    // The reply the delegate gives when asked to evaluate trust. An empty value means no reply is
    // given.
    std::optional<bool> trustAnswer;
    // Expected outcome: secure and echoing, or a close with this domain and code.
    bool secure;
    // Used only when secure is false.
    std::string domain;
    long code;
};

// Cases print as their names (ctest lists them; the default prints raw bytes).
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsAgainstServer : public SocketTLS, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsAgainstServer, HandshakeEndsAsExpected) {
    const TlsCase& c = GetParam();
    auto& cs = certificates();
    // Each case gets its own s_server, which accepts one connection.
    ReverseServer server(c.strangerServer ? cs.strangerCert : cs.serverCert,
                         c.strangerServer ? cs.strangerKey : cs.serverKey);
    ASSERT_NE(server.port(), 0);
    delegate->trustAnswer = c.trustAnswer;

    auto sock = TidalSocket::create(delegate, delegateQueue);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", server.port(), 5, nullptr));
    // The write and the read are queued behind the upgrade, so the line crosses TLS and s_server
    // -rev returns it reversed.
    sock->startTLS(c.settings());
    sock->writeData(std::make_shared<const Bytes>(bytesOf("hello\n")), -1, 1);
    sock->readDataToData(TidalSocket::LFData(), 30, 2);

    if (c.secure) {
        ASSERT_TRUE(delegate->waitForCount(Event::Read));
        EXPECT_EQ(delegate->count(Event::Secure), 1u);
        EXPECT_EQ(textOf(delegate->eventsOf(Event::Read)[0].data), "olleh\n");
        EXPECT_TRUE(sock->isSecure());
        sock->disconnect();
    } else {
        ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
        auto err = delegate->eventsOf(Event::Disconnect)[0].error;
        ASSERT_TRUE(err);
        EXPECT_EQ(err->domain, c.domain) << err->text();
        EXPECT_EQ(err->code, c.code) << err->text();
        EXPECT_EQ(delegate->count(Event::Secure), 0u);
        EXPECT_EQ(delegate->count(Event::Read), 0u);
    }
    // settings() is called again to learn whether this case asked for manual trust. All three
    // manual cases use the stranger's certificate.
    if (c.settings().get(net::TidalSocketManuallyEvaluateTrust).boolValue()) {
        ASSERT_EQ(delegate->count(Event::Trust), 1u);
        ASSERT_TRUE(delegate->lastTrust);
        EXPECT_FALSE(delegate->lastTrust->defaultEvaluationSucceeded);  // nobody trusts the stranger
        EXPECT_FALSE(delegate->lastTrust->certificates.empty());
        EXPECT_EQ(delegate->lastTrust->peerName, "localhost");
    }
}

Value trustedSettings(const char* peerName) {
    return Value::dictionary(
        {{net::kCFStreamSSLPeerName, peerName}, {net::TidalSocketSSLTrustedCertificates, certificates().ca}});
}

Value manualSettings() {
    return Value::dictionary({{net::kCFStreamSSLPeerName, "localhost"}, {net::TidalSocketManuallyEvaluateTrust, true}});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsAgainstServer,
    ::testing::Values(
        TlsCase{"TrustedByName", false, [] { return trustedSettings("localhost"); }, true, true, "", 0},
        TlsCase{"TrustedByAddress", false, [] { return trustedSettings("127.0.0.1"); }, true, true, "", 0},
        TlsCase{"WrongHost", false, [] { return trustedSettings("wrong.example"); }, true, false, net::kTLSErrorDomain,
                net::kTLSCertChainInvalid},
        TlsCase{"UntrustedAuthority", true, [] { return trustedSettings("localhost"); }, true, false,
                net::kTLSErrorDomain, net::kTLSCertChainInvalid},
        TlsCase{"SystemStoreOnly", false, [] { return Value(); }, true, false, net::kTLSErrorDomain,
                net::kTLSCertChainInvalid},
        TlsCase{"ManualTrustYes", true, manualSettings, true, true, "", 0},
        TlsCase{"ManualTrustNo", true, manualSettings, false, false, net::kTLSErrorDomain, net::kTLSPeerBadCert},
        TlsCase{"ManualTrustUnanswered", true, manualSettings, std::nullopt, false, net::kTidalSocketErrorDomain, 8}),
    [](const ::testing::TestParamInfo<TlsCase>& i) { return i.param.name; });

// Settings refused before any TLS byte is sent.
struct SettingsCase {
    const char* name;
    std::function<Value()> settings;
    std::string text;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class TlsSettings : public SocketTLS, public ::testing::WithParamInterface<SettingsCase> {};

// The peer records every byte until the close, so the test can check that the refusal happens
// before anything is sent.
TEST_P(TlsSettings, CloseWithTheirErrorText) {
    ScriptedPeer peer;
    Bytes seen;
    peer.run([&](PeerConn& c) { seen = c.recvUntilClosed(); });
    auto sock = TidalSocket::create(delegate, delegateQueue);
    ASSERT_TRUE(sock->connectToHost(peer.host(), peer.port(), 5, nullptr));
    sock->startTLS(GetParam().settings());
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    // Each of the four refusals closes with the Tidal domain and code 8, and the error's
    // description must equal the case's text.
    EXPECT_TRUE(net::isTidal(*err, 8));
    EXPECT_EQ(err->description, GetParam().text);
    peer.join();
    EXPECT_TRUE(seen.empty()) << "nothing may reach the peer";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsSettings,
    ::testing::Values(SettingsCase{"RefusedKeyEvenWhenNo",
                                   [] {
                                       // The key is refused even when its value is false, not only
                                       // when it is true.
                                       return Value::dictionary({{net::kCFStreamSSLAllowsAnyRoot, false}});
                                   },
                                   "Security option unavailable - kCFStreamSSLAllowsAnyRoot"},
                      SettingsCase{"CipherSuitesAsText",
                                   [] {
                                       return Value::dictionary({{net::TidalSocketSSLCipherSuites, "AES128"}});
                                   },
                                   "Invalid value for TidalSocketSSLCipherSuites."},
                      SettingsCase{"PeerNameAsNumber",
                                   [] {
                                       return Value::dictionary({{net::kCFStreamSSLPeerName, 7}});
                                   },
                                   "Invalid value for kCFStreamSSLPeerName."},
                      SettingsCase{"ManualTrustOnServer",
                                   [] {
                                       return Value::dictionary({{net::kCFStreamSSLIsServer, true},
                                                                 {net::TidalSocketManuallyEvaluateTrust, true}});
                                   },
                                   "Manual trust validation is not supported for server sockets"}),
    [](const ::testing::TestParamInfo<SettingsCase>& i) { return i.param.name; });

TEST_F(SocketTLS, PeerIDResumesTheEarlierSession) {
    // The cache keeps the peer's latest session, holding the server's certificate and its key.
    kept = {.certificates = 1, .keys = 1, .sessions = 1};
    // The server accepts two connections, one for each round.
    ReverseServer server(certificates().serverCert, certificates().serverKey, 2);
    ASSERT_NE(server.port(), 0);
    Value settings = trustedSettings("localhost");
    // The same peer ID in both rounds lets the second handshake find the first one's session.
    settings.set(net::TidalSocketSSLPeerID, bytesOf("school-server"));
    std::vector<bool> reused;
    for (int round = 0; round < 2; ++round) {
        auto d = std::make_shared<RecordingDelegate>(delegateQueue);
        auto sock = TidalSocket::create(d, delegateQueue);
        ASSERT_TRUE(sock->connectToHost("127.0.0.1", server.port(), 5, nullptr));
        sock->startTLS(settings);
        sock->writeData(std::make_shared<const Bytes>(bytesOf("ab\n")), -1, 1);
        sock->readDataToData(TidalSocket::LFData(), 30, 2);
        ASSERT_TRUE(d->waitForCount(Event::Read)) << "round " << round;
        bool r = false;
        // Runs on the socket's queue, where its SSL object is used. SSL_session_reused returns 1
        // only for a resumed session.
        sock->performBlock([&] { r = SSL_session_reused(sock->sslContext()) == 1; });
        reused.push_back(r);
        sock->disconnect();
    }
    EXPECT_EQ(reused, (std::vector<bool>{false, true}));
}

TEST_F(SocketTLS, TwoSocketsUpgradeAfterPlainBytes) {
    // Server side: an accepted socket with our identity.
    auto serverDelegate = std::make_shared<RecordingDelegate>(delegateQueue);
    serverDelegate->onAccept = [](const TidalSocketRef& s) {
        // These 5 bytes arrive in plain text because the read is queued before the server's
        // upgrade.
        s->readDataToLength(5, -1, 1);  // "plain"
        s->startTLS(Value::dictionary({{net::kCFStreamSSLIsServer, true},
                                       {net::kCFStreamSSLCertificates, Value::array({certificates().identity})}}));
        s->readDataToData(TidalSocket::LFData(), -1, 2);
    };
    // Then a transfer large enough to fill the descriptor both ways under TLS.
    constexpr std::size_t kBig = 3 << 20;
    serverDelegate->onRead = [](const TidalSocketRef& s, const net::ReadData& data, long tag) {
        if (tag == 2) {
            // After the upgrade, the server echoes the secret line, then waits for the large block
            // and echoes that too (tag 4).
            s->writeData(std::make_shared<const Bytes>(data.bytes()), -1, 3);
            s->readDataToLength(kBig, -1, 4);
        }
        if (tag == 4) s->writeData(std::make_shared<const Bytes>(data.bytes()), -1, 5);
    };
    auto listener = TidalSocket::create(serverDelegate, delegateQueue);
    // Port 0 lets the system choose; the client reads the result through localPort().
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, nullptr));

    auto sock = TidalSocket::create(delegate, delegateQueue);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener->localPort(), 5, nullptr));
    sock->writeData(std::make_shared<const Bytes>(bytesOf("plain")), -1, 1);
    // The upgrade is queued after the plain write, so "plain" goes out before the handshake.
    sock->startTLS(trustedSettings("localhost"));
    sock->startTLS(Value::dictionary({{net::kCFStreamSSLAllowsAnyRoot, true}}));  // a second start is ignored
    sock->writeData(std::make_shared<const Bytes>(bytesOf("secret\n")), -1, 2);
    sock->readDataToData(TidalSocket::LFData(), 30, 3);

    ASSERT_TRUE(delegate->waitForCount(Event::Read));
    EXPECT_EQ(textOf(delegate->eventsOf(Event::Read)[0].data), "secret\n");
    auto big = std::make_shared<Bytes>(kBig);
    // Each byte is the low 8 bits of i * 7 + (i >> 12). For example, i = 4096 gives 28673, whose
    // low byte is 1.
    for (std::size_t i = 0; i < kBig; ++i) (*big)[i] = std::uint8_t(i * 7 + (i >> 12));
    sock->writeData(big, -1, 4);
    sock->readDataToLength(kBig, 30, 5);
    ASSERT_TRUE(delegate->waitForCount(Event::Read, 2));
    EXPECT_TRUE(delegate->eventsOf(Event::Read)[1].data == *big);
    ASSERT_TRUE(serverDelegate->waitForCount(Event::Secure));
    auto serverReads = serverDelegate->eventsOf(Event::Read);
    // The server reads three times: the plain bytes, the secret line and the large block.
    ASSERT_EQ(serverReads.size(), 3u);
    EXPECT_EQ(textOf(serverReads[0].data), "plain");
    // Events on the client: the plain write completes before the upgrade.
    auto ev = delegate->events();
    std::vector<Event::Kind> kinds;
    // Partial events are left out because how many there are depends on how the data is chunked.
    for (auto& e : ev)
        if (e.kind != Event::WritePartial && e.kind != Event::ReadPartial) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Event::Kind>{Event::Connect, Event::Write, Event::Secure, Event::Write, Event::Read,
                                               Event::Write, Event::Read}));
    sock->disconnect();
    ASSERT_TRUE(serverDelegate->waitForCount(Event::Disconnect));
    // The accepted sockets are closed here so that TearDown's object count sees their TLS objects
    // freed.
    for (auto& s : serverDelegate->accepted) s->disconnect();
    serverDelegate->accepted.clear();
    listener->disconnect();
}

}  // namespace
