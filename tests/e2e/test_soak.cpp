// The soak: two signed-in users' clients (a private chat with each other, a
// live player, a replay, a device player and plain HTTP requests) run against
// the testbed's servers in this process while a controller stops and restarts
// each server in turn (chat, media, replay, device, application) at moments
// drawn from a seed. What the clients promise is checked as it happens and at
// the end: the chat comes back 5 s after it lost its server, every message
// either reaches the partner once and in order or is marked failed, the players
// report their disconnect codes and resume or end as they should, and neither
// descriptors nor threads grow from the first cycle to the last. A watchdog
// prints every thread's stack and aborts when the soak hangs.
//
// SF_SOAK_SECONDS (default 15) sets how long the controller runs; SF_SOAK_SEED
// repeats a run (the seed is printed either way).

#include <dirent.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "core/SharedManager.h"
#include "devices/DevicePlayConnection.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceResultTexts.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/ReplayClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/DeviceServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"
#include "tests/support/TempSandbox.h"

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
// client connecting to a stopped server's port can then never be given that
// same port as its own and connect to itself.
int quietPort(std::mt19937& rng) {
    int low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    return std::uniform_int_distribution<int>(std::max(1024, low - 20000), low - 1)(rng);
}

// ---- The servers, each stopped and started again on its own port.
enum Server { kChat, kMedia, kReplay, kDevice, kApp, kServers };
const char* const kServerNames[kServers] = {"chat", "media", "replay", "device", "app"};

