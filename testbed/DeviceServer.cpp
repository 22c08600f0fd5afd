#include "testbed/DeviceServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "testbed/ALaw.h"
#include "testbed/DeviceWire.h"
#include "testbed/MediaClips.h"

namespace testbed {

using namespace devicewire;
using platform::Value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxHead = 4096;
constexpr std::size_t kMaxLogged = 1000;
constexpr std::size_t kMaxTalkSessions = 32;
constexpr std::size_t kMaxEchoBacklog = 64 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kAudioPeriod = std::chrono::milliseconds(40);
constexpr int kClipFps = 25, kClipFrames = 100, kClipKeyInterval = 25;

enum class Role { Device, Record, Alarm };

// 40 ms of a 1 kHz tone: 40 whole periods, so every sound frame is the same.
const std::string& toneFrame() {
    static const std::string tone = alaw::tone(1000, 8000, kAudioFrameBytes);
    return tone;
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

std::uint32_t get32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s[at + std::size_t(i)])) << (8 * i);
    return v;
}

// A decimal that fits a signed 32-bit number ("-" allowed); nullopt otherwise.
std::optional<std::int64_t> number(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return v;
}

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyyMMddHHmmss" as seconds on a calendar without time zones (differences are
// all that is needed); nullopt for anything else.
std::optional<std::int64_t> periodSeconds(std::string_view t) {
    if (t.size() != 14 || !digits(t)) return std::nullopt;
    auto field = [&](std::size_t at, std::size_t n) { return std::stoi(std::string(t.substr(at, n))); };
    std::tm tm{};
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(4, 2) - 1;
    tm.tm_mday = field(6, 2);
    tm.tm_hour = field(8, 2);
    tm.tm_min = field(10, 2);
    tm.tm_sec = field(12, 2);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return std::nullopt;
    return std::int64_t(timegm(&tm));
}

std::string periodText(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

std::string localNowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// What a log line shows of a request: printable ASCII of its first line.
std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes.substr(0, std::min<std::size_t>(bytes.find('\r'), 160)))
        out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    return out;
}

bool sendAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Connection {
    int fd = -1;
    Role role = Role::Device;
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    void hangUp() const { ::shutdown(fd, SHUT_RDWR); }
};

// A request line "GET <path>?<query> HTTP/1.x" taken apart; segments keep empty
// ones (an empty access code is one).
struct Target {
    std::vector<std::string> segments;
    std::string query;
};

