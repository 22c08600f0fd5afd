/*
 * Runs three TCP listeners that stand in for cameras: a device port for live play, talk, PTZ and
 * check requests sent as HTTP GET lines, a record port for binary cloud-playback requests, and an
 * alarm port for alarm counts. Each accepted connection goes through serve to a handler that
 * parses the request, takes the first fitting queued script, checks the camera through
 * Options::device and the layered camera settings, logs the request and then answers or streams. A
 * stream interleaves a fixed A-law tone with the frames of a cached H.264 clip on a clock
 * schedule. Scripts can change result codes, reply fields and timing, or inject malformed frames.
 * Scripts, settings, the request log and talk sessions share one mutex with the public control
 * methods.
 */
#include "testbed/DeviceServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "testbed/ALaw.h"
#include "testbed/DeviceWire.h"
#include "testbed/EnumNames.h"
#include "testbed/LocalTime.h"
#include "testbed/LogLine.h"
#include "testbed/MediaClips.h"
#include "testbed/Scripted.h"
#include "testbed/TcpServer.h"

namespace testbed {

using namespace devicewire;
using platform::Value;
using Clock = SteadyClock;
using le::get32;
using le::put16;
using le::put32;

namespace {

// Caps on what is read or kept: a request head, logged requests, talk sessions kept for
// inspection, and echo audio waiting to go back.
constexpr std::size_t kMaxHead = 4096;
constexpr std::size_t kMaxLogged = 1000;
constexpr std::size_t kMaxTalkSessions = 32;
constexpr std::size_t kMaxEchoBacklog = 64 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
// At 8000 samples a second, 40 ms is 320 A-law bytes; ShortAudio and LongAudio send one byte fewer
// and one byte more than that.
constexpr auto kAudioPeriod = std::chrono::milliseconds(40);
// Every clip is 100 frames at 25 fps with a key frame every 25, so stream loops it every 4 seconds
// of video.
constexpr int kClipFps = 25, kClipFrames = 100, kClipKeyInterval = 25;

// Indexes servers[] in the same order as Ports: device, record, alarm.
enum class Role { Device, Record, Alarm };

// 40 ms of a 1 kHz tone: 40 whole periods, so every sound frame is the same.
const std::string& toneFrame() {
    // Built once and shared by every stream; at 8000 samples a second a 1 kHz period is 8 samples,
    // so 320 samples hold exactly 40 periods.
    static const std::string tone = alaw::tone(1000, 8000, kAudioFrameBytes);
    return tone;
}

// A decimal that fits a signed 32-bit number ("-" allowed); nullopt otherwise.
std::optional<std::int64_t> number(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    // At most ten digits keeps v below 10^10, well inside int64, before the range check; "-" alone
    // and "" fail here.
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    // E.g. "-2147483648" is accepted, while "2147483648" and "99999999999" are refused.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return v;
}

// True for an empty string as well, so callers check the length first.
bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyyMMddHHmmss" as seconds on a calendar without time zones (differences are
// all that is needed); nullopt for anything else.
std::optional<std::int64_t> periodSeconds(std::string_view t) {
    // Exactly 14 digits; then each field is range-checked before timegm.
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
    // timegm reads the fields as UTC, so two texts from the same clock differ by the right amount:
    // texts ending 100000 and 100130 on the same day are 90 seconds apart.
    return std::int64_t(timegm(&tm));
}

// The inverse of periodSeconds: UTC seconds back to yyyyMMddHHmmss, so begin plus an offset prints
// on the calendar the request used.
std::string periodText(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// What a log line shows of a request: printable ASCII of its first line.
std::string printable(std::string_view bytes) {
    std::string out;
    // Stops at the first CR or after 160 bytes; any byte outside printable ASCII becomes '?', so
    // binary input still logs as one line.
    for (unsigned char c : bytes.substr(0, std::min<std::size_t>(bytes.find('\r'), 160)))
        out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    return out;
}

// One connection, with the server that accepted it (whose waits end at its stop).
struct Connection {
    const TcpServer& server;
    TcpServer::Connection& link;
    int fd = -1;
    void hangUp() const { link.hangUp(); }
};

// A request line "GET <path>?<query> HTTP/1.x" taken apart; segments keep empty
// ones (an empty access code is one).
struct Target {
    std::vector<std::string> segments;
    std::string query;
};

std::optional<Target> parseRequestLine(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    // Only GET with an HTTP/1.0 or HTTP/1.1 version is taken; the target runs from after "GET " to
    // the last space and may hold no space of its own.
    if (!line.starts_with("GET /")) return std::nullopt;
    const auto space = line.rfind(' ');
    // A last space no later than the one after GET leaves no version to read.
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
    // Segments start after the leading slash; a doubled or trailing slash gives an empty segment,
    // and "/" alone gives one empty segment.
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

// Every reply closes the connection, so the client reads the body by Content-Length.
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

namespace {
using K = DeviceServer::Kind;
// The names the control API and the log use for request kinds; Unknown names only logged requests
// that were not understood.
constexpr EnumName<K> kKindNames[] = {{K::Any, "any"},     {K::Live, "live"},      {K::Cloud, "cloud"},
                                      {K::Talk, "talk"},   {K::Ptz, "ptz"},        {K::Check, "check"},
                                      {K::Count, "count"}, {K::Unknown, "unknown"}};
using F = DeviceServer::FrameFault;
constexpr EnumName<F> kFaultNames[] = {
    {F::UnknownType, "UnknownType"},   {F::ShortAudio, "ShortAudio"},     {F::LongAudio, "LongAudio"},
    {F::ShortVideo, "ShortVideo"},     {F::Oversized, "Oversized"},       {F::NegativeLength, "NegativeLength"},
    {F::MinimalVideo, "MinimalVideo"}, {F::MaximalVideo, "MaximalVideo"},
};
}  // namespace

const char* DeviceServer::kindName(Kind kind) { return nameOf(kKindNames, kind); }

std::optional<DeviceServer::Kind> DeviceServer::kindNamed(std::string_view name) {
    // What the log calls a request it did not understand is no kind to script.
    const auto k = valueNamed(kKindNames, name);
    return k == Kind::Unknown ? std::nullopt : k;
}

std::optional<DeviceServer::FrameFault> DeviceServer::faultNamed(std::string_view name) {
    return valueNamed(kFaultNames, name);
}

// ---- The servers ------------------------------------------------------------------------

struct DeviceServer::Impl {
    Options options;
    // Built on options.mediaDir; clipFor asks it for an H.264 clip of each camera's size.
    media::ClipCache clips;
    // By Role: one port each.
    TcpServer servers[3] = {TcpServer([this](TcpServer::Connection& c) { serve(Role::Device, c); }),
                            TcpServer([this](TcpServer::Connection& c) { serve(Role::Record, c); }),
                            TcpServer([this](TcpServer::Connection& c) { serve(Role::Alarm, c); })};

    // Guards settings, scripts, log, talks and the contents of each TalkSession, which the control
    // methods read while connections change them.
    mutable std::mutex m;
    // Keyed by (device, channel) with 0 for any: (0,0) holds the general settings, (device,0) a
    // whole device, (0,channel) that channel on every device.
    std::map<std::pair<std::int64_t, int>, CameraSettings> settings;
    // Appended by script() and handed to requests by takeScript, each script taken through
    // takeFittingScript.
    std::deque<Script> scripts;
    std::deque<Request> log;
    std::deque<std::shared_ptr<TalkSession>> talks;

    explicit Impl(Options o) : options(std::move(o)), clips(options.mediaDir) {}

    void say(const std::string& line) {
        if (options.log) logLine(line);
    }

    // ---- State ----------------------------------------------------------------------------

    std::optional<Script> takeScript(Kind kind, std::int64_t device, int channel) {
        // A script of kind Any fits only the stream kinds; a script's device or channel 0 fits
        // any. E.g. a script {Any, 301, 0} is taken by a live play of 301/2 but not by a PTZ or a
        // check of 301.
        const bool stream = kind == Kind::Live || kind == Kind::Cloud || kind == Kind::Talk;
        std::lock_guard lock(m);
        return takeFittingScript(scripts, [&](const Script& s) {
            return (s.kind == kind || (s.kind == Kind::Any && stream)) && (s.device == 0 || s.device == device) &&
                   (s.channel == 0 || s.channel == channel);
        });
    }

    // Settings of a camera: the general ones, then the device's, then the channel's.
    CameraSettings settingsFor(std::int64_t device, int channel) const {
        // Later layers win field by field: with frameRate 25 under (0,0) and 10 under (301,1),
        // camera 301/1 gets 10 and 301/2 gets 25.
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
        // Cloud requests are binary, so their bytes are left off the log line, though the log
        // entry keeps them; the log holds the newest kMaxLogged requests.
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
        // Checks run in order: unknown device or channel answers offline before the codes are
        // compared, and wrong codes come before the online setting, so a wrong code on a camera
        // set offline answers kWrongCode. Without options.device every device is unknown.
        auto d = options.device ? options.device(id) : std::nullopt;
        if (!d) return result::kOffline;
        device = *d;
        if (port) {
            const CameraChannel* c = device.channel(*port);
            if (!c) return result::kOffline;
            channel = *c;
        }
        // Settings are filled whenever the device and channel exist, even when the codes then
        // fail; a request without a channel uses layers with channel 0.
        set = settingsFor(id, port.value_or(0));
        if (code != device.code || acode != device.acode) return result::kWrongCode;
        if (set.online == false) return result::kOffline;
        return result::kAccepted;
    }

    // ---- Socket helpers ---------------------------------------------------------------

    // Waits out a script's delay; false when the client leaves or the server stops meanwhile.
    static bool sitOut(const Connection& c, const std::optional<Script>& s) { return sitOutDelay(c.server, c.fd, s); }

    // A request head up to its blank line (at most kMaxHead bytes), and the bytes
    // that came after it.
    static std::optional<std::pair<std::string, std::string>> readHead(const Connection& c) {
        // Returns both parts so that bytes a client sent right after the head, such as the first
        // talk audio, are kept. Fails on the deadline, on close or error, or at kMaxHead bytes
        // without a blank line; each recv takes only the room left.
        const int fd = c.fd;
        const auto deadline = Clock::now() + kRequestTimeout;
        std::string head;
        char buf[1024];
        for (;;) {
            const auto end = head.find("\r\n\r\n");
            if (end != std::string::npos) return std::pair{head.substr(0, end + 4), head.substr(end + 4)};
            if (head.size() >= kMaxHead || !c.server.readable(fd, deadline)) return std::nullopt;
            const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, kMaxHead - head.size()), 0);
            if (n <= 0) return std::nullopt;
            head.append(buf, std::size_t(n));
        }
    }

    static void answerHttp(const Connection& c, int status, const Value& body) {
        // Any status other than 200 carries the reason "Not Found"; after the send the socket goes
        // to finish.
        TcpServer::sendAll(c.fd, httpResponse(status, status == 200 ? "OK" : "Not Found",
                                              "application/json; charset=utf-8", platform::json::serialize(body)));
        c.server.finish(c.fd);
    }

    // DeviceStreamReply, with what a script changes.
    static std::string streamReply(std::uint32_t command, int result, int width, int height, bool audio, int fps,
                                   const std::optional<Script>& s) {
        // The head comes from scriptedReplyHead with this magic, length, command and result and
        // the script; a 16-bit width and height, an audio byte, a frame-rate byte and three zero
        // bytes follow. Script values replace the camera's: a width of -1 goes out as 65535, and a
        // rate of 300 is clamped to 255.
        std::string out = scriptedReplyHead(s, kMagic, kReplyLength, command, result);
        put16(out, std::uint16_t(s && s->width ? *s->width : width));
        put16(out, std::uint16_t(s && s->height ? *s->height : height));
        out.push_back(char(s && s->audioFlag ? *s->audioFlag : (audio ? 1 : 0)));
        out.push_back(char(std::clamp(s && s->frameRate ? *s->frameRate : fps, 0, 255)));
        out.append(3, '\0');
        return out;
    }

    // ---- Connections -------------------------------------------------------------------

    void serve(Role role, TcpServer::Connection& link);
    void serveDevice(Connection& c);
    void serveAlarm(Connection& c);
    void live(Connection& c, const Target& t, const std::string& head);
    void cloud(Connection& c);
    void talk(Connection& c, const Target& t, const std::string& head, const std::string& early);
    void ptz(Connection& c, const Target& t, const std::string& head);
    void check(Connection& c, const Target& t, const std::string& head);
    void count(Connection& c, const Target& t, const std::string& head);

    // A request for one camera as far as the checks go: what the log keeps, the
    // script it took, the camera, and what the checks found.
    struct Asked {
        // Filled in by ask; verified keeps kBadRequest when the request line did not parse.
        Request request;
        std::optional<Script> script;
        CameraDevice device;
        CameraChannel channel;
        CameraSettings set;
        int verified = result::kBadRequest;
        // What is answered: a script's result before what the checks found.
        int result() const { return script && script->resultCode ? *script->resultCode : verified; }
    };
    // "/<Name>/<ID>[/<ChannelPort>]/.../<Code>/<ACode>?t" of `size` segments: the
    // ids read, the script taken, the camera checked. `between` judges the
    // segments between the ids and the codes (unset: any will do).
    Asked ask(Request r, const Target& t, std::size_t size, bool withChannel,
              const std::function<bool(const std::vector<std::string>&)>& between = {});
    // Logs the request with its answer and waits out the script's delay; false
    // when the client leaves or the server stops meanwhile.
    bool settle(const Connection& c, Request r, int result, const std::optional<Script>& s) {
        // The log gets the result before the script's delay, so a control query sees the request
        // while the client still waits.
        r.result = result;
        record(std::move(r));
        return sitOut(c, s);
    }

    struct Stream {
        bool cloud = false;
        std::shared_ptr<const media::H264Clip> clip;
        int paceFps = 25;
        bool audio = true;
        // -1 means the stream never ends by itself; only cloud plays set a period length.
        std::int64_t seconds = -1;  // cloud: the period's length
        std::int64_t begin = 0;     // cloud: the period's begin, in seconds
        std::optional<Script> script;
    };
    // Answers a play with the stream reply and, when accepted, streams the camera.
    void play(Connection& c, const Asked& a, std::uint32_t replyCommand, Stream st);
    void stream(Connection& c, const Stream& s);
    std::shared_ptr<const media::H264Clip> clipFor(const CameraChannel& ch, const CameraSettings& set);
};

void DeviceServer::Impl::serve(Role role, TcpServer::Connection& link) {
    // Each connection keeps the TcpServer of its own role for its waits.
    Connection c{servers[int(role)], link, link.fd};
    switch (role) {
        case Role::Device:
            serveDevice(c);
            break;
        case Role::Record:
            cloud(c);
            break;
        case Role::Alarm:
            serveAlarm(c);
            break;
    }
}

void DeviceServer::Impl::serveDevice(Connection& c) {
    auto head = readHead(c);
    if (!head) return;
    auto t = parseRequestLine(head->first);
    // A line that does not parse has no segment, so it falls through to the Unknown log entry and
    // a 404. The bytes read after the head go only to talk.
    const std::string first = t && !t->segments.empty() ? t->segments[0] : std::string();
    if (first == "PlayE") return live(c, *t, head->first);
    if (first == "ChatA") return talk(c, *t, head->first, head->second);
    if (first == "PTZ") return ptz(c, *t, head->first);
    if (first == "Check") return check(c, *t, head->first);
    record({"device", Kind::Unknown, 0, 0, head->first, 0});
    TcpServer::sendAll(c.fd, httpResponse(404, "Not Found", "text/plain", "not found"));
    c.server.finish(c.fd);
}

void DeviceServer::Impl::serveAlarm(Connection& c) {
    auto head = readHead(c);
    if (!head) return;
    auto t = parseRequestLine(head->first);
    // Only Count is served on the alarm port; anything else is logged as Unknown and answered 404.
    if (t && !t->segments.empty() && t->segments[0] == "Count") return count(c, *t, head->first);
    record({"alarm", Kind::Unknown, 0, 0, head->first, 0});
    TcpServer::sendAll(c.fd, httpResponse(404, "Not Found", "text/plain", "not found"));
    c.server.finish(c.fd);
}

std::shared_ptr<const media::H264Clip> DeviceServer::Impl::clipFor(const CameraChannel& ch, const CameraSettings& set) {
    media::ClipSpec spec;
    // The size comes from the settings over the channel's own; rate, length and key interval are
    // fixed, so stream sets the pace, not the clip. A failed clip is reported on stderr and null
    // is returned.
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

DeviceServer::Impl::Asked DeviceServer::Impl::ask(Request r, const Target& t, std::size_t size, bool withChannel,
                                                  const std::function<bool(const std::vector<std::string>&)>& between) {
    const auto& s = t.segments;
    std::optional<std::int64_t> id, port;
    // The segment count must be exactly `size`, the query exactly "t", and `between` must pass
    // before any id is read; s[1] is the device, s[2] the channel when withChannel, and the codes
    // are always the last two segments.
    if (s.size() == size && t.query == "t" && (!between || between(s))) {
        id = number(s[1]);
        if (withChannel) port = number(s[2]);
    }
    const bool parsed = id && (port || !withChannel);
    if (parsed) {
        r.device = *id;
        r.channel = int(port.value_or(0));
    }
    Asked a;
    // A script is taken even when parsing failed, then as device 0 channel 0, so only a general
    // script fits; its result still answers the malformed request.
    a.script = takeScript(r.kind, r.device, r.channel);
    if (parsed)
        a.verified = verify(*id, port ? std::optional<int>(int(*port)) : std::nullopt, s[size - 2], s[size - 1],
                            a.device, a.channel, a.set);
    a.request = std::move(r);
    return a;
}

void DeviceServer::Impl::play(Connection& c, const Asked& a, std::uint32_t replyCommand, Stream st) {
    int result = a.result();
    std::shared_ptr<const media::H264Clip> clip;
    // A camera that passed every check but has no clip answers offline.
    if (result == result::kAccepted && !(clip = clipFor(a.channel, a.set))) result = result::kOffline;
    if (!settle(c, a.request, result, a.script)) return;
    const int fps = a.set.frameRate.value_or(a.channel.frameRate);
    const bool audio = a.set.audio.value_or(a.channel.audio);
    // The reply carries the clip's real size, or 0x0 when no clip was made.
    const int width = clip ? clip->spec.width : 0, height = clip ? clip->spec.height : 0;
    if (!TcpServer::sendAll(c.fd, streamReply(replyCommand, result, width, height, audio, fps, a.script))) return;
    // A refused play ends after its reply.
    if (result != result::kAccepted) return c.server.finish(c.fd);
    st.clip = clip;
    // Pacing is clamped to 1..60 fps; the reply shows the configured rate, limited only to a byte.
    st.paceFps = std::clamp(fps, 1, 60);
    st.audio = audio;
    st.script = a.script;
    stream(c, st);
}

void DeviceServer::Impl::live(Connection& c, const Target& t, const std::string& head) {
    // "/PlayE/<ID>/<Port>/0/1/<Code>/<ACode>?t": seven segments with literal 0 and 1 as the fourth
    // and fifth.
    play(c,
         ask({"device", Kind::Live, 0, 0, head, 0}, t, 7, true,
             [](const std::vector<std::string>& s) { return s[3] == "0" && s[4] == "1"; }),
         kLiveReply, {});
}

void DeviceServer::Impl::cloud(Connection& c) {
    const auto deadline = Clock::now() + kRequestTimeout;
    std::string req(12, '\0');
    // The 12-byte head holds magic, total length and command, each read little-endian; the rest of
    // the request is read only after the checks below.
    if (!c.server.readExact(c.fd, req.data(), 12, deadline)) return;
    Request r{"record", Kind::Cloud, 0, 0, req, 0};
    const std::uint32_t magic = get32(req, 0), length = get32(req, 4), command = get32(req, 8);
    // The length is bounded before anything is read for it.
    if (magic != kMagic || command != kCloudRequest || length < kCloudFixedBytes || length > kMaxCloudRequest) {
        r.kind = Kind::Unknown;
        record(r);
        return c.server.finish(c.fd);
    }
    req.resize(length);
    // The body is read into the resized buffer just after the 12 head bytes.
    if (!c.server.readExact(c.fd, req.data() + 12, length - 12, deadline)) return;
    r.bytes = req;

    // The code carries no length: it is what lies between the channel byte and
    // the marker 25 that the rest of the layout fits behind.
    std::optional<std::size_t> codeLength;
    // Code lengths are tried from 0 upward. One is taken when the byte after the code is
    // kCloudMarker, the 32-bit value at 46+n equals length - kCloudFixedBytes - n, and the 28
    // bytes of begin and end are digits. Layout: device at 12, channel at 16, code at 17, marker,
    // begin at 18+n, end at 32+n, that value at 46+n, access code from 50+n.
    for (std::size_t n = 0; n + kCloudFixedBytes <= length && !codeLength; ++n) {
        if (std::uint8_t(req[17 + n]) != kCloudMarker) continue;
        if (get32(req, 46 + n) != length - kCloudFixedBytes - n) continue;
        if (digits(std::string_view(req).substr(18 + n, 28))) codeLength = n;
    }
    // Device and channel are read even when no code length fits; the request then keeps
    // kBadRequest, unless a script's result replaces it.
    const std::int64_t id = std::int32_t(get32(req, 12));
    const int port = std::uint8_t(req[16]);
    r.device = id;
    r.channel = port;
    Asked a;
    a.script = takeScript(Kind::Cloud, id, port);
    std::optional<std::int64_t> begin, end;
    if (codeLength) {
        const std::size_t n = *codeLength;
        const std::string code = req.substr(17, n), acode = req.substr(50 + n);
        const std::string beginText = req.substr(18 + n, 14), endText = req.substr(32 + n, 14);
        a.verified = verify(id, port, code, acode, a.device, a.channel, a.set);
        begin = periodSeconds(beginText);
        end = periodSeconds(endText);
        // Only a camera that keeps recordings has any, and none of the future.
        if (a.verified == result::kAccepted &&
            (!a.device.cloudStore || !begin || !end || *end < *begin || beginText > localTimeText("%Y%m%d%H%M%S")))
            a.verified = result::kNoRecording;
    }
    a.request = std::move(r);
    Stream st;
    st.cloud = true;
    // A forced acceptance of a request without a period plays one minute.
    st.begin = begin.value_or(0);
    // E.g. begin and end texts 90 seconds apart give 90; an end before its begin, played only when
    // a script's result forces acceptance, gives 0, which sends the end marker at once.
    st.seconds = begin && end ? std::max<std::int64_t>(0, *end - *begin) : 60;
    play(c, a, kCloudReply, st);
}

void DeviceServer::Impl::stream(Connection& c, const Stream& s) {
    // Audio and video share one clock: each turn waits for whichever frame is due first, audio
    // winning ties. A frame is a header (type byte, 32-bit length, and for cloud the 14-digit time
    // and the ms offset) followed by its payload. The stream returns on a failed send or wait;
    // stops, ends and faults are checked only before video frames.
    const auto& frames = s.clip->frames;
    const Script* script = s.script ? &*s.script : nullptr;
    // E.g. a 90-second period at 25 fps ends after 2250 video frames; -1 never ends.
    const std::int64_t totalFrames = s.seconds >= 0 ? s.seconds * s.paceFps : -1;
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
    // The time of the next video frame from the start, e.g. frame 50 at 25 fps is 2000 ms.
    auto videoMs = [&] { return video * 1000 / s.paceFps; };
    auto sendFrame = [&](DeviceFrameType type, std::uint32_t length, std::string_view payload, std::int64_t atMs) {
        return TcpServer::sendAll(c.fd, header(type, length, atMs)) && TcpServer::sendAll(c.fd, payload);
    };
    auto endMarker = [&] {
        // A zero-length End header stamped with the time of the video frame that would have come
        // next; the socket is finished only if it went out.
        if (TcpServer::sendAll(c.fd, header(DeviceFrameType::End, 0, videoMs()))) c.server.finish(c.fd);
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
            // One byte short of an audio frame, or one byte over it.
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
                // Only a header: 0xFFFFFFFF read as a signed 32-bit length is -1, and no payload
                // follows.
                return TcpServer::sendAll(c.fd, header(DeviceFrameType::KeyFrame, 0xFFFFFFFFu, videoMs()));
            case F::MinimalVideo:
                return sendFrame(DeviceFrameType::PFrame, 5, filler, videoMs());
        }
        return true;
    };

    for (;;) {
        // Due times follow from the frame counts, not from the last send, so a slow send does not
        // shift the later schedule.
        const auto videoDue = start + video * videoPeriod;
        const auto audioDue = start + audio * kAudioPeriod;
        const bool audioFirst = s.audio && audioDue <= videoDue;
        if (!c.server.waitUntil(c.fd, audioFirst ? audioDue : videoDue)) return;
        if (audioFirst) {
            // Audio frames are stamped 40 ms apart from the start, whatever the video rate.
            if (!sendFrame(DeviceFrameType::Audio, kAudioFrameBytes, toneFrame(), audio * 40)) return;
            ++audio;
            continue;
        }
        // stopAfterFrames hangs up with no end marker; endAfterFrames and the period's end send
        // one. Both count video frames already sent, so 10 lets ten frames go out first.
        if (script && script->stopAfterFrames >= 0 && video >= script->stopAfterFrames) return c.hangUp();
        if ((script && script->endAfterFrames >= 0 && video >= script->endAfterFrames) ||
            (totalFrames >= 0 && video >= totalFrames))
            return endMarker();
        // The fault goes once, before video frame faultAfterFrames; for MaximalVideo that frame
        // itself is padded with zeros to kMaxVideoFrame and sent in place of the normal one.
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
        // The clip loops: with 100 frames, video frame 100 sends frame 0 again.
        const auto& f = frames[std::size_t(video) % frames.size()];
        if (!sendFrame(f.key ? DeviceFrameType::KeyFrame : DeviceFrameType::PFrame, std::uint32_t(f.bytes.size()),
                       f.bytes, videoMs()))
            return;
        ++video;
    }
}

void DeviceServer::Impl::talk(Connection& c, const Target& t, const std::string& head, const std::string& early) {
    // "/ChatA/<ID>/<Code>/<ACode>?t", with no channel. After an accepted reply, audio goes both
    // ways: the client's bytes are kept in the session and every 40 ms a frame goes out, the tone
    // or, with echo, the client's own audio.
    const Asked a = ask({"device", Kind::Talk, 0, 0, head, 0}, t, 4, false);
    const auto& script = a.script;
    const int result = a.result();
    if (!settle(c, a.request, result, script)) return;
    if (!TcpServer::sendAll(c.fd, streamReply(kTalkReply, result, 0, 0, false, 0, script))) return;
    if (result != result::kAccepted) return c.server.finish(c.fd);

    // Shared with talkSessions; only the newest kMaxTalkSessions are listed, and an evicted
    // session lives on until this call ends.
    auto session = std::make_shared<TalkSession>();
    session->device = a.request.device;
    {
        std::lock_guard lock(m);
        talks.push_back(session);
        while (talks.size() > kMaxTalkSessions) talks.pop_front();
    }
    std::string backlog;
    const bool echo = script && script->echo;
    auto received = [&](std::string_view bytes) {
        std::lock_guard lock(m);
        // received stops growing at kMaxTalkBytes while total counts every byte; the echo backlog
        // takes whole reads while under kMaxEchoBacklog, so one read may carry it past that.
        const std::size_t room = kMaxTalkBytes - std::min(kMaxTalkBytes, session->received.size());
        session->received.append(bytes.substr(0, room));
        session->total += bytes.size();
        if (echo && backlog.size() < kMaxEchoBacklog) backlog.append(bytes);
    };
    // Audio that came with the request head is counted first.
    received(early);
    const auto start = Clock::now();
    for (std::int64_t chunk = 0;; ++chunk) {
        // received is handed to the wait for what the client sends meanwhile; a failed wait ends
        // the session.
        if (!c.server.waitUntil(c.fd, start + chunk * kAudioPeriod, received)) break;
        if (script && script->stopAfterFrames >= 0 && chunk >= script->stopAfterFrames) {
            c.hangUp();
            break;
        }
        std::string out;
        // With echo, a tick with less than a full frame waiting sends nothing.
        if (!echo) {
            out = toneFrame();
        } else {
            std::lock_guard lock(m);
            if (backlog.size() >= kAudioFrameBytes) {
                out = backlog.substr(0, kAudioFrameBytes);
                backlog.erase(0, kAudioFrameBytes);
            }
        }
        if (!out.empty() && !TcpServer::sendAll(c.fd, out)) break;
    }
    // The session stays listed, marked closed, for the control API.
    std::lock_guard lock(m);
    session->open = false;
}

void DeviceServer::Impl::ptz(Connection& c, const Target& t, const std::string& head) {
    // "/PTZ/<ID>/<Port>/<Command>/<Code>/<ACode>?t", taken only when the command is a PTZ command;
    // the HTTP status is 200 whatever the result.
    const Asked a = ask({"device", Kind::Ptz, 0, 0, head, 0}, t, 6, true, [](const std::vector<std::string>& s) {
        const auto command = number(s[3]);
        return command && isPtzCommand(*command);
    });
    if (!settle(c, a.request, a.result(), a.script)) return;
    answerHttp(c, 200, Value::dictionary({{"result", Value(a.result())}}));
}

void DeviceServer::Impl::check(Connection& c, const Target& t, const std::string& head) {
    Asked a = ask({"device", Kind::Check, 0, 0, head, 0}, t, 5, true);
    const CameraSettings& set = a.set;
    // The checkResult setting replaces only an accepted verification, so a wrong code still
    // answers kWrongCode; a script's result overrides both.
    if (a.verified == result::kAccepted && set.checkResult) a.verified = *set.checkResult;
    const int result = a.result();
    if (!settle(c, a.request, result, a.script)) return;
    Value list = Value::array();
    // Alarm types 1 and 2 are always listed, disabled unless their settings say otherwise.
    list.append(Value::dictionary({{"type", Value(1)}, {"enable", Value(set.alarmType1.value_or(false))}}));
    list.append(Value::dictionary({{"type", Value(2)}, {"enable", Value(set.alarmType2.value_or(false))}}));
    answerHttp(c, 200,
               Value::dictionary({{"result", Value(result)},
                                  {"alarm", Value::dictionary({{"status", Value(set.alarmStatus.value_or(false))}})},
                                  {"list", list}}));
}

void DeviceServer::Impl::count(Connection& c, const Target& t, const std::string& head) {
    std::optional<std::int64_t> maxAlarmId;
    // "/Count/<ID>/<Port>/<MaxAlarmID>/<Code>/<ACode>?t" on the alarm port; the fourth segment
    // must be a number.
    const Asked a = ask({"alarm", Kind::Count, 0, 0, head, 0}, t, 6, true, [&](const std::vector<std::string>& s) {
        maxAlarmId = number(s[3]);
        return maxAlarmId.has_value();
    });
    const int result = a.result();
    if (!settle(c, a.request, result, a.script)) return;
    // Alarms are numbered from 1: those above the newest the client has seen are new.
    const std::int64_t alarms = a.set.alarms.value_or(a.channel.alarms);
    // E.g. 5 alarms and a client that has seen up to 3 gives 2; having seen 7 gives 0, as does any
    // result but accepted.
    const std::int64_t fresh =
        result == result::kAccepted && maxAlarmId ? std::max<std::int64_t>(0, alarms - *maxAlarmId) : 0;
    answerHttp(c, 200, Value::dictionary({{"ResultCode", Value(result)}, {"AlarmCount", Value(fresh)}}));
}

// ---- Public -------------------------------------------------------------------------------

DeviceServer::DeviceServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stops all three listeners before Impl, which their handlers use, goes away.
DeviceServer::~DeviceServer() { stop(); }

// Starts the listeners in Role order. A taken port falls back to a free one when freeWhereTaken,
// unless port 0 was asked for; any failure stops all three.
bool DeviceServer::start(Ports ports, bool freeWhereTaken) {
    Impl& d = *impl_;
    const int wanted[3] = {ports.device, ports.record, ports.alarm};
    for (int i = 0; i < 3; ++i) {
        if (d.servers[i].start(wanted[i]) >= 0) continue;
        if (freeWhereTaken && wanted[i] != 0 && d.servers[i].start(0) >= 0) continue;
        for (auto& s : d.servers) s.stop();
        return false;
    }
    return true;
}

void DeviceServer::stop() {
    for (auto& s : impl_->servers) s.stop();
}

DeviceServer::Ports DeviceServer::ports() const {
    const auto& s = impl_->servers;
    // Default Ports while the device listener is not running.
    if (s[0].port() < 0) return {};
    return {s[0].port(), s[1].port(), s[2].port()};
}

void DeviceServer::setCamera(std::int64_t device, int channel, const CameraSettings& s) {
    std::lock_guard lock(impl_->m);
    // Merges into what the key already holds, so fields build up across calls until clearScripts.
    merge(impl_->settings[{device, channel}], s);
}

void DeviceServer::script(Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts.push_back(std::move(s));
}

// Clears the camera settings as well as the scripts.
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

// Drops only the session pointers; a talk still running keeps filling its own session.
void DeviceServer::clearRequests() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
    impl_->talks.clear();
}

// Sums the open connections of all three listeners.
int DeviceServer::connectionCount() const {
    int n = 0;
    for (const auto& s : impl_->servers) n += s.connectionCount();
    return n;
}

}  // namespace testbed