class Bed {
public:
    explicit Bed(std::mt19937& rng) : rng_(rng) {
        testbed::media::quietMediaLogs();
        std::string tmpl = (std::filesystem::temp_directory_path() / "soak-bed-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        testbed::AppServer::Options o;
        o.dataDir = dir_;
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        ports_[kApp] = startOn([&](int p) { return app_->start(p); });
        if (ports_[kApp] < 0) return;
        testbed::ChatServer::Options c;
        c.tokenUser = [this](std::string_view token) { return app_->chatTokenUser(token); };
        c.database = app_->school().databasePath();
        c.member = [this](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
            auto a = app_->school().account(id);
            if (!a) return std::nullopt;
            return testbed::ChatServer::Member{id, std::int32_t(a->rosterTypeId), 0, a->displayName, false};
        };
        chat_ = std::make_unique<testbed::ChatServer>(c);
        ports_[kChat] = startOn([&](int p) { return chat_->start(p); });
        app_->setChatServer("127.0.0.1", ports_[kChat]);
        testbed::DeviceServer::Options d;
        d.device = [this](std::int64_t id) { return app_->school().camera(id); };
        d.mediaDir = TESTBED_MEDIA_CACHE;
        devices_ = std::make_unique<testbed::DeviceServer>(d);
        for (int tries = 0; tries < 20 && devices_->ports().device <= 0; ++tries) {
            const int p = quietPort(rng_);
            devices_->start({p, p + 1, p + 2});
        }
        devicePorts_ = devices_->ports();
        ports_[kDevice] = devicePorts_.device;
        app_->setDeviceServers("127.0.0.1", devicePorts_.device, devicePorts_.record, devicePorts_.alarm);
        auto broadcast = [this](std::int64_t id) { return app_->school().broadcast(id); };
        media_ = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, TESTBED_MEDIA_CACHE, dir_ + "/pushed", false});
        ports_[kMedia] = startOn([&](int p) { return media_->start(p); });
        testbed::ReplayServer::Options r;
        r.broadcast = broadcast;
        r.mediaDir = TESTBED_MEDIA_CACHE;
        replay_ = std::make_unique<testbed::ReplayServer>(r);
        ports_[kReplay] = startOn([&](int p) { return replay_->start(p); });
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = ports_[kMedia];
        scheduling_ = std::make_unique<testbed::SchedulingServer>(s);
        scheduling_->start(0);
        app_->setLiveServers({"127.0.0.1", scheduling_->port(), ports_[kMedia], ports_[kReplay]});
        for (bool& up : up_) up = true;
    }
    ~Bed() {
        scheduling_.reset();
        replay_.reset();
        media_.reset();
        devices_.reset();
        chat_.reset();
        app_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    bool ok() const {
        return std::all_of(std::begin(ports_), std::end(ports_), [](int p) { return p > 0; }) && scheduling_ &&
               scheduling_->port() > 0;
    }
    int port(Server s) const { return ports_[s]; }
    bool isUp(Server s) const { return up_[s]; }
    testbed::AppServer& app() { return *app_; }
    testbed::ChatServer& chat() { return *chat_; }
    std::string appBase() const { return "http://127.0.0.1:" + std::to_string(ports_[kApp]); }

    void stop(Server s) {
        up_[s] = false;
        switch (s) {
            case kChat:
                chat_->stop();
                break;
            case kMedia:
                media_->stop();
                break;
            case kReplay:
                replay_->stop();
                break;
            case kDevice:
                devices_->stop();
                break;
            case kApp:
                app_->stop();
                break;
            default:
                break;
        }
    }
    // On the same port; false when it could not be had again.
    bool start(Server s) {
        const int p = ports_[s];
        bool ok = false;
        for (int tries = 0; tries < 100 && !ok; ++tries) {
            switch (s) {
                case kChat:
                    ok = chat_->start(p) == p;
                    break;
                case kMedia:
                    ok = media_->start(p) == p;
                    break;
                case kReplay:
                    ok = replay_->start(p) == p;
                    break;
                case kDevice:
                    ok = devices_->start(devicePorts_);
                    break;
                case kApp:
                    ok = app_->start(p) == p;
                    break;
                default:
                    break;
            }
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        up_[s] = ok;
        return ok;
    }

private:
    template <class Start>
    int startOn(Start&& start) {
        for (int tries = 0; tries < 20; ++tries) {
            const int got = start(quietPort(rng_));
            if (got > 0) return got;
        }
        return -1;
    }

    std::mt19937& rng_;
    std::string dir_;
    std::unique_ptr<testbed::AppServer> app_;
    std::unique_ptr<testbed::ChatServer> chat_;
    std::unique_ptr<testbed::DeviceServer> devices_;
    std::unique_ptr<testbed::MediaServer> media_;
    std::unique_ptr<testbed::ReplayServer> replay_;
    std::unique_ptr<testbed::SchedulingServer> scheduling_;
    testbed::DeviceServer::Ports devicePorts_;
    int ports_[kServers] = {-1, -1, -1, -1, -1};
    bool up_[kServers] = {};
};

// When each server was down, on the manual clock: [stop, start + grace).
struct Outages {
    struct Window {
        double from, to;
    };
    std::vector<Window> windows[kServers];
    double grace = 0;
    bool covers(Server s, double t) const {
        for (const auto& w : windows[s])
            if (t >= w.from && t < w.to + grace) return true;
        return false;
    }
};

// ---- What each client heard.
struct LiveHeard : live::engine::LivePlayClientListener {
    std::vector<std::pair<double, std::uint64_t>> failures;  // clock time, code
    std::vector<std::string> messages;
    void livePlayClientDidFail(LivePlayClient&, std::uint64_t code, const std::string& message) override {
        failures.emplace_back(platform::Clock::monotonicNow(), code);
        messages.push_back(message);
    }
};

struct ReplayHeard : live::engine::ReplayClientListener {
    std::vector<std::pair<double, std::uint64_t>> failures;
    std::vector<std::string> messages;
    std::uint64_t lastPts = 0;
    std::uint64_t frames = 0, backwards = 0, repeats = 0;
    bool newPlay = true;
    void replayClientDidFail(ReplayClient&, std::uint64_t code, const std::string& message) override {
        failures.emplace_back(platform::Clock::monotonicNow(), code);
        messages.push_back(message);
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

// The device player's connection: how each play ended, judged as the player
// judges it (a peer that closes a play that stood is the player's 601).
struct DeviceHeard : devices::DevicePlayConnectionListener {
    std::vector<std::pair<double, devices::DeviceDisconnectCause>> ends;
    std::vector<std::string> failures;  // refused or malformed: never expected here
    std::uint64_t frames = 0;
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
        ends.emplace_back(platform::Clock::monotonicNow(), devices::disconnectCause(error));
        if (playing) ++brokenWhilePlaying;
        playing = false;
        ended = true;
    }
    int brokenWhilePlaying = 0;
};

// One signed-in user: the chat with the other, the players, the HTTP pings.
struct User {
    std::string name;
    std::int64_t id = 0, partner = 0;
    std::shared_ptr<app::SharedManager> sm;
    std::shared_ptr<ChatSession> chat;
    std::vector<std::shared_ptr<Message>> sent;
    // The partner's messages this user's buffer has held: message id -> content.
    std::map<std::uint64_t, std::string> seen;
    std::uint64_t seenVersion = ~0ull;
    std::vector<std::string> orderFaults;
    // The chat's way back: when it lost its server and when it was logged in again.
    bool wasLoggedIn = false, wasPending = false;
    double lostAt = -1;
    std::vector<double> reconnectDelays;
    int disconnects = 0;

    std::shared_ptr<LivePlayClient> live;
    std::shared_ptr<LiveHeard> liveHeard = std::make_shared<LiveHeard>();
    double liveStoppedAt = -1;
    int livePlays = 0;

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

    int httpOk = 0, httpFailed = 0, httpInFlight = 0;
    std::vector<double> httpFailures;  // clock times
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = std::uint32_t(envNumber("SF_SOAK_SEED", double(std::random_device{}())));
        seconds_ = envNumber("SF_SOAK_SECONDS", 15);
        std::printf("soak: seed %u, %.0f s (SF_SOAK_SEED=%u repeats this run)\n", seed_, seconds_, seed_);
        rng_.seed(seed_);
        platform::media::AudioSession::sharedInstance().reset();
        bed_ = std::make_unique<Bed>(rng_);
        ASSERT_TRUE(bed_->ok());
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
        bed_.reset();
    }

    // Real time passes and the manual clock follows it in 2 ms ticks; the
    // clients' faults are looked for after every step.
    bool pumpFor(double seconds, const std::function<bool()>& until = {}) {
        const auto start = Clock::now();
        double advanced = 0;
        for (;;) {
            const double real = std::chrono::duration<double>(Clock::now() - start).count();
            while (advanced + 0.002 <= real) {
                clock_->advance(0.002);
                dispatch::drainMain();
                advanced += 0.002;
            }
            observe();
            if (until && until()) return true;
            if (real >= seconds) return !until;
            dispatch::runUntil(
                until ? until : [] { return false; }, 0.002);
        }
    }
    double now() const { return clock_->uptime(); }

    // Signs in as the app does and keeps the chat token it hands out.
    std::string chatToken(const std::string& name) {
        http::Request r;
        r.url = http::makeUrl(bed_->appBase(), "Api/Login");
        http::setFormBody(r, {{"ValidationUsername", name}, {"ValidationPassword", "123456"}});
        r.timeout = 10;
        std::string token;
        bool done = false;
        r.completion = [&](const http::Response& resp) {
            token = http::parseJsonBody(resp.body, nullptr).get("ChatServer").get("Token").string();
            done = true;
        };
        http::send(std::move(r));
        dispatch::runUntil([&] { return done; }, 20);
        return token;
    }

    void addUser(const std::string& name, std::int64_t id, std::int64_t partner, std::uint64_t liveID,
                 std::int64_t camera, int cameraPort) {
        users_.emplace_back();
        User& u = users_.back();
        u.name = name;
        u.id = id;
        u.partner = partner;
        const std::string token = chatToken(name);
        ASSERT_FALSE(token.empty());
        u.sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("ChatServer",
                   Value::dictionary(
                       {{"Host", Value("127.0.0.1")}, {"Port", Value(bed_->port(kChat))}, {"Token", Value(token)}}));
        values.set("UserID", Value(id));
        values.set("CRType", Value(1));
        values.set("CRID", Value(partner));
        u.sm->setValues(values);
        chat::ChatTables::updateDB(chat::ChatTables::sessionDatabase(), std::uint64_t(partner), name, "", 0);
        u.chat = ChatSession::create(u.sm);
        u.chat->setUserService(nullptr);

        u.live = LivePlayClient::create();
        u.live->setListener(u.liveHeard);
        u.live->setMute(true);
        u.live->load();
        live::engine::LiveParams params;
        params.liveID = liveID;
        u.live->setLiveParams(params);

        u.replay = ReplayClient::create();
        u.replay->setListener(u.replayHeard);
        u.replay->setMute(true);
        u.replay->load();
        u.replay->setUrlForGetRS(ReplayClient::getRSUrl(bed_->appBase(), name, "123456", 1002));
        u.replay->setVideoID(1002);

        u.camera = camera;
        u.cameraPort = cameraPort;
    }

    // The broadcast page's lookup (GetSS) fills in the scheduling server.
    void lookUpLive(User& u) {
        const auto params = u.live->liveParams();
        if (!params) return;
        http::Request r;
        r.url = http::makeUrl(bed_->appBase(), "LiveAPI/Client/GetSS",
                              {{"ClientType", "1"}, {"LiveID", std::to_string(params->liveID)}});
        r.timeout = 10;
        bool done = false;
        r.completion = [&](const http::Response& resp) {
            auto p =
                live::engine::LiveParams::fromSchedulingReply(http::parseJsonBody(resp.body, nullptr), params->liveID);
            if (p) u.live->setLiveParams(p);
            done = true;
        };
        http::send(std::move(r));
        dispatch::runUntil([&] { return done; }, 20);
    }

    // A new connection for each play, as the player makes one.
    void playDevice(User& u) {
        const auto cam = bed_->app().school().camera(u.camera);
        ASSERT_TRUE(cam);
        const auto request = devices::liveRequestLine(std::int32_t(u.camera), u.cameraPort, cam->code, cam->acode);
        ASSERT_TRUE(request);
        if (u.device) u.device->close();
        u.deviceHeard->ended = false;
        u.deviceHeard->playing = false;
        u.device = devices::DevicePlayConnection::create(u.deviceHeard);
        const bool started =
            u.device->start("127.0.0.1", std::uint16_t(bed_->port(kDevice)),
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
        u.sent.push_back(m);
    }

    void ping(User& u) {
        http::Request r;
        r.url = http::makeUrl(bed_->appBase(), "Api/Login");
        http::setFormBody(r, {{"ValidationUsername", "parent2"}, {"ValidationPassword", "123456"}});
        r.timeout = 5;
        ++u.httpInFlight;
        User* user = &u;
        r.completion = [this, user](const http::Response& resp) {
            --user->httpInFlight;
            const bool ok = resp.ok() && http::parseJsonBody(resp.body, nullptr).get("ResultCode").int64Value() == 200;
            if (ok) {
                ++user->httpOk;
            } else {
                ++user->httpFailed;
                user->httpFailures.push_back(now());
            }
        };
        http::send(std::move(r));
    }

    // After each step: the partner's buffer, the chat's way back.
    void observe() {
        for (auto& u : users_) {
            if (!u.chat) continue;
            const auto& c = *u.chat;
            if (c.messagesVersion() != u.seenVersion) {
                u.seenVersion = c.messagesVersion();
                // Only the partner's: an own message keeps the place it was
                // written at, whatever id its acknowledgement brings.
                std::uint64_t last = 0;
                for (const auto& m : c.messages()) {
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
            const bool pending = c.hasPendingRestart();
            if (pending && !u.wasPending) {
                u.lostAt = now();
                ++u.disconnects;
            }
            if (c.isLoggedIn() && !u.wasLoggedIn && u.lostAt >= 0) {
                u.reconnectDelays.push_back(now() - u.lostAt);
                u.lostAt = -1;
            }
            u.wasPending = pending;
            u.wasLoggedIn = c.isLoggedIn();
        }
    }

    // What a user does every step: sends now and then, and plays again what stopped.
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
        http::shutdown();
        pumpFor(0.5);
        pumpFor(5, [&] { return steady(); });
        return {openDescriptors(), threadCount()};
    }

    // Everything plays, the chats are in their rooms and nothing waits.
    bool steady() {
        for (auto& u : users_) {
            if (!u.chat->isLoggedIn() || u.chat->hasPendingRestart()) return false;
            if (u.live->playState() != LivePlayClient::kPlaying || u.live->videoFramesReleased() == 0) return false;
            if (u.replay->playState() != ReplayClient::kPlaying || !u.replay->isConnected()) return false;
            if (!u.deviceHeard->playing) return false;
            if (u.httpInFlight != 0) return false;
        }
        return true;
    }

    // Runs the users for `seconds`, each sending and pinging at its own pace.
    void run(double seconds) {
        const double end = now() + seconds;
        while (now() < end) {
            const double t = now();
            for (auto& u : users_) {
                act(u, t);
                if (t >= nextSend_[&u - users_.data()]) {
                    sendText(u);
                    nextSend_[&u - users_.data()] = t + std::uniform_real_distribution<double>(0.5, 0.9)(rng_);
                }
                if (t >= nextPing_[&u - users_.data()]) {
                    ping(u);
                    nextPing_[&u - users_.data()] = t + 1.0;
                }
            }
            pumpFor(0.01);
        }
    }

    std::uint32_t seed_ = 0;
    double seconds_ = 30;
    std::mt19937 rng_;
    TempSandbox sandbox_;
    std::unique_ptr<Bed> bed_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::vector<User> users_;
    double nextSend_[2] = {0, 0}, nextPing_[2] = {0, 0};
    Outages outages_;
};

TEST_F(Soak, ClientsOutliveServersThatStopAndComeBack) {
    const auto wallStart = Clock::now();
    Watchdog watchdog(seconds_ * 3 + 180);
    users_.reserve(2);
    addUser("teacher", 1001, 1003, 150, 301, 2);
    addUser("parent", 1003, 1001, 1001, 302, 1);
    ASSERT_EQ(users_.size(), 2u);
    for (auto& u : users_) {
        lookUpLive(u);
        u.chat->startChat(true);
    }
    // Everything up, then a first count of what the process holds.
    run(0.5);
    while (!steady() && now() < 60) run(0.2);
    ASSERT_TRUE(steady()) << "the clients never all played at once";
    run(1.0);
    pumpFor(5, [&] { return steady(); });
    // What came before (a first feed still being made, a lookup answered late)
    // is the start, not the soak.
    for (auto& u : users_) {
        u.liveHeard->failures.clear();
        u.liveHeard->messages.clear();
        u.replayHeard->failures.clear();
        u.replayHeard->messages.clear();
        u.deviceHeard->ends.clear();
        u.deviceHeard->failures.clear();
        u.deviceHeard->brokenWhilePlaying = 0;
        u.httpFailures.clear();
    }
    const auto [fdsAtStart, threadsAtStart] = holdings();
    std::size_t fdsAfterFirst = 0, threadsAfterFirst = 0;
    std::string kindsAfterFirst;

    // The controller: each server in turn, at a random moment, down for a
    // random while, then on its port again; the users keep going throughout.
    outages_.grace = 2;
    std::uniform_real_distribution<double> before(0.3, 1.5), down(0.2, 1.2);
    const double controllerEnd = now() + seconds_;
    int cycles = 0;
    while (now() < controllerEnd) {
        for (int s = 0; s < kServers; ++s) {
            run(before(rng_));
            const double from = now();
            bed_->stop(Server(s));
            run(down(rng_));
            ASSERT_TRUE(bed_->start(Server(s))) << kServerNames[s] << " did not come back on its port";
            outages_.windows[s].push_back({from, now()});
        }
        ++cycles;
        // The chat's way back takes 5 s: let the clients settle before the next cycle.
        for (int i = 0; i < 150 && !steady(); ++i) run(0.2);
        ASSERT_TRUE(steady()) << "cycle " << cycles << ": the clients did not all come back";
        // What the process holds once every client has come back the first
        // time: later cycles must not add to it.
        if (cycles == 1) {
            std::tie(fdsAfterFirst, threadsAfterFirst) = holdings();
            kindsAfterFirst = descriptorKinds();
        }
    }

    // The end: nothing more is sent, every message finds its way or fails.
    auto settled = [&] {
        for (auto& u : users_)
            for (auto& m : u.sent)
                if (m->status() == Message::kWaiting || m->status() == Message::kSending) return false;
        return steady();
    };
    for (int i = 0; i < 100 && !settled(); ++i) pumpFor(0.2);
    EXPECT_TRUE(settled()) << "messages still waiting or being sent";
    pumpFor(1.0);
    const auto [fdsAtEnd, threadsAtEnd] = holdings();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

    // ---- What the users saw.
    std::printf("soak: %d cycles in %.1f s of wall time (seed %u)\n", cycles, wall, seed_);
    for (std::size_t i = 0; i < users_.size(); ++i) {
        User& u = users_[i];
        User& partner = users_[1 - i];
        int sentOk = 0, failed = 0, stuck = 0, lost = 0;
        for (const auto& m : u.sent) {
            switch (m->status()) {
                case Message::kSent: {
                    ++sentOk;
                    auto it = partner.seen.find(m->messageID());
                    if (it == partner.seen.end() || it->second != m->content()) {
                        ++lost;
                        ADD_FAILURE() << u.name << ": \"" << m->content() << "\" (id " << m->messageID()
                                      << ") was acknowledged but never reached " << partner.name;
                    }
                    break;
                }
                case Message::kFailed:
                    ++failed;
                    break;
                default:
                    ++stuck;
                    ADD_FAILURE() << u.name << ": \"" << m->content() << "\" neither sent nor failed (status "
                                  << m->status() << ")";
            }
        }
        // The server keeps each message once, in the order it was written.
        std::map<std::string, int> stored;
        std::int64_t lastSeq = 0;
        for (const auto& s : bed_->chat().privateMessages(u.id, u.partner)) {
            if (s.sender != u.id) continue;
            ++stored[s.content];
            const auto hash = s.content.rfind('#');
            const std::int64_t n = std::stoll(s.content.substr(hash + 1));
            EXPECT_GT(n, lastSeq) << u.name << ": stored out of order at \"" << s.content << "\"";
            lastSeq = n;
        }
        for (const auto& [content, n] : stored)
            EXPECT_EQ(n, 1) << u.name << ": \"" << content << "\" stored " << n << " times";
        for (const auto& f : partner.orderFaults) ADD_FAILURE() << partner.name << "'s chat: " << f;

        std::printf(
            "soak: %s: %zu messages, %d arrived, %d failed, %d lost, %d stuck; chat lost its server %d times, "
            "back after",
            u.name.c_str(), u.sent.size(), sentOk, failed, lost, stuck, u.disconnects);
        for (double d : u.reconnectDelays) std::printf(" %.2f", d);
        std::printf(" s\n");
        // The chat comes back 5 s after it lost its server, once the server is there.
        EXPECT_EQ(u.disconnects, cycles) << u.name << ": the chat lost its server outside the chat's outages";
        EXPECT_EQ(u.reconnectDelays.size(), std::size_t(u.disconnects)) << u.name;
        for (double d : u.reconnectDelays) {
            EXPECT_GE(d, ChatSession::kRestartDelay - 0.01) << u.name << ": came back before the restart delay";
            // Before a second restart would have been due: one try was enough.
            EXPECT_LT(d, 2 * ChatSession::kRestartDelay) << u.name << ": came back late";
        }

        // The live player fails only while its media server is away, with the
        // codes of a dropped or refused connection, and plays again after it.
        std::printf("soak: %s: live played %d times, failures:", u.name.c_str(), u.livePlays);
        for (const auto& [t, code] : u.liveHeard->failures) {
            std::printf(" %llu", static_cast<unsigned long long>(code));
            EXPECT_TRUE(outages_.covers(kMedia, t))
                << u.name << ": live failed with " << code << " at " << t << " while its media server was up";
            EXPECT_TRUE(code == 20000 || code == 20007 || code == 20008) << u.name << ": live code " << code;
        }
        std::printf("\n");
        EXPECT_GE(u.liveHeard->failures.size(), std::size_t(cycles)) << u.name << ": a stopped media server unheard";
        for (std::size_t k = 0; k < u.liveHeard->failures.size(); ++k) {
            const auto code = u.liveHeard->failures[k].second;
            EXPECT_EQ(u.liveHeard->messages[k], "播放停止,请重新播放[" + std::to_string(code) + "]");
        }

        // The replay rides out a stopped replay server by itself; only a new
        // play while the application server is away fails, with 10001.
        std::printf("soak: %s: replay played %d times, %llu pictures, failures:", u.name.c_str(), u.replayPlays,
                    static_cast<unsigned long long>(u.replayHeard->frames));
        for (const auto& [t, code] : u.replayHeard->failures) {
            std::printf(" %llu", static_cast<unsigned long long>(code));
            EXPECT_EQ(code, 10001u) << u.name << ": replay code " << code;
            EXPECT_TRUE(outages_.covers(kApp, t))
                << u.name << ": replay failed with " << code << " while the application server was up";
        }
        std::printf("\n");
        EXPECT_EQ(u.replayHeard->repeats, 0u) << u.name << ": the replay showed a picture twice";
        EXPECT_EQ(u.replayHeard->backwards, 0u) << u.name << ": the replay went back in time";

        // The device play ends when its server goes away (closed by the peer
        // once it stood: the player's 601; refused while it is away) and
        // plays again after.
        std::printf("soak: %s: device played %d times, %llu frames, %d broken while playing\n", u.name.c_str(),
                    u.devicePlays, static_cast<unsigned long long>(u.deviceHeard->frames),
                    u.deviceHeard->brokenWhilePlaying);
        for (const auto& [t, cause] : u.deviceHeard->ends) {
            EXPECT_TRUE(cause == devices::DeviceDisconnectCause::ClosedByPeer ||
                        cause == devices::DeviceDisconnectCause::Refused)
                << u.name << ": device play ended with cause " << int(cause);
            EXPECT_TRUE(outages_.covers(kDevice, t))
                << u.name << ": device play ended at " << t << " while its server was up";
        }
        for (const auto& f : u.deviceHeard->failures) ADD_FAILURE() << u.name << ": device play: " << f;
        EXPECT_GE(u.deviceHeard->brokenWhilePlaying, cycles) << u.name;

        // HTTP: failures only while the application server is away; none left hanging.
        std::printf("soak: %s: http %d ok, %d failed\n", u.name.c_str(), u.httpOk, u.httpFailed);
        for (double t : u.httpFailures)
            EXPECT_TRUE(outages_.covers(kApp, t)) << u.name << ": a request failed at " << t << " with the server up";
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
