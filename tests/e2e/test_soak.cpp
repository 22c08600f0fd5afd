// The soak: two signed-in users' clients (a private chat with each other, a
// live player, a replay, a device player and plain HTTP requests) run against
// the testbed program, started as the app starts it: a process of its own on a
// data folder that keeps the school and its ports. A controller takes the
// whole school away mid-traffic, every server at once (the scheduling server
// included), at moments drawn from a seed. Each cycle:
//
//   killed    SIGKILL, down for a while, started again on its data folder;
//   again     killed again while the clients are on their way back (waiting
//             to restart, logging in, joining, sending what waited);
//   silent    SIGSTOP: every connection stays open and nothing answers until
//             each chat's heartbeat and each live player's read time-out has
//             found out; then killed and started again the same way.
//
// A silent school is never resumed: it would act on requests its clients had
// already given up on (a send they reported failed), and nothing in the chat
// protocol lets a client take a request back.
//
// What the clients promise is checked at the end: a message reported failed
// was neither stored by the school nor delivered to the partner, and one
// reported sent was stored and delivered once, in order; every failure of any
// client falls inside an outage (from the kill or the freeze until the restart
// has its ports, and the time a closed connection takes to be heard); a silent
// school is found within the clients' own time-outs; each chat is back within
// its restart delay of the restart; the players report their failure codes and
// play again; neither descriptors nor threads grow from the first cycle to the
// last; the school stops cleanly at the end. A watchdog prints every thread's
// stack and aborts when the soak hangs.
//
// CI runs one cycle; SF_SOAK_SECONDS=300 runs cycles for that long,
// SF_SOAK_SEED=n repeats a run (the seed is printed either way).

#include <dirent.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chat/ChatPacketHeader.h"
#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "core/SharedManager.h"
#include "devices/DevicePlayConnection.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceResultTexts.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/ReplayClient.h"
#include "net/Error.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"
#include "tests/testbed/TestbedProcess.h"

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

namespace dispatch = platform::dispatch;
namespace http = platform::http;
using chat::ChatSession;
using chat::Message;
using live::engine::LivePlayClient;
using live::engine::ReplayClient;
using platform::Value;
using Clock = std::chrono::steady_clock;

// How long a closed connection, a refusal or a fired time-out takes to reach
// the clients' listeners on a loaded machine: what widens an outage past the
// restart, and a detection past its time-out.
constexpr double kHeard = 2;

// Seconds, one decimal, for the figures.
std::string figures(const std::vector<double>& values) {
    std::string out;
    char one[32];
    for (double v : values) {
        std::snprintf(one, sizeof one, "%s%.1f", out.empty() ? "" : " ", v);
        out += one;
    }
    return out;
}

double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end && !*end ? d : fallback;
}

// ---- Resources of the process.
std::size_t countEntries(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}
std::size_t openDescriptors() { return countEntries("/proc/self/fd") - 1; }  // less opendir's own
std::size_t threadCount() { return countEntries("/proc/self/task"); }
// What each descriptor is ("socket", "pipe", "anon_inode:[eventfd]", a path), for a report.
std::string descriptorKinds() {
    std::map<std::string, int> kinds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (ec) continue;
        if (auto colon = target.find(":["); colon != std::string::npos) target = target.substr(0, colon);
        kinds[target]++;
    }
    std::string out;
    for (const auto& [k, n] : kinds) out += k + " x" + std::to_string(n) + "\n";
    return out;
}

// ---- The watchdog: every thread's stack, then abort.
std::atomic<int> stacksPrinted{0};
void printOwnStack(int) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "---- thread %ld\n", long(::syscall(SYS_gettid)));
    [[maybe_unused]] auto w = ::write(2, head, std::size_t(n));
    if (__sanitizer_print_stack_trace) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), 2);
    }
    stacksPrinted.fetch_add(1);
}