std::optional<Target> parseRequestLine(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    if (!line.starts_with("GET /")) return std::nullopt;
    const auto space = line.rfind(' ');
    if (space <= 4) return std::nullopt;
    const std::string_view version = line.substr(space + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
    std::string_view target = line.substr(4, space - 4);
    if (target.find(' ') != std::string_view::npos) return std::nullopt;
    Target t;
    if (const auto q = target.find('?'); q != std::string_view::npos) {
        t.query = std::string(target.substr(q + 1));
        target = target.substr(0, q);
    }
    std::size_t pos = 1;
    for (;;) {
        const auto slash = target.find('/', pos);
        t.segments.emplace_back(
            target.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return t;
}

std::string httpResponse(int status, std::string_view reason, std::string_view type, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

// What is set in `from` replaces what `into` holds.
void merge(DeviceServer::CameraSettings& into, const DeviceServer::CameraSettings& from) {
    auto take = [](auto& to, const auto& value) {
        if (value) to = value;
    };
    take(into.width, from.width);
    take(into.height, from.height);
    take(into.frameRate, from.frameRate);
    take(into.audio, from.audio);
    take(into.online, from.online);
    take(into.checkResult, from.checkResult);
    take(into.alarmStatus, from.alarmStatus);
    take(into.alarmType1, from.alarmType1);
    take(into.alarmType2, from.alarmType2);
    take(into.alarms, from.alarms);
}

}  // namespace

// ---- Names for the control API -----------------------------------------------------------

const char* DeviceServer::kindName(Kind kind) {
    switch (kind) {
        case Kind::Any:
            return "any";
        case Kind::Live:
            return "live";
        case Kind::Cloud:
            return "cloud";
        case Kind::Talk:
            return "talk";
        case Kind::Ptz:
            return "ptz";
        case Kind::Check:
            return "check";
        case Kind::Count:
            return "count";
        case Kind::Unknown:
            return "unknown";
    }
    return "";
}

std::optional<DeviceServer::Kind> DeviceServer::kindNamed(std::string_view name) {
    for (Kind k : {Kind::Any, Kind::Live, Kind::Cloud, Kind::Talk, Kind::Ptz, Kind::Check, Kind::Count})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

std::optional<DeviceServer::FrameFault> DeviceServer::faultNamed(std::string_view name) {
    using F = FrameFault;
    static const std::pair<const char*, F> faults[] = {
        {"UnknownType", F::UnknownType},   {"ShortAudio", F::ShortAudio},     {"LongAudio", F::LongAudio},
        {"ShortVideo", F::ShortVideo},     {"Oversized", F::Oversized},       {"NegativeLength", F::NegativeLength},
        {"MinimalVideo", F::MinimalVideo}, {"MaximalVideo", F::MaximalVideo},
    };
    for (const auto& [n, f] : faults)
        if (name == n) return f;
    return std::nullopt;
}

// ---- The servers ------------------------------------------------------------------------

struct DeviceServer::Impl {
    Options options;
    media::ClipCache clips;
    int listenFds[3] = {-1, -1, -1};  // by Role
    Ports bound;
    int wakePipe[2] = {-1, -1};
    std::thread acceptThread;

    mutable std::mutex m;
    std::vector<std::shared_ptr<Connection>> connections;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;
    std::map<std::pair<std::int64_t, int>, CameraSettings> settings;
    std::deque<Script> scripts;
    std::deque<Request> log;
    std::deque<std::shared_ptr<TalkSession>> talks;
    std::mutex logLine;

    explicit Impl(Options o) : options(std::move(o)), clips(options.mediaDir) {}

    void say(const std::string& line) {
        if (!options.log) return;
        std::lock_guard lock(logLine);
        std::fprintf(stderr, "testbed: %s\n", line.c_str());
    }

    // ---- State ----------------------------------------------------------------------------

    std::optional<Script> takeScript(Kind kind, std::int64_t device, int channel) {
        const bool stream = kind == Kind::Live || kind == Kind::Cloud || kind == Kind::Talk;
        std::lock_guard lock(m);
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            const bool kindFits = it->kind == kind || (it->kind == Kind::Any && stream);
            if (!kindFits || (it->device != 0 && it->device != device) || (it->channel != 0 && it->channel != channel))
                continue;
            Script s = *it;
            if (it->times > 0 && --it->times == 0) scripts.erase(it);
            return s;
        }
        return std::nullopt;
    }

    // Settings of a camera: the general ones, then the device's, then the channel's.
    CameraSettings settingsFor(std::int64_t device, int channel) const {
        CameraSettings out;
        std::lock_guard lock(m);
        for (const auto& key : {std::pair<std::int64_t, int>{0, 0}, {device, 0}, {0, channel}, {device, channel}}) {
            auto it = settings.find(key);
            if (it == settings.end()) continue;
            merge(out, it->second);
        }
        return out;
    }

    void record(Request r) {
        say(r.server + " " + kindName(r.kind) + " " + std::to_string(r.device) + "/" + std::to_string(r.channel) +
            " -> " + std::to_string(r.result) + (r.kind == Kind::Cloud ? std::string() : "  " + printable(r.bytes)));
        std::lock_guard lock(m);
        log.push_back(std::move(r));
        while (log.size() > kMaxLogged) log.pop_front();
    }

    // The result for a request naming a device, a channel (unless nullopt) and
    // the two codes; fills the device, the channel and its settings.
    int verify(std::int64_t id, std::optional<int> port, std::string_view code, std::string_view acode,
               CameraDevice& device, CameraChannel& channel, CameraSettings& set) {
        auto d = options.device ? options.device(id) : std::nullopt;
        if (!d) return result::kOffline;
        device = *d;
        if (port) {
            const CameraChannel* c = device.channel(*port);
            if (!c) return result::kOffline;
            channel = *c;
        }
        set = settingsFor(id, port.value_or(0));
        if (code != device.code || acode != device.acode) return result::kWrongCode;
        if (set.online == false) return result::kOffline;
        return result::kAccepted;
    }

    // ---- Socket helpers ---------------------------------------------------------------

    // Waits until `deadline`, handing on whatever the client sends meanwhile;
    // false when the client hangs up or the server stops.
    template <class OnData>
    bool waitUntil(int fd, Clock::time_point deadline, OnData&& onData) {
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            const int rc = ::poll(fds, 2, int(std::max<std::int64_t>(0, left.count())));
            if (rc < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[1].revents) return false;
            if (fds[0].revents) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return false;
                onData(std::string_view(buf, std::size_t(n)));
                continue;
            }
            if (Clock::now() >= deadline) return true;
        }
    }
    bool waitUntil(int fd, Clock::time_point deadline) {
        return waitUntil(fd, deadline, [](std::string_view) {});
    }

    // Waits out a script's delay; false when the client leaves or the server stops meanwhile.
    bool sitOut(int fd, const std::optional<Script>& s) {
        if (!s || s->delaySeconds <= 0) return true;
        return waitUntil(fd, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(s->delaySeconds)));
    }

    // True when the socket can be read before the deadline.
    bool readable(int fd, Clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            const int rc = ::poll(fds, 2, int(left.count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0 || fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
    }

    bool readExact(int fd, char* out, std::size_t n, Clock::time_point deadline) {
        while (n > 0) {
            if (!readable(fd, deadline)) return false;
            const ssize_t r = ::recv(fd, out, n, 0);
            if (r <= 0) return false;
            out += r;
            n -= std::size_t(r);
        }
        return true;
    }

    // A request head up to its blank line (at most kMaxHead bytes), and the bytes
    // that came after it.
    std::optional<std::pair<std::string, std::string>> readHead(int fd) {
        const auto deadline = Clock::now() + kRequestTimeout;
        std::string head;
        char buf[1024];
        for (;;) {
            const auto end = head.find("\r\n\r\n");
            if (end != std::string::npos) return std::pair{head.substr(0, end + 4), head.substr(end + 4)};
            if (head.size() >= kMaxHead || !readable(fd, deadline)) return std::nullopt;
            const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, kMaxHead - head.size()), 0);
            if (n <= 0) return std::nullopt;
            head.append(buf, std::size_t(n));
        }
    }

    // Ends a connection in order: no more writes, then the client's close (or a
    // short wait), so the last reply is not lost to a reset.
    void finish(int fd) {
        ::shutdown(fd, SHUT_WR);
        waitUntil(fd, Clock::now() + kLinger);
    }

    void answerHttp(int fd, int status, const Value& body) {
        sendAll(fd, httpResponse(status, status == 200 ? "OK" : "Not Found", "application/json; charset=utf-8",
                                 platform::json::serialize(body)));
        finish(fd);
    }

    // DeviceStreamReply, with what a script changes.
    static std::string streamReply(std::uint32_t command, int result, int width, int height, bool audio, int fps,
                                   const std::optional<Script>& s) {
        std::string out;
        put32(out, s && s->magic ? *s->magic : kMagic);
        put32(out, s && s->length ? *s->length : std::uint32_t(kReplyLength));
        put32(out, s && s->command ? *s->command : command);
        put32(out, std::uint32_t(result));
        put16(out, std::uint16_t(s && s->width ? *s->width : width));
        put16(out, std::uint16_t(s && s->height ? *s->height : height));
        out.push_back(char(s && s->audioFlag ? *s->audioFlag : (audio ? 1 : 0)));
        out.push_back(char(std::clamp(s && s->frameRate ? *s->frameRate : fps, 0, 255)));
        out.append(3, '\0');
        return out;
    }

    // ---- Connections -------------------------------------------------------------------

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& c);
    void serveDevice(Connection& c);
    void serveAlarm(Connection& c);
    void live(Connection& c, const Target& t, const std::string& head);
    void cloud(Connection& c);
    void talk(Connection& c, const Target& t, const std::string& head, const std::string& early);
    void ptz(Connection& c, const Target& t, const std::string& head);
    void check(Connection& c, const Target& t, const std::string& head);
    void count(Connection& c, const Target& t, const std::string& head);

    struct Stream {
        bool cloud = false;
        std::shared_ptr<const media::H264Clip> clip;
        int paceFps = 25;
        bool audio = true;
        std::int64_t totalFrames = -1;  // cloud: the period's frames
        std::int64_t begin = 0;         // cloud: the period's begin, in seconds
        std::optional<Script> script;
    };
    void stream(Connection& c, const Stream& s);
    std::shared_ptr<const media::H264Clip> clipFor(const CameraChannel& ch, const CameraSettings& set);
};

void DeviceServer::Impl::acceptLoop() {
    for (;;) {
        pollfd fds[4] = {
            {listenFds[0], POLLIN, 0}, {listenFds[1], POLLIN, 0}, {listenFds[2], POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[3].revents) return;
        for (int i = 0; i < 3; ++i) {
            if (!fds[i].revents) continue;
            const int fd = ::accept4(listenFds[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that stops reading must not hold a streaming thread forever.
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_shared<Connection>();
            c->fd = fd;
            c->role = Role(i);
            std::lock_guard lock(m);
            // Threads of finished connections are joined here, so they do not pile up.
            for (auto it = workers.begin(); it != workers.end();) {
                if (*it->done) {
                    it->thread.join();
                    it = workers.erase(it);
                } else {
                    ++it;
                }
            }
            connections.push_back(c);
            auto done = std::make_shared<std::atomic<bool>>(false);
            workers.push_back({std::thread([this, c, done] {
                                   serve(c);
                                   *done = true;
                               }),
                               done});
        }
    }
}

void DeviceServer::Impl::serve(const std::shared_ptr<Connection>& c) {
    switch (c->role) {
        case Role::Device:
            serveDevice(*c);
            break;
        case Role::Record:
            cloud(*c);
            break;
        case Role::Alarm:
            serveAlarm(*c);
            break;
    }
    c->hangUp();
    std::lock_guard lock(m);
    connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
}

void DeviceServer::Impl::serveDevice(Connection& c) {
    auto head = readHead(c.fd);
    if (!head) return;
    auto t = parseRequestLine(head->first);
    const std::string first = t && !t->segments.empty() ? t->segments[0] : std::string();
    if (first == "PlayE") return live(c, *t, head->first);
    if (first == "ChatA") return talk(c, *t, head->first, head->second);
    if (first == "PTZ") return ptz(c, *t, head->first);
    if (first == "Check") return check(c, *t, head->first);
    record({"device", Kind::Unknown, 0, 0, head->first, 0});
    sendAll(c.fd, httpResponse(404, "Not Found", "text/plain", "not found"));
    finish(c.fd);
}

void DeviceServer::Impl::serveAlarm(Connection& c) {
    auto head = readHead(c.fd);
    if (!head) return;
    auto t = parseRequestLine(head->first);
    if (t && !t->segments.empty() && t->segments[0] == "Count") return count(c, *t, head->first);
    record({"alarm", Kind::Unknown, 0, 0, head->first, 0});
    sendAll(c.fd, httpResponse(404, "Not Found", "text/plain", "not found"));
    finish(c.fd);
}

std::shared_ptr<const media::H264Clip> DeviceServer::Impl::clipFor(const CameraChannel& ch, const CameraSettings& set) {
    media::ClipSpec spec;
    spec.width = set.width.value_or(ch.width);
    spec.height = set.height.value_or(ch.height);
    spec.fps = kClipFps;
    spec.frames = kClipFrames;
    spec.keyInterval = kClipKeyInterval;
    std::string error;
    auto clip = clips.h264(spec, &error);
    if (!clip) std::fprintf(stderr, "testbed: no %dx%d clip: %s\n", spec.width, spec.height, error.c_str());
    return clip;
}

void DeviceServer::Impl::live(Connection& c, const Target& t, const std::string& head) {
    Request r{"device", Kind::Live, 0, 0, head, 0};
    const auto& s = t.segments;
    std::optional<std::int64_t> id, port;
    if (s.size() == 7 && t.query == "t" && s[3] == "0" && s[4] == "1") {
        id = number(s[1]);
        port = number(s[2]);
    }
    const bool parsed = id && port;
    if (parsed) {
        r.device = *id;
        r.channel = int(*port);
    }
    auto script = takeScript(Kind::Live, r.device, r.channel);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = parsed ? verify(*id, int(*port), s[5], s[6], device, channel, set) : result::kBadRequest;
    if (script && script->resultCode) result = *script->resultCode;
    std::shared_ptr<const media::H264Clip> clip;
    if (result == result::kAccepted && !(clip = clipFor(channel, set))) result = result::kOffline;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    const int fps = set.frameRate.value_or(channel.frameRate);
    const bool audio = set.audio.value_or(channel.audio);
    const int width = clip ? clip->spec.width : 0, height = clip ? clip->spec.height : 0;
    if (!sendAll(c.fd, streamReply(kLiveReply, result, width, height, audio, fps, script))) return;
    if (result != result::kAccepted) return finish(c.fd);
    Stream st;
    st.clip = clip;
    st.paceFps = std::clamp(fps, 1, 60);
    st.audio = audio;
    st.script = script;
    stream(c, st);
}

void DeviceServer::Impl::cloud(Connection& c) {
    const auto deadline = Clock::now() + kRequestTimeout;
    std::string req(12, '\0');
    if (!readExact(c.fd, req.data(), 12, deadline)) return;
    Request r{"record", Kind::Cloud, 0, 0, req, 0};
    const std::uint32_t magic = get32(req, 0), length = get32(req, 4), command = get32(req, 8);
    // The length is bounded before anything is read for it.
    if (magic != kMagic || command != kCloudRequest || length < kCloudFixedBytes || length > kMaxCloudRequest) {
        r.kind = Kind::Unknown;
        record(r);
        return finish(c.fd);
    }
    req.resize(length);
    if (!readExact(c.fd, req.data() + 12, length - 12, deadline)) return;
    r.bytes = req;

    // The code carries no length: it is what lies between the channel byte and
    // the marker 25 that the rest of the layout fits behind.
    std::optional<std::size_t> codeLength;
    for (std::size_t n = 0; n + kCloudFixedBytes <= length && !codeLength; ++n) {
        if (std::uint8_t(req[17 + n]) != kCloudMarker) continue;
        if (get32(req, 46 + n) != length - kCloudFixedBytes - n) continue;
        if (digits(std::string_view(req).substr(18 + n, 28))) codeLength = n;
    }
    const std::int64_t id = std::int32_t(get32(req, 12));
    const int port = std::uint8_t(req[16]);
    r.device = id;
    r.channel = port;
    auto script = takeScript(Kind::Cloud, id, port);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = result::kBadRequest;
    std::optional<std::int64_t> begin, end;
    if (codeLength) {
        const std::size_t n = *codeLength;
        const std::string code = req.substr(17, n), acode = req.substr(50 + n);
        const std::string beginText = req.substr(18 + n, 14), endText = req.substr(32 + n, 14);
        result = verify(id, port, code, acode, device, channel, set);
        begin = periodSeconds(beginText);
        end = periodSeconds(endText);
        // Only a camera that keeps recordings has any, and none of the future.
        if (result == result::kAccepted &&
            (!device.cloudStore || !begin || !end || *end < *begin || beginText > localNowText()))
            result = result::kNoRecording;
    }
    if (script && script->resultCode) result = *script->resultCode;
    std::shared_ptr<const media::H264Clip> clip;
    if (result == result::kAccepted && !(clip = clipFor(channel, set))) result = result::kOffline;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    const int fps = set.frameRate.value_or(channel.frameRate);
    const bool audio = set.audio.value_or(channel.audio);
    const int width = clip ? clip->spec.width : 0, height = clip ? clip->spec.height : 0;
    if (!sendAll(c.fd, streamReply(kCloudReply, result, width, height, audio, fps, script))) return;
    if (result != result::kAccepted) return finish(c.fd);
    Stream st;
    st.cloud = true;
    st.clip = clip;
    st.paceFps = std::clamp(fps, 1, 60);
    st.audio = audio;
    st.script = script;
    // A forced acceptance of a request without a period plays one minute.
    st.begin = begin.value_or(0);
    st.totalFrames = (begin && end ? std::max<std::int64_t>(0, *end - *begin) : 60) * st.paceFps;
    stream(c, st);
}

void DeviceServer::Impl::stream(Connection& c, const Stream& s) {
    const auto& frames = s.clip->frames;
    const Script* script = s.script ? &*s.script : nullptr;
    const auto start = Clock::now();
    const auto videoPeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / s.paceFps));
    std::int64_t video = 0, audio = 0;
    bool faultSent = false;

    auto header = [&](DeviceFrameType type, std::uint32_t length, std::int64_t atMs) {
        std::string h;
        h.push_back(char(type));
        put32(h, length);
        if (s.cloud) {
            h += periodText(s.begin + atMs / 1000);
            put32(h, std::uint32_t(atMs));
        }
        return h;
    };
    auto videoMs = [&] { return video * 1000 / s.paceFps; };
    auto sendFrame = [&](DeviceFrameType type, std::uint32_t length, std::string_view payload, std::int64_t atMs) {
        return sendAll(c.fd, header(type, length, atMs)) && sendAll(c.fd, payload);
    };
    auto endMarker = [&] {
        if (sendAll(c.fd, header(DeviceFrameType::End, 0, videoMs()))) finish(c.fd);
    };
    // A fault sent before the due video frame; false when the connection is gone.
    auto sendFault = [&]() -> bool {
        using F = FrameFault;
        const std::string filler("\x00\x00\x00\x01\x0c", 5);
        switch (script->fault) {
            case F::None:
            case F::MaximalVideo:
                return true;
            case F::UnknownType:
                return sendFrame(DeviceFrameType(7), 5, filler, videoMs());
            case F::ShortAudio:
                return sendFrame(DeviceFrameType::Audio, 319, toneFrame().substr(0, 319), videoMs());
            case F::LongAudio:
                return sendFrame(DeviceFrameType::Audio, 321, toneFrame() + toneFrame().substr(0, 1), videoMs());
            case F::ShortVideo:
                return sendFrame(DeviceFrameType::PFrame, 4, filler.substr(0, 4), videoMs());
            case F::Oversized: {
                std::string payload = filler;
                payload.resize(kMaxVideoFrame + 1, '\0');
                return sendFrame(DeviceFrameType::PFrame, std::uint32_t(payload.size()), payload, videoMs());
            }
            case F::NegativeLength:
                return sendAll(c.fd, header(DeviceFrameType::KeyFrame, 0xFFFFFFFFu, videoMs()));
            case F::MinimalVideo:
                return sendFrame(DeviceFrameType::PFrame, 5, filler, videoMs());
        }
        return true;
    };

    for (;;) {
        const auto videoDue = start + video * videoPeriod;
        const auto audioDue = start + audio * kAudioPeriod;
        const bool audioFirst = s.audio && audioDue <= videoDue;
        if (!waitUntil(c.fd, audioFirst ? audioDue : videoDue)) return;
        if (audioFirst) {
            if (!sendFrame(DeviceFrameType::Audio, kAudioFrameBytes, toneFrame(), audio * 40)) return;
            ++audio;
            continue;
        }
        if (script && script->stopAfterFrames >= 0 && video >= script->stopAfterFrames) return c.hangUp();
        if ((script && script->endAfterFrames >= 0 && video >= script->endAfterFrames) ||
            (s.totalFrames >= 0 && video >= s.totalFrames))
            return endMarker();
        if (script && !faultSent && script->fault != FrameFault::None && video >= script->faultAfterFrames) {
            faultSent = true;
            if (!sendFault()) return;
            if (script->fault == FrameFault::MaximalVideo) {
                const auto& f = frames[std::size_t(video) % frames.size()];
                std::string padded = f.bytes;
                if (padded.size() < kMaxVideoFrame) padded.resize(kMaxVideoFrame, '\0');
                if (!sendFrame(f.key ? DeviceFrameType::KeyFrame : DeviceFrameType::PFrame,
                               std::uint32_t(padded.size()), padded, videoMs()))
                    return;
                ++video;
                continue;
            }
        }
        const auto& f = frames[std::size_t(video) % frames.size()];
        if (!sendFrame(f.key ? DeviceFrameType::KeyFrame : DeviceFrameType::PFrame, std::uint32_t(f.bytes.size()),
                       f.bytes, videoMs()))
            return;
        ++video;
    }
}

void DeviceServer::Impl::talk(Connection& c, const Target& t, const std::string& head, const std::string& early) {
    Request r{"device", Kind::Talk, 0, 0, head, 0};
    const auto& s = t.segments;
    std::optional<std::int64_t> id;
    if (s.size() == 4 && t.query == "t") id = number(s[1]);
    if (id) r.device = *id;
    auto script = takeScript(Kind::Talk, r.device, 0);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = id ? verify(*id, std::nullopt, s[2], s[3], device, channel, set) : result::kBadRequest;
    if (script && script->resultCode) result = *script->resultCode;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    if (!sendAll(c.fd, streamReply(kTalkReply, result, 0, 0, false, 0, script))) return;
    if (result != result::kAccepted) return finish(c.fd);

    auto session = std::make_shared<TalkSession>();
    session->device = r.device;
    {
        std::lock_guard lock(m);
        talks.push_back(session);
        while (talks.size() > kMaxTalkSessions) talks.pop_front();
    }
    std::string backlog;
    const bool echo = script && script->echo;
    auto received = [&](std::string_view bytes) {
        std::lock_guard lock(m);
        const std::size_t room = kMaxTalkBytes - std::min(kMaxTalkBytes, session->received.size());
        session->received.append(bytes.substr(0, room));
        session->total += bytes.size();
        if (echo && backlog.size() < kMaxEchoBacklog) backlog.append(bytes);
    };
    received(early);
    const auto start = Clock::now();
    for (std::int64_t chunk = 0;; ++chunk) {
        if (!waitUntil(c.fd, start + chunk * kAudioPeriod, received)) break;
        if (script && script->stopAfterFrames >= 0 && chunk >= script->stopAfterFrames) {
            c.hangUp();
            break;
        }
        std::string out;
        if (!echo) {
            out = toneFrame();
        } else {
            std::lock_guard lock(m);
            if (backlog.size() >= kAudioFrameBytes) {
                out = backlog.substr(0, kAudioFrameBytes);
                backlog.erase(0, kAudioFrameBytes);
            }
        }
        if (!out.empty() && !sendAll(c.fd, out)) break;
    }
    std::lock_guard lock(m);
    session->open = false;
}

void DeviceServer::Impl::ptz(Connection& c, const Target& t, const std::string& head) {
    Request r{"device", Kind::Ptz, 0, 0, head, 0};
    const auto& s = t.segments;
    std::optional<std::int64_t> id, port, command;
    if (s.size() == 6 && t.query == "t") {
        id = number(s[1]);
        port = number(s[2]);
        command = number(s[3]);
    }
    const bool parsed = id && port && command && isPtzCommand(*command);
    if (parsed) {
        r.device = *id;
        r.channel = int(*port);
    }
    auto script = takeScript(Kind::Ptz, r.device, r.channel);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = parsed ? verify(*id, int(*port), s[4], s[5], device, channel, set) : result::kBadRequest;
    if (script && script->resultCode) result = *script->resultCode;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    answerHttp(c.fd, 200, Value::dictionary({{"result", Value(result)}}));
}

void DeviceServer::Impl::check(Connection& c, const Target& t, const std::string& head) {
    Request r{"device", Kind::Check, 0, 0, head, 0};
    const auto& s = t.segments;
    std::optional<std::int64_t> id, port;
    if (s.size() == 5 && t.query == "t") {
        id = number(s[1]);
        port = number(s[2]);
    }
    const bool parsed = id && port;
    if (parsed) {
        r.device = *id;
        r.channel = int(*port);
    }
    auto script = takeScript(Kind::Check, r.device, r.channel);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = parsed ? verify(*id, int(*port), s[3], s[4], device, channel, set) : result::kBadRequest;
    if (result == result::kAccepted && set.checkResult) result = *set.checkResult;
    if (script && script->resultCode) result = *script->resultCode;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    Value list = Value::array();
    list.append(Value::dictionary({{"type", Value(1)}, {"enable", Value(set.alarmType1.value_or(false))}}));
    list.append(Value::dictionary({{"type", Value(2)}, {"enable", Value(set.alarmType2.value_or(false))}}));
    answerHttp(c.fd, 200,
               Value::dictionary({{"result", Value(result)},
                                  {"alarm", Value::dictionary({{"status", Value(set.alarmStatus.value_or(false))}})},
                                  {"list", list}}));
}

void DeviceServer::Impl::count(Connection& c, const Target& t, const std::string& head) {
    Request r{"alarm", Kind::Count, 0, 0, head, 0};
    const auto& s = t.segments;
    std::optional<std::int64_t> id, port, maxAlarmId;
    if (s.size() == 6 && t.query == "t") {
        id = number(s[1]);
        port = number(s[2]);
        maxAlarmId = number(s[3]);
    }
    const bool parsed = id && port && maxAlarmId;
    if (parsed) {
        r.device = *id;
        r.channel = int(*port);
    }
    auto script = takeScript(Kind::Count, r.device, r.channel);
    CameraDevice device;
    CameraChannel channel;
    CameraSettings set;
    int result = parsed ? verify(*id, int(*port), s[4], s[5], device, channel, set) : result::kBadRequest;
    if (script && script->resultCode) result = *script->resultCode;
    r.result = result;
    record(r);
    if (!sitOut(c.fd, script)) return;
    // Alarms are numbered from 1: those above the newest the client has seen are new.
    const std::int64_t alarms = set.alarms.value_or(channel.alarms);
    const std::int64_t fresh = result == result::kAccepted ? std::max<std::int64_t>(0, alarms - *maxAlarmId) : 0;
    answerHttp(c.fd, 200, Value::dictionary({{"ResultCode", Value(result)}, {"AlarmCount", Value(fresh)}}));
}

// ---- Public -------------------------------------------------------------------------------

DeviceServer::DeviceServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DeviceServer::~DeviceServer() { stop(); }

namespace {

int listenOn(int port, int* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

bool DeviceServer::start(Ports ports) {
    Impl& d = *impl_;
    if (d.acceptThread.joinable()) return true;
    const int wanted[3] = {ports.device, ports.record, ports.alarm};
    int got[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        d.listenFds[i] = listenOn(wanted[i], &got[i]);
        if (d.listenFds[i] < 0) {
            for (int j = 0; j < i; ++j) ::close(d.listenFds[j]);
            for (int& fd : d.listenFds) fd = -1;
            return false;
        }
    }
    if (::pipe2(d.wakePipe, O_CLOEXEC) != 0) {
        for (int& fd : d.listenFds) ::close(fd), fd = -1;
        return false;
    }
    d.bound = {got[0], got[1], got[2]};
    d.acceptThread = std::thread([&d] { d.acceptLoop(); });
    return true;
}

void DeviceServer::stop() {
    Impl& d = *impl_;
    if (!d.acceptThread.joinable()) return;
    // The pipe stays readable: every wait of every connection ends.
    const char b = 1;
    [[maybe_unused]] auto w = ::write(d.wakePipe[1], &b, 1);
    d.acceptThread.join();
    std::vector<Impl::Worker> workers;
    {
        std::lock_guard lock(d.m);
        for (auto& c : d.connections) c->hangUp();
        workers.swap(d.workers);
    }
    for (auto& worker : workers) worker.thread.join();
    {
        std::lock_guard lock(d.m);
        d.connections.clear();
    }
    for (int& fd : d.listenFds) ::close(fd), fd = -1;
    ::close(d.wakePipe[0]);
    ::close(d.wakePipe[1]);
    d.wakePipe[0] = d.wakePipe[1] = -1;
    d.bound = {};
}

DeviceServer::Ports DeviceServer::ports() const { return impl_->bound; }

void DeviceServer::setCamera(std::int64_t device, int channel, const CameraSettings& s) {
    std::lock_guard lock(impl_->m);
    merge(impl_->settings[{device, channel}], s);
}

void DeviceServer::script(Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts.push_back(std::move(s));
}

void DeviceServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->scripts.clear();
    impl_->settings.clear();
}

std::vector<DeviceServer::Request> DeviceServer::requests() const {
    std::lock_guard lock(impl_->m);
    return {impl_->log.begin(), impl_->log.end()};
}

std::vector<DeviceServer::TalkSession> DeviceServer::talkSessions() const {
    std::lock_guard lock(impl_->m);
    std::vector<TalkSession> out;
    for (const auto& t : impl_->talks) out.push_back(*t);
    return out;
}

void DeviceServer::clearRequests() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
    impl_->talks.clear();
}

int DeviceServer::connectionCount() const {
    std::lock_guard lock(impl_->m);
    return int(impl_->connections.size());
}

}  // namespace testbed