class Watchdog {
public:
    explicit Watchdog(double seconds) : thread_([this, seconds] { watch(seconds); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void watch(double seconds) {
        std::unique_lock lock(m_);
        if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done_; })) return;
        std::fprintf(stderr, "soak: no end after %.0f s: the stacks of every thread follow\n", seconds);
        struct sigaction sa {};
        sa.sa_handler = printOwnStack;
        ::sigaction(SIGURG, &sa, nullptr);
        const long self = long(::syscall(SYS_gettid));
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            const long tid = std::stol(e.path().filename().string());
            if (tid == self) continue;
            const int before = stacksPrinted.load();
            if (::syscall(SYS_tgkill, ::getpid(), tid, SIGURG) != 0) continue;
            for (int i = 0; i < 200 && stacksPrinted.load() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::abort();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A port below the range the kernel hands out to outgoing connections: a
// client connecting to a port of a school that is away can then never be
// given that same port as its own and connect to itself.
int quietPort(std::mt19937& rng) {
    int low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    return std::uniform_int_distribution<int>(std::max(1024, low - 20000), low - 1)(rng);
}

// ---- The school: the testbed program on a data folder, as the app runs it.
class School {
public:
    School() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "soak-school-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~School() {
        program_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // The first start names a quiet port for every server; the program keeps
    // them in its data folder, and every later start finds them there, as the
    // app's testbed does. A start that does not serve on those same ports is a
    // failure (the clients keep the addresses they signed in with).
    bool start(std::mt19937& rng) {
        if (dir_.empty()) return false;
        const bool first = line_.empty();
        for (int tries = 0; tries < (first ? 20 : 1); ++tries) {
            std::vector<std::string> args{"--keep-ports", "--media", TESTBED_MEDIA_CACHE};
            if (first) {
                static const char* const kFlags[] = {"--port",        "--control-port",    "--chat-port",
                                                     "--device-port", "--record-port",     "--alarm-port",
                                                     "--media-port",  "--scheduling-port", "--replay-port"};
                for (const char* flag : kFlags) {
                    args.push_back(flag);
                    args.push_back(std::to_string(quietPort(rng)));
                }
            }
            program_ = std::make_unique<TestbedProcess>(dir_, args);
            if (program_->port("app") > 0 && (first || program_->line() == line_)) {
                line_ = program_->line();
                return true;
            }
            std::fprintf(stderr, "soak: the school started with \"%s\"\n", program_->line().c_str());
            program_.reset();
        }
        return false;
    }
    void kill() {
        if (program_) program_->kill();
    }
    void freeze() {
        if (program_) program_->freeze();
    }
    // SIGTERM: the exit status (0 when it stopped cleanly).
    int stop() { return program_ ? program_->stop() : -1; }

    int port(const char* name) const { return program_ ? program_->port(name) : 0; }
    std::string appBase() const { return "http://127.0.0.1:" + std::to_string(port("app")); }
    std::string database() const { return dir_ + "/school.sqlite"; }

private:
    std::string dir_;
    std::string line_;
    std::unique_ptr<TestbedProcess> program_;
};

// One time the school was away, on the manual clock.
struct Outage {
    bool silent = false;
    bool fromSteady = false;  // every client played when it began
    double down = 0;          // killed, or frozen
    double killed = 0;        // the kill (for a silence: once its clients found out)
    double up = -1;           // started again and serving
    double steady = -1;       // every client played again (not waited for when the next outage came first)
    bool covers(double t) const { return t >= down && (up < 0 || t < up + kHeard); }
};

// ---- What each client heard.
struct Failure {
    double at;
    std::uint64_t code;
    std::string message;
};

struct LiveHeard : live::engine::LivePlayClientListener {
    std::vector<Failure> failures;
    void livePlayClientDidFail(LivePlayClient&, std::uint64_t code, const std::string& message) override {
        failures.push_back({platform::Clock::monotonicNow(), code, message});
    }
};

struct ReplayHeard : live::engine::ReplayClientListener {
    std::vector<Failure> failures;
    std::uint64_t lastPts = 0;
    std::uint64_t frames = 0, backwards = 0, repeats = 0;
    bool newPlay = true;
    void replayClientDidFail(ReplayClient&, std::uint64_t code, const std::string& message) override {
        failures.push_back({platform::Clock::monotonicNow(), code, message});
    }
    // Within one play the pictures' pts only go up: a reconnection continues
    // after the last frame, it neither repeats nor rewinds.
    void replayClientVideoFrameDidPlay(ReplayClient&, std::uint64_t pts) override {
        if (!newPlay) {
            if (pts == lastPts) ++repeats;
            if (pts < lastPts) ++backwards;
        }
        newPlay = false;
        lastPts = pts;
        ++frames;
    }
};

// The device player's connection: how each play ended.
struct DeviceHeard : devices::DevicePlayConnectionListener {
    struct End {
        double at;
        devices::DeviceDisconnectCause cause;
        std::int64_t code;  // the socket's, or the system's error number
    };
    std::vector<End> ends;
    std::vector<std::string> failures;  // refused or malformed: never expected here
    std::uint64_t frames = 0;
    int brokenWhilePlaying = 0;
    bool playing = false, ended = false;
    void playConnectionDidAcceptReply(devices::DevicePlayConnection&, const devices::DeviceStreamReply&) override {
        playing = true;
    }
    void playConnectionDidReadVideo(devices::DevicePlayConnection&, const devices::DevicePayload&, bool) override {
        ++frames;
    }
    void playConnectionDidReachEnd(devices::DevicePlayConnection&) override {
        failures.push_back("the live stream ended");
        ended = true;
    }
    void playConnectionDidFail(devices::DevicePlayConnection&, const devices::DevicePlayFailure& f) override {
        failures.push_back(f.text);
        ended = true;
    }
    void playConnectionDidDisconnect(devices::DevicePlayConnection&, const net::ErrorRef& error) override {
        ends.push_back({platform::Clock::monotonicNow(), devices::disconnectCause(error),
                        error && *error ? std::int64_t(error->code) : 0});
        if (playing) ++brokenWhilePlaying;
        playing = false;
        ended = true;
    }
};

// An own message and when it came to its end (sent or failed).
struct Sent {
    std::shared_ptr<Message> message;
    double endedAt = -1;
};

// One signed-in user: the chat with the other, the players, the HTTP pings.
struct User {
    std::string name;
    std::int64_t id = 0, partner = 0;
    std::shared_ptr<app::SharedManager> sm;
    std::shared_ptr<ChatSession> chat;
    std::vector<Sent> sent;
    std::size_t firstOpen = 0;  // sent[..firstOpen) have come to their end
    // The partner's messages this user's buffer has held: message id -> content;
    // and the user's own as the server listed them back (content -> id).
    std::map<std::uint64_t, std::string> seen;
    std::map<std::string, std::uint64_t> ownListed;
    std::uint64_t seenVersion = ~0ull;
    std::vector<std::string> orderFaults;
    // The chat's connection: when it was lost (a restart pending) and when it
    // was logged in again.
    bool wasLoggedIn = false, wasPending = false;
    std::vector<double> losses, logins;

    std::shared_ptr<LivePlayClient> live;
    std::shared_ptr<LiveHeard> liveHeard = std::make_shared<LiveHeard>();
    double liveStoppedAt = -1;
    int livePlays = 0;
    std::uint64_t liveFrames = 0, liveFramesOfPlay = 0;

    std::shared_ptr<ReplayClient> replay;
    std::shared_ptr<ReplayHeard> replayHeard = std::make_shared<ReplayHeard>();
    double replayStoppedAt = -1;
    int replayPlays = 0;

    std::shared_ptr<devices::DevicePlayConnection> device;
    std::shared_ptr<DeviceHeard> deviceHeard = std::make_shared<DeviceHeard>();
    double deviceStoppedAt = -1;
    int devicePlays = 0;
    std::int64_t camera = 0;
    int cameraPort = 0;
    std::string cameraCode, cameraACode;

    int httpOk = 0, httpFailed = 0, httpInFlight = 0;
    std::vector<std::pair<double, double>> httpFailures;  // clock times: sent, failed
};

// A stored message of the private chat, as sqlite3 reads it from the school's database.
struct Stored {
    std::uint64_t id = 0;
    std::int64_t sender = 0;
    std::string content;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = std::uint32_t(envNumber("SF_SOAK_SEED", double(std::random_device{}())));
        seconds_ = envNumber("SF_SOAK_SECONDS", 15);
        std::printf("soak: seed %u, %.0f s (SF_SOAK_SEED=%u repeats this run)\n", seed_, seconds_, seed_);
        rng_.seed(seed_);
        platform::media::AudioSession::sharedInstance().reset();
        ASSERT_TRUE(school_.start(rng_)) << "the school did not start";
        clock_ = platform::ManualClock::install(platform::Date{1.78e9});
        ASSERT_TRUE(chat::ChatTables::initDB(chat::ChatTables::sessionDatabase()));
    }
    void TearDown() override {
        for (auto& u : users_) {
            if (u.chat) u.chat->stopChat();
            if (u.live) u.live->stop();
            if (u.replay) u.replay->stop();
            if (u.device) u.device->close();
        }
        if (clock_) pumpFor(0.05);
        users_.clear();
        http::shutdown();
        if (clock_) platform::ManualClock::uninstall();
        dispatch::drainMain();
    }

    // Real time passes and the manual clock follows it in 2 ms ticks; what the
    // clients did is looked at after every tick.
    bool pumpFor(double seconds, const std::function<bool()>& until = {}) {
        const auto start = Clock::now();
        double advanced = 0;
        for (;;) {
            const double real = std::chrono::duration<double>(Clock::now() - start).count();
            while (advanced + 0.002 <= real) {
                clock_->advance(0.002);
                dispatch::drainMain();
                advanced += 0.002;
                observe();
            }
            observe();
            if (until && until()) return true;
            if (real >= seconds) return !until;
            dispatch::runUntil(
                until ? until : [] { return false; }, 0.002);
        }
    }
    double now() const { return clock_->uptime(); }

    // An HTTP GET or form POST on the school's application server, waited for.
    Value request(const std::string& path, const http::Fields& query, const http::Fields& form = {}) {
        http::Request r;
        r.url = http::makeUrl(school_.appBase(), path, query);
        if (!form.empty()) http::setFormBody(r, form);
        r.timeout = 10;
        Value reply;
        bool done = false;
        r.completion = [&](const http::Response& resp) {
            reply = http::parseJsonBody(resp.body, nullptr);
            done = true;
        };
        http::send(std::move(r));
        dispatch::runUntil([&] { return done; }, 20);
        return reply;
    }

    void addUser(const std::string& name, std::int64_t id, std::int64_t partner, std::uint64_t liveID,
                 std::int64_t camera, int cameraPort) {
        users_.emplace_back();
        User& u = users_.back();
        u.name = name;
        u.id = id;
        u.partner = partner;
        // Signed in as the app signs in: the chat server and its token.
        const Value chatServer =
            request("Api/Login", {}, {{"ValidationUsername", name}, {"ValidationPassword", "123456"}})
                .get("ChatServer");
        const std::string token = chatServer.get("Token").string();
        ASSERT_FALSE(token.empty());
        ASSERT_EQ(chatServer.get("Port").int64Value(), school_.port("chat"));
        u.sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("ChatServer", chatServer.deepMutableCopy());
        values.set("UserID", Value(id));
        values.set("CRType", Value(1));
        values.set("CRID", Value(partner));
        u.sm->setValues(values);
        chat::ChatTables::updateDB(chat::ChatTables::sessionDatabase(), std::uint64_t(partner), name, "", 0);
        u.chat = ChatSession::create(u.sm);
        u.chat->setUserService(nullptr);

        // The broadcast page's lookup (GetSS) names the scheduling server.
        u.live = LivePlayClient::create();
        u.live->setListener(u.liveHeard);
        u.live->setMute(true);
        u.live->load();
        const Value ss = request("LiveAPI/Client/GetSS", {{"ClientType", "1"}, {"LiveID", std::to_string(liveID)}});
        u.live->setLiveParams(live::engine::LiveParams::fromSchedulingReply(ss, liveID));
        ASSERT_TRUE(u.live->liveParams()) << platform::json::serialize(ss);

        u.replay = ReplayClient::create();
        u.replay->setListener(u.replayHeard);
        u.replay->setMute(true);
        u.replay->load();
        u.replay->setUrlForGetRS(ReplayClient::getRSUrl(school_.appBase(), name, "123456", 1002));
        u.replay->setVideoID(1002);

        // The camera as the device list gives it.
        const Value list =
            request("API/VuskDeviceList", {{"ValidationUsername", name}, {"ValidationPassword", "123456"}});
        const Value devices = list.get("Devices");
        for (std::size_t i = 0; i < devices.count(); ++i) {
            const Value d = devices.at(i);
            if (d.get("ID").int64Value() != camera) continue;
            EXPECT_EQ(d.get("ServerPort").int64Value(), school_.port("device"));
            u.cameraCode = d.get("Code").string();
            u.cameraACode = d.get("ACode").string();
        }
        ASSERT_FALSE(u.cameraCode.empty()) << name << " has no camera " << camera;
        u.camera = camera;
        u.cameraPort = cameraPort;
    }

    // A new connection for each play, as the player makes one.
    void playDevice(User& u) {
        const auto request =
            devices::liveRequestLine(std::int32_t(u.camera), u.cameraPort, u.cameraCode, u.cameraACode);
        ASSERT_TRUE(request);
        if (u.device) u.device->close();
        u.deviceHeard->ended = false;
        u.deviceHeard->playing = false;
        u.device = devices::DevicePlayConnection::create(u.deviceHeard);
        const bool started =
            u.device->start("127.0.0.1", std::uint16_t(school_.port("device")),
                            std::make_shared<const platform::Bytes>(*request), devices::DevicePlayType::Live);
        if (!started) u.deviceHeard->ended = true;
        ++u.devicePlays;
    }

    void sendText(User& u) {
        auto m = std::make_shared<Message>();
        m->setContent(u.name + "#" + std::to_string(u.sent.size() + 1));
        m->setFrom(0);
        m->setUserID(std::uint64_t(u.id));
        m->setSeq(u.chat->nextSeq());
        m->setStatus(Message::kWaiting);
        u.chat->addMessage(m);
        u.sent.push_back({m});
    }

    void ping(User& u) {
        http::Request r;
        r.url = http::makeUrl(school_.appBase(), "Api/Login");
        http::setFormBody(r, {{"ValidationUsername", "parent2"}, {"ValidationPassword", "123456"}});
        r.timeout = 5;
        ++u.httpInFlight;
        User* user = &u;
        r.completion = [this, user, sent = now()](const http::Response& resp) {
            --user->httpInFlight;
            const bool ok = resp.ok() && http::parseJsonBody(resp.body, nullptr).get("ResultCode").int64Value() == 200;
            if (ok) {
                ++user->httpOk;
            } else {
                ++user->httpFailed;
                user->httpFailures.emplace_back(sent, now());
            }
        };
        http::send(std::move(r));
    }

    // After each tick: the buffers, the own messages' ends, the chat's
    // connection, the live pictures.
    void observe() {
        for (auto& u : users_) {
            if (!u.chat) continue;
            const auto& c = *u.chat;
            if (c.messagesVersion() != u.seenVersion) {
                u.seenVersion = c.messagesVersion();
                // Only the partner's in order: an own message keeps the place
                // it was written at, whatever id its acknowledgement brings.
                std::uint64_t last = 0;
                for (const auto& m : c.messages()) {
                    if (m->userID() == std::uint64_t(u.id) && m->seq() == 0) u.ownListed[m->content()] = m->messageID();
                    if (m->userID() != std::uint64_t(u.partner)) continue;
                    if (m->messageID() <= last)
                        u.orderFaults.push_back("id " + std::to_string(m->messageID()) + " after " +
                                                std::to_string(last));
                    last = m->messageID();
                    auto [it, fresh] = u.seen.emplace(m->messageID(), m->content());
                    if (!fresh && it->second != m->content())
                        u.orderFaults.push_back("id " + std::to_string(m->messageID()) + " changed content");
                }
            }
            for (std::size_t i = u.firstOpen; i < u.sent.size(); ++i) {
                Sent& s = u.sent[i];
                const int status = s.message->status();
                if (s.endedAt < 0 && (status == Message::kSent || status == Message::kFailed)) s.endedAt = now();
            }
            while (u.firstOpen < u.sent.size() && u.sent[u.firstOpen].endedAt >= 0) ++u.firstOpen;
            const bool pending = c.hasPendingRestart();
            if (pending && !u.wasPending) u.losses.push_back(now());
            if (c.isLoggedIn() && !u.wasLoggedIn) u.logins.push_back(now());
            u.wasPending = pending;
            u.wasLoggedIn = c.isLoggedIn();
            const std::uint64_t frames = u.live->videoFramesReleased();
            if (frames < u.liveFramesOfPlay) u.liveFrames += u.liveFramesOfPlay;  // a new play began
            u.liveFramesOfPlay = frames;
        }
    }

    // What a user does every step: plays again what stopped.
    void act(User& u, double t) {
        if (u.live->playState() == LivePlayClient::kStopped) {
            if (u.liveStoppedAt < 0) u.liveStoppedAt = t;
            if (t - u.liveStoppedAt > 0.5) {
                u.liveStoppedAt = -1;
                if (u.live->play()) ++u.livePlays;
            }
        }
        const auto rs = u.replay->playState();
        if (rs == ReplayClient::kStopped || rs == ReplayClient::kPlayedOut || rs == ReplayClient::kLoaded) {
            if (u.replayStoppedAt < 0) u.replayStoppedAt = t;
            if (t - u.replayStoppedAt > 0.5) {
                u.replayStoppedAt = -1;
                u.replayHeard->newPlay = true;
                if (u.replay->play()) ++u.replayPlays;
            }
        }
        if (!u.device || u.deviceHeard->ended) {
            if (u.deviceStoppedAt < 0) u.deviceStoppedAt = t;
            if (t - u.deviceStoppedAt > 0.5) {
                u.deviceStoppedAt = -1;
                playDevice(u);
            }
        }
    }

    // What the process holds, counted with no HTTP connection kept alive for
    // reuse (each would hold a socket at both ends, as it happens).
    std::pair<std::size_t, std::size_t> holdings() {
        // Stopping the engine drops what is on its way unanswered: the pings
        // sent so far end first (within their time-out; no new one goes here).
        pumpFor(10, [&] {
            return std::all_of(users_.begin(), users_.end(), [](const User& u) { return u.httpInFlight == 0; });
        });
        http::shutdown();
        pumpFor(0.5);
        pumpFor(5, [&] { return steady(); });
        return {openDescriptors(), threadCount()};
    }

    // What does not play yet, user by user ("" when everything plays and the
    // chats are in their rooms); with `requests`, a request still waiting too.
    std::string notPlaying(bool requests) {
        std::string out;
        for (auto& u : users_) {
            std::string parts;
            auto add = [&](const std::string& what) { parts += (parts.empty() ? "" : ", ") + what; };
            if (!u.chat->isLoggedIn()) add("chat not logged in");
            if (u.chat->hasPendingRestart()) add("chat waiting to restart");
            if (u.live->playState() != LivePlayClient::kPlaying)
                add("live in state " + std::to_string(u.live->playState()));
            else if (u.live->videoFramesReleased() == 0)
                add("live playing, no picture yet (" + std::to_string(u.live->videoFramesRead()) + " read)");
            if (u.replay->playState() != ReplayClient::kPlaying)
                add("replay in state " + std::to_string(u.replay->playState()));
            else if (!u.replay->isConnected())
                add("replay not connected");
            if (!u.deviceHeard->playing) add("camera not playing");
            if (requests && u.httpInFlight > 0) add(std::to_string(u.httpInFlight) + " requests waiting");
            if (!parts.empty()) out += (out.empty() ? "" : "; ") + u.name + ": " + parts;
        }
        return out;
    }
    bool playing() { return notPlaying(false).empty(); }
    // And no request waits.
    bool steady() { return notPlaying(true).empty(); }

    // Runs the users, each sending and pinging at its own pace, for `seconds`
    // or until `until` holds.
    bool run(double seconds, const std::function<bool()>& until = {}) {
        const double end = now() + seconds;
        while (now() < end) {
            if (until && until()) return true;
            const double t = now();
            for (auto& u : users_) {
                const std::size_t i = std::size_t(&u - users_.data());
                act(u, t);
                if (t >= nextSend_[i]) {
                    sendText(u);
                    nextSend_[i] = t + std::uniform_real_distribution<double>(0.5, 0.9)(rng_);
                }
                // One request at a time, as a screen waits for its reply: on a
                // starved machine a reply can take longer than the pace.
                if (t >= nextPing_[i] && u.httpInFlight == 0) {
                    ping(u);
                    nextPing_[i] = t + 1.0;
                }
            }
            pumpFor(0.01);
        }
        return until && until();
    }

    // The school goes away mid-traffic and comes back on its data folder.
    void outage(bool silent) {
        Outage o;
        o.silent = silent;
        o.fromSteady = playing();
        o.down = now();
        outages_.push_back(o);
        if (silent) {
            school_.freeze();
            // Until every chat and live player has found out: the chat within two
            // heartbeat periods (one sent, the next finds it unanswered). Held
            // past that when they do not, so that the kill cannot pass for a
            // detection.
            run(2 * ChatSession::kHeartbeatInterval + 2 * kHeard, [&] {
                for (auto& u : users_)
                    if (lossAfter(u, o.down) < 0 || !liveFailureAfter(u, o.down)) return false;
                return true;
            });
        }
        outages_.back().killed = now();
        school_.kill();
        run(std::uniform_real_distribution<double>(0.2, 1.2)(rng_));
        ASSERT_TRUE(school_.start(rng_)) << "the school did not come back on its ports";
        outages_.back().up = now();
    }

    // Every client back: the chat's restart delay, the players' own pauses.
    void comeBack() {
        run(30, [&] { return steady(); });
        ASSERT_TRUE(steady()) << "outage " << outages_.size()
                              << ": the clients did not all come back: " << notPlaying(true);
        outages_.back().steady = now();
    }

    double lossAfter(const User& u, double t) const {
        for (double l : u.losses)
            if (l >= t) return l;
        return -1;
    }
    double loginAfter(const User& u, double t) const {
        for (double l : u.logins)
            if (l >= t) return l;
        return -1;
    }
    const Failure* liveFailureAfter(const User& u, double t) const {
        for (const auto& f : u.liveHeard->failures)
            if (f.at >= t) return &f;
        return nullptr;
    }
    bool inOutage(double t) const {
        return std::any_of(outages_.begin(), outages_.end(), [t](const Outage& o) { return o.covers(t); });
    }

    // The private chat's messages as the school keeps them.
    std::vector<Stored> storedMessages(std::int64_t a, std::int64_t b) {
        const std::string sql =
            "SELECT MessageID, Sender, CAST(Content AS TEXT) FROM chat_messages WHERE CRType = 1 "
            "AND A = " +
            std::to_string(std::min(a, b)) + " AND B = " + std::to_string(std::max(a, b)) + " ORDER BY MessageID;";
        int status = 0;
        const std::string out =
            testsupport::commandOutput("sqlite3 -readonly '" + school_.database() + "' \"" + sql + "\"", &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<Stored> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
            if (bar2 == std::string::npos) continue;
            rows.push_back({std::stoull(line.substr(0, bar1)), std::stoll(line.substr(bar1 + 1, bar2 - bar1 - 1)),
                            line.substr(bar2 + 1)});
        }
        return rows;
    }

    std::uint32_t seed_ = 0;
    double seconds_ = 15;
    std::mt19937 rng_;
    TempSandbox sandbox_;
    School school_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::vector<User> users_;
    double nextSend_[2] = {0, 0}, nextPing_[2] = {0, 0};
    std::vector<Outage> outages_;
};

TEST_F(Soak, ClientsOutliveASchoolKilledOrSilentMidTraffic) {
    SF_REQUIRE_TOOL("sqlite3");
    const auto wallStart = Clock::now();
    Watchdog watchdog(seconds_ * 3 + 300);
    users_.reserve(2);
    addUser("teacher", 1001, 1003, 150, 301, 2);
    addUser("parent", 1003, 1001, 1001, 302, 1);
    if (HasFatalFailure()) return;
    for (auto& u : users_) u.chat->startChat(true);
    // Everything up, then a first count of what the process holds.
    run(0.5);
    run(60, [&] { return steady(); });
    ASSERT_TRUE(steady()) << "the clients never all played at once: " << notPlaying(true);
    run(1.0);
    // What came before (a first feed still being made, a lookup answered late)
    // is the start, not the soak.
    for (auto& u : users_) {
        u.liveHeard->failures.clear();
        u.replayHeard->failures.clear();
        u.deviceHeard->ends.clear();
        u.deviceHeard->failures.clear();
        u.deviceHeard->brokenWhilePlaying = 0;
        u.httpFailures.clear();
    }
    const auto [fdsAtStart, threadsAtStart] = holdings();
    std::size_t fdsAfterFirst = 0, threadsAfterFirst = 0;
    std::string kindsAfterFirst;

    // The controller: cycles of a kill, a second kill while the clients are on
    // their way back (waiting to restart, logging in, joining, sending what
    // waited), and a silence, each at a random moment; the users keep going
    // throughout.
    std::uniform_real_distribution<double> before(0.5, 3.0), onTheWayBack(0, ChatSession::kRestartDelay + 1.5);
    const double controllerEnd = now() + seconds_;
    int cycles = 0;
    do {
        run(before(rng_));
        outage(false);
        if (HasFatalFailure()) return;
        run(onTheWayBack(rng_));
        outage(false);
        comeBack();
        if (HasFatalFailure()) return;
        run(before(rng_));
        outage(true);
        comeBack();
        if (HasFatalFailure()) return;
        ++cycles;
        // What the process holds once every client has come back from a whole
        // cycle: later cycles must not add to it.
        if (cycles == 1) {
            std::tie(fdsAfterFirst, threadsAfterFirst) = holdings();
            kindsAfterFirst = descriptorKinds();
        }
    } while (now() < controllerEnd);

    // After the last restart everything works: a few more messages each, then
    // nothing more is sent and every message finds its way or fails.
    run(3);
    auto settled = [&] {
        for (auto& u : users_)
            for (auto& s : u.sent)
                if (s.message->status() == Message::kWaiting || s.message->status() == Message::kSending) return false;
        return steady();
    };
    pumpFor(20, settled);
    EXPECT_TRUE(settled()) << "messages still waiting or being sent";
    pumpFor(1.0);
    const auto [fdsAtEnd, threadsAtEnd] = holdings();
    for (auto& u : users_) {
        u.chat->stopChat();
        u.live->stop();
        u.replay->stop();
        u.device->close();
    }
    pumpFor(0.1);
    http::shutdown();
    EXPECT_EQ(school_.stop(), 0) << "the school did not stop cleanly after the soak";
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

    // ---- The outages.
    int kills = 0, silences = 0;
    for (const auto& o : outages_) (o.silent ? silences : kills)++;
    std::printf("soak: %d cycles, %d kills and %d silences in %.1f s of wall time (seed %u)\n", cycles, kills, silences,
                wall, seed_);
    for (std::size_t k = 0; k < outages_.size(); ++k) {
        const Outage& o = outages_[k];
        std::printf("soak: outage %zu: %s %.2f s, away %.2f s, %s", k + 1, o.silent ? "silent" : "killed",
                    o.killed - o.down, o.up - o.killed, o.fromSteady ? "from steady play" : "on the way back");
        if (o.steady >= 0)
            std::printf(", every client back %.2f s after the restart\n", o.steady - o.up);
        else
            std::printf(", killed again %.2f s after the restart\n", outages_[k + 1].down - o.up);
    }

    // ---- What the users saw.
    const std::vector<Stored> stored = storedMessages(users_[0].id, users_[1].id);
    for (std::size_t i = 0; i < users_.size(); ++i) {
        User& u = users_[i];
        User& partner = users_[1 - i];
        // The school's copy of this user's messages: content -> ids.
        std::map<std::string, std::vector<std::uint64_t>> kept;
        std::int64_t lastNumber = 0;
        for (const auto& s : stored) {
            if (s.sender != u.id || !s.content.starts_with(u.name + "#")) continue;
            kept[s.content].push_back(s.id);
            const std::int64_t n = std::stoll(s.content.substr(u.name.size() + 1));
            EXPECT_GT(n, lastNumber) << u.name << ": stored out of order at \"" << s.content << "\"";
            lastNumber = n;
        }
        // What reached the partner: content -> ids.
        std::map<std::string, std::vector<std::uint64_t>> delivered;
        for (const auto& [id, content] : partner.seen) delivered[content].push_back(id);
        int sentOk = 0, failed = 0, stuck = 0, inDoubt = 0;
        for (const auto& s : u.sent) {
            const Message& m = *s.message;
            auto ids = [&m](const std::map<std::string, std::vector<std::uint64_t>>& of) {
                auto it = of.find(m.content());
                return it == of.end() ? std::vector<std::uint64_t>() : it->second;
            };
            const auto k = ids(kept), d = ids(delivered);
            switch (m.status()) {
                case Message::kSent:
                    ++sentOk;
                    EXPECT_EQ(k, std::vector<std::uint64_t>{m.messageID()})
                        << u.name << ": \"" << m.content() << "\" acknowledged with id " << m.messageID()
                        << " but stored " << k.size() << " times";
                    EXPECT_EQ(d, std::vector<std::uint64_t>{m.messageID()})
                        << u.name << ": \"" << m.content() << "\" acknowledged with id " << m.messageID()
                        << " but reached " << partner.name << " " << d.size() << " times";
                    break;
                case Message::kFailed:
                    ++failed;
                    EXPECT_TRUE(inOutage(s.endedAt))
                        << u.name << ": \"" << m.content() << "\" failed at " << s.endedAt << " with the school up";
                    if (k.empty()) {
                        EXPECT_TRUE(d.empty()) << u.name << ": \"" << m.content() << "\" failed, was not stored, but "
                                               << partner.name << " has it";
                    } else if (u.ownListed.count(m.content())) {
                        // The school was killed between keeping it and its
                        // acknowledgement: the chat's rejoin listed it back as
                        // sent, so the failure did not stand. Kept once, delivered once.
                        ++inDoubt;
                        EXPECT_EQ(k.size(), 1u) << u.name << ": \"" << m.content() << "\"";
                        EXPECT_EQ(d, k) << u.name << ": \"" << m.content() << "\" kept as " << k.front()
                                        << " but reached " << partner.name << " " << d.size() << " times";
                    } else {
                        ADD_FAILURE() << u.name << ": \"" << m.content() << "\" reported failed but stored as "
                                      << k.front() << (d.empty() ? "" : " and delivered to " + partner.name);
                    }
                    break;
                default:
                    ++stuck;
                    ADD_FAILURE() << u.name << ": \"" << m.content() << "\" neither sent nor failed (status "
                                  << m.status() << ")";
            }
        }
        for (const auto& [content, ids] : kept)
            EXPECT_EQ(ids.size(), 1u) << u.name << ": \"" << content << "\" stored " << ids.size() << " times";
        for (const auto& f : partner.orderFaults) ADD_FAILURE() << partner.name << "'s chat: " << f;
        std::printf(
            "soak: %s: %zu messages, %d sent and delivered, %d failed (%d of them kept by a school killed before "
            "its acknowledgement), %d stuck\n",
            u.name.c_str(), u.sent.size(), sentOk, failed, inDoubt, stuck);

        // The chat loses its server only in an outage, finds a silent one within
        // two heartbeat periods, and is back within its restart delay and one
        // login of the restart (a school just started, on a busy machine, can
        // take seconds to answer a login, which then has its own time-out); each
        // way back waits the restart delay.
        for (double l : u.losses)
            EXPECT_TRUE(inOutage(l)) << u.name << ": the chat lost its server at " << l << " with the school up";
        std::vector<double> chatFound, chatBack;
        for (const auto& o : outages_) {
            if (o.fromSteady) {
                const double lost = lossAfter(u, o.down);
                EXPECT_GE(lost, 0) << u.name << ": an outage the chat never noticed";
                const double finding = o.silent ? 2 * ChatSession::kHeartbeatInterval : 0;
                EXPECT_LE(lost - o.down, finding + kHeard) << u.name << ": found late";
                if (o.silent) chatFound.push_back(lost - o.down);
            }
            if (o.steady >= 0) {
                const double back = loginAfter(u, o.up);
                ASSERT_GE(back, 0) << u.name;
                EXPECT_LE(back - o.up, ChatSession::kRestartDelay + chat::kChatReadTimeout + kHeard)
                    << u.name << ": back late";
                chatBack.push_back(back - o.up);
            }
        }
        std::printf(
            "soak: %s: chat lost its server %zu times, found each silence after %s s, back after each "
            "restart in %s s\n",
            u.name.c_str(), u.losses.size(), figures(chatFound).c_str(), figures(chatBack).c_str());
        for (double login : u.logins) {
            double lost = -1;
            for (double l : u.losses)
                if (l < login) lost = l;
            if (lost >= 0) {
                EXPECT_GE(login - lost, ChatSession::kRestartDelay - 0.01) << u.name << ": came back too soon";
            }
        }

        // The live player fails only in an outage, with the codes of a dropped,
        // refused or silent connection or of a failed lookup, and plays again.
        std::vector<double> liveFound;
        for (const auto& o : outages_) {
            if (!o.fromSteady) continue;
            const Failure* f = liveFailureAfter(u, o.down);
            ASSERT_TRUE(f) << u.name << ": an outage the live player never noticed";
            if (!o.silent) continue;
            // A silent media server: the read time-out, at most its length after the freeze.
            EXPECT_EQ(f->code, 20004u) << u.name << ": a silent media server";
            EXPECT_LE(f->at - o.down, LivePlayClient::kIOTimeout + kHeard) << u.name << ": found late";
            liveFound.push_back(f->at - o.down);
        }
        std::printf("soak: %s: live played %d times, %llu pictures, found each silence after %s s, failures:",
                    u.name.c_str(), u.livePlays, static_cast<unsigned long long>(u.liveFrames + u.liveFramesOfPlay),
                    figures(liveFound).c_str());
        for (const auto& f : u.liveHeard->failures) {
            std::printf(" %llu", static_cast<unsigned long long>(f.code));
            EXPECT_TRUE(inOutage(f.at)) << u.name << ": live failed with " << f.code << " at " << f.at
                                        << " with the school up";
            if (f.code == 10001) {
                EXPECT_EQ(f.message, "直播暂停中，请稍后再试[10001]");
            } else {
                EXPECT_TRUE(f.code == 20000 || f.code == 20003 || f.code == 20004 || f.code == 20007 || f.code == 20008)
                    << u.name << ": live code " << f.code;
                EXPECT_EQ(f.message, "播放停止,请重新播放[" + std::to_string(f.code) + "]");
            }
        }
        std::printf("\n");

        // The replay rides out an outage by itself while its retries last; a
        // play it has to start again fails only in an outage.
        std::printf("soak: %s: replay played %d times, %llu pictures, failures:", u.name.c_str(), u.replayPlays,
                    static_cast<unsigned long long>(u.replayHeard->frames));
        for (const auto& f : u.replayHeard->failures) {
            std::printf(" %llu", static_cast<unsigned long long>(f.code));
            EXPECT_TRUE(inOutage(f.at)) << u.name << ": replay failed with " << f.code << " with the school up";
            if (f.code == 10001) {
                EXPECT_EQ(f.message, "获取播放地址失败，请稍后再试[10001]");
            } else {
                EXPECT_TRUE(f.code >= 20000 && f.code <= 20009) << u.name << ": replay code " << f.code;
            }
        }
        std::printf("\n");
        EXPECT_EQ(u.replayHeard->repeats, 0u) << u.name << ": the replay showed a picture twice";
        EXPECT_EQ(u.replayHeard->backwards, 0u) << u.name << ": the replay went back in time";

        // The device play ends only in an outage: closed or reset by a killed
        // server, refused while it is away, or a reply a frozen one never sent.
        std::printf("soak: %s: device played %d times, %llu frames, %d broken while playing\n", u.name.c_str(),
                    u.devicePlays, static_cast<unsigned long long>(u.deviceHeard->frames),
                    u.deviceHeard->brokenWhilePlaying);
        for (const auto& e : u.deviceHeard->ends) {
            using Cause = devices::DeviceDisconnectCause;
            EXPECT_TRUE(e.cause == Cause::ClosedByPeer || e.cause == Cause::Refused || e.cause == Cause::ReadTimeout ||
                        (e.cause == Cause::Other && e.code == ECONNRESET))
                << u.name << ": device play ended with cause " << int(e.cause) << ", code " << e.code;
            EXPECT_TRUE(inOutage(e.at)) << u.name << ": device play ended at " << e.at << " with the school up";
        }
        for (const auto& f : u.deviceHeard->failures) ADD_FAILURE() << u.name << ": device play: " << f;
        EXPECT_GE(u.deviceHeard->brokenWhilePlaying,
                  std::count_if(outages_.begin(), outages_.end(), [](const Outage& o) { return o.fromSteady; }))
            << u.name;

        // HTTP: failures only in an outage; none left hanging.
        std::printf("soak: %s: http %d ok, %d failed\n", u.name.c_str(), u.httpOk, u.httpFailed);
        // A request asked while the school was away or coming back may fail up to
        // its time-out later: a school just started can be slow to answer.
        for (const auto& [askedAt, failedAt] : u.httpFailures)
            EXPECT_TRUE(inOutage(askedAt) || inOutage(failedAt))
                << u.name << ": a request sent at " << askedAt << " failed at " << failedAt << " with the school up";
        EXPECT_EQ(u.httpInFlight, 0) << u.name;
    }

    std::printf(
        "soak: descriptors %zu at the start, %zu after the first cycle, %zu at the end; threads %zu, %zu, %zu\n",
        fdsAtStart, fdsAfterFirst, fdsAtEnd, threadsAtStart, threadsAfterFirst, threadsAtEnd);
    EXPECT_LE(fdsAtEnd, fdsAtStart) << "descriptors grew";
    EXPECT_LE(threadsAtEnd, threadsAtStart) << "threads grew";
    if (cycles > 1) {
        EXPECT_LE(fdsAtEnd, fdsAfterFirst) << "descriptors grew from the first cycle on; then:\n"
                                           << kindsAfterFirst << "at the end:\n"
                                           << descriptorKinds();
        EXPECT_LE(threadsAtEnd, threadsAfterFirst) << "threads grew from the first cycle on";
    }
}

}  // namespace
