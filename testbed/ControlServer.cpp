/*
 * Runs a loopback HTTP server that speaks JSON and lets a test harness script, inspect and reset
 * the simulated app, chat, device, scheduling, media and replay servers. The constructor builds an
 * Impl, which registers every route up front. Handlers reach the app server through a fixed
 * reference. They reach the other servers through atomic pointers that the attach methods may set
 * at any time, and answer 404 when a server they need is not attached. Each request body is parsed
 * as a JSON dictionary and checked field by field with small helpers, then turned into scripts or
 * settings for the target server; bad input gets a 400 with an error text and binary data travels
 * as hex. start binds and begins serving, stop shuts the listener down, and the destructor calls
 * stop.
 */
#include "testbed/ControlServer.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/foundation/Json.h"
#include "testbed/AppServer.h"
#include "testbed/BroadcastMedia.h"
#include "testbed/ChatServer.h"
#include "testbed/DeviceServer.h"
#include "testbed/LoopbackServer.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"

namespace testbed {

using platform::Value;

// Holds all route state so handler lambdas can capture `this`. Each handler loads the optional
// server pointers once and uses that snapshot for the whole request.
struct ControlServer::Impl {
    AppServer& app;
    // Atomic because the attach methods may store these while handler threads read them. A null
    // pointer means that server is absent, and each route then either skips it or refuses.
    std::atomic<ChatServer*> chat{nullptr};
    std::atomic<DeviceServer*> devices{nullptr};
    std::atomic<SchedulingServer*> scheduling{nullptr};
    std::atomic<MediaServer*> media{nullptr};
    std::atomic<ReplayServer*> replay{nullptr};
    // The listener every route below is registered on; routes are added in the constructor, before
    // start can bind and serve.
    LoopbackServer http;
    // Stays -1 until start binds, and keeps the last bound value after stop.
    int port = -1;
    bool running = false;

    // Registers routes at construction so they are in place before any start call begins serving.
    explicit Impl(AppServer& a) : app(a) { routes(); }

    // Every reply goes through here, so all responses are JSON with an explicit UTF-8 content
    // type; status defaults to 200.
    static void answer(httplib::Response& res, const Value& v, int status = 200) {
        res.status = status;
        res.set_content(platform::json::serialize(v), "application/json; charset=utf-8");
    }

    // Bad-input replies share one shape, a 400 with {"error": why}, so clients can test for the
    // "error" key.
    static void refuse(httplib::Response& res, const char* why) {
        answer(res, Value::dictionary({{"error", Value(why)}}), 400);
    }

    // Returns the parsed body only when it parsed and is a JSON dictionary, and a nil Value
    // otherwise, so handlers that check isDictionary treat broken JSON and non-object JSON alike.
    static Value body(const httplib::Request& req) {
        bool ok = false;
        Value v = platform::json::parse(req.body, &ok);
        return ok && v.isDictionary() ? v : Value();
    }

    void routes() {
        // Caps request bodies at 1 MiB (1 << 20 = 1048576 bytes).
        http.set_payload_max_length(std::size_t(1) << 20);
        // Reports the app and control ports, and adds device, record and alarm, scheduling, media
        // and replay ports only for servers that are attached, so clients can find out which ones
        // exist.
        http.Get("/control/status", [this](const httplib::Request&, httplib::Response& res) {
            Value v = Value::dictionary({{"app", Value(app.port())}, {"control", Value(port)}});
            if (DeviceServer* d = devices.load()) {
                const auto p = d->ports();
                v.set("device", Value(p.device));
                v.set("record", Value(p.record));
                v.set("alarm", Value(p.alarm));
            }
            if (SchedulingServer* sch = scheduling.load()) v.set("scheduling", Value(sch->port()));
            if (MediaServer* md = media.load()) v.set("media", Value(md->port()));
            if (ReplayServer* rp = replay.load()) v.set("replay", Value(rp->port()));
            answer(res, v);
        });
        // Takes a JSON object carrying "endpoint" plus the fields Script::fromValue reads, and
        // sends the script to the scheduling server or to the app server.
        http.Post("/control/script", [this](const httplib::Request& req, httplib::Response& res) {
            Value v = body(req);
            const std::string endpoint = v.get("endpoint").string();
            auto script = Script::fromValue(v);
            // An empty endpoint or a body Script::fromValue refuses both give a 400, and nothing
            // is scripted.
            if (endpoint.empty() || !script) return refuse(res, "expected {\"endpoint\": ..., script fields}");
            SchedulingServer* sch = scheduling.load();
            // The endpoint gets a leading "/" so it can be looked up as a path. Only endpoints the
            // scheduling server maps, and only when that server is attached, go to it; all others,
            // including scheduling paths while it is detached, go to the app server.
            if (sch && !SchedulingServer::endpointForPath("/" + endpoint).empty())
                sch->script(endpoint, *script);
            else
                app.script(endpoint, *script);
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        http.Post("/control/scripts/clear", [this](const httplib::Request&, httplib::Response& res) {
            app.clearScripts();
            if (SchedulingServer* sch = scheduling.load()) sch->clearScripts();
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        // Lists recorded requests, masked before they are serialized. The "endpoint" query
        // parameter picks a scheduling endpoint or filters the app server's log.
        http.Get("/control/requests", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string endpoint = req.get_param_value("endpoint");
            Value list = Value::array();
            SchedulingServer* sch = scheduling.load();
            // The scheduling log is matched on the mapped endpoint name, not on the raw query
            // value, so the comparison uses the same form endpointForPath gives.
            const std::string scheduled = SchedulingServer::endpointForPath("/" + endpoint);
            if (sch && !scheduled.empty()) {
                for (const auto& r : sch->requests())
                    if (r.endpoint == scheduled) list.append(r.masked().toValue());
            } else {
                // An empty or absent endpoint lists every app request; otherwise only that
                // endpoint's requests are listed.
                for (const auto& r : endpoint.empty() ? app.requests() : app.requests(endpoint))
                    list.append(r.masked().toValue());
            }
            answer(res, Value::dictionary({{"requests", list}}));
        });
        http.Post("/control/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
            app.clearRequests();
            if (SchedulingServer* sch = scheduling.load()) sch->clearRequests();
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        // Returns the last validation code the app server holds for the "mobile" query parameter,
        // echoing the number back with it.
        http.Get("/control/sms", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string mobile = req.get_param_value("mobile");
            answer(res,
                   Value::dictionary({{"mobile", Value(mobile)}, {"code", Value(app.lastValidationCode(mobile))}}));
        });
        // Points the app server at a chat server; host must be a string and port a number, and the
        // port is narrowed from int64 to int.
        http.Post("/control/chat", [this](const httplib::Request& req, httplib::Response& res) {
            Value v = body(req);
            if (!v.get("host").isString() || !v.get("port").isNumber())
                return refuse(res, "expected {\"host\", \"port\"}");
            app.setChatServer(v.get("host").string(), int(v.get("port").int64Value()));
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        // Brings every attached server back to its default: scripts and logs are cleared on each,
        // and chat heartbeats are answered again. Detached servers are skipped, so a reset never
        // answers 404.
        http.Post("/control/reset", [this](const httplib::Request&, httplib::Response& res) {
            app.clearScripts();
            app.clearRequests();
            if (ChatServer* c = chat.load()) {
                c->clearScripts();
                c->setAnswerHeartbeats(true);
            }
            if (DeviceServer* d = devices.load()) {
                d->clearScripts();
                d->clearRequests();
            }
            if (SchedulingServer* sch = scheduling.load()) {
                sch->clearScripts();
                sch->clearRequests();
            }
            if (MediaServer* md = media.load()) {
                md->clearScripts();
                md->clearLogs();
            }
            if (ReplayServer* rp = replay.load()) {
                rp->clearScripts();
                rp->clearPackets();
            }
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        // Points the app server at the device, record and alarm ports on one host; all four fields
        // are required before anything changes.
        http.Post("/control/devices", [this](const httplib::Request& req, httplib::Response& res) {
            Value v = body(req);
            if (!v.get("host").isString() || !v.get("port").isNumber() || !v.get("recordPort").isNumber() ||
                !v.get("alarmPort").isNumber())
                return refuse(res, "expected {\"host\", \"port\", \"recordPort\", \"alarmPort\"}");
            app.setDeviceServers(v.get("host").string(), int(v.get("port").int64Value()),
                                 int(v.get("recordPort").int64Value()), int(v.get("alarmPort").int64Value()));
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        // Chat, device and live routes are registered on the same listener after the general ones.
        chatRoutes();
        deviceRoutes();
        liveRoutes();
    }

    // Maps a malformed-packet kind name to the chat server's enum by exact, case-sensitive match
    // against six names; any other name, including an empty one, gives nullopt.
    static std::optional<ChatServer::Malformed> malformedKind(const std::string& name) {
        using M = ChatServer::Malformed;
        static const std::pair<const char*, M> kinds[] = {
            {"BadMagic", M::BadMagic},   {"Oversized", M::Oversized},           {"TopBitLength", M::TopBitLength},
            {"EmptyBody", M::EmptyBody}, {"UnknownCommand", M::UnknownCommand}, {"RecordPastEnd", M::RecordPastEnd},
        };
        // A linear scan is enough for six entries; the first matching name wins.
        for (const auto& [n, k] : kinds)
            if (name == n) return k;
        return std::nullopt;
    }

    // Decodes hex text into raw bytes, taking upper- or lower-case digits. For example "0aFf"
    // becomes the two bytes 0x0a and 0xff, while an empty string decodes to an empty result, not a
    // failure.
    static std::optional<std::string> fromHex(const std::string& hex) {
        // Refuses odd-length input, since every byte needs two digits, and more than 1 << 20 hex
        // characters, so the decoded data stays within 512 KiB.
        if (hex.size() % 2 != 0 || hex.size() > (std::size_t(1) << 20)) return std::nullopt;
        std::string out;
        out.reserve(hex.size() / 2);
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Goes two characters at a time; the even-length check above keeps hex[i + 1] in range.
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // The high digit goes in the upper four bits: 'F' (15) and 'f' (15) give 15 << 4 | 15
            // = 255, stored as one char.
            out.push_back(char(hi << 4 | lo));
        }
        return out;
    }

    // Runs `f` with the attached chat server, or answers 404 when there is none.
    template <class F>
    void withChat(httplib::Response& res, F&& f) {
        // Loads the pointer once, so the callback sees the same server even if attachChat changes
        // it meanwhile.
        ChatServer* c = chat.load();
        if (!c) return answer(res, Value::dictionary({{"error", Value("no chat server")}}), 404);
        f(*c);
    }

    // Encodes bytes as lowercase hex, two digits per byte, so binary data fits in JSON strings. It
    // is the inverse of fromHex, apart from case.
    static std::string toHex(std::string_view bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(bytes.size() * 2);
        // Iterating as unsigned char keeps bytes at or above 0x80 from becoming negative, so c >>
        // 4 stays within 0..15; byte 0xab gives "ab".
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    }

    // A whole number within [lo, hi] at `key`: absent leaves `out` alone; false
    // for anything else.
    template <class T>
    static bool integer(const Value& v, const char* key, std::optional<T>& out, std::int64_t lo, std::int64_t hi) {
        const Value x = v.get(key);
        if (x.isNil()) return true;
        // A value whose double form differs from its int64 form, such as a fraction like 2.5, is
        // refused as not whole. Non-numbers are refused too.
        if (!x.isNumber() || x.doubleValue() != double(x.int64Value())) return false;
        const std::int64_t n = x.int64Value();
        if (n < lo || n > hi) return false;
        // `out` is written only after the range check passes, so a refused value leaves a default
        // that was set earlier untouched.
        out = T(n);
        return true;
    }

    // Like integer, but for booleans: a missing key succeeds and leaves `out` as it was, and any
    // non-bool value fails.
    static bool flag(const Value& v, const char* key, std::optional<bool>& out) {
        const Value x = v.get(key);
        if (x.isNil()) return true;
        if (!x.isBool()) return false;
        out = x.boolValue();
        return true;
    }

    // "1280x720", "720p" or "360p": a size the clip maker takes.
    static bool resolution(const Value& v, DeviceServer::CameraSettings& s) {
        // A missing "resolution" succeeds and leaves width and height in `s` unchanged.
        const Value x = v.get("resolution");
        if (x.isNil()) return true;
        const std::string text = x.string();
        int w = 0, h = 0;
        if (text == "720p") {
            w = 1280, h = 720;
        } else if (text == "360p") {
            w = 640, h = 360;
        } else {
            char tail = 0;
            // The trailing %c only matches if characters follow the height, so a count of exactly
            // 2 rejects input such as "1280x720p", which scans 3 items.
            if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
        }
        // All three forms must land within 64..1920 by 36..1080 with even sides: "1281x720" fails
        // on its odd width, "32x32" on its size.
        if (w < 64 || w > 1920 || h < 36 || h > 1080 || w % 2 || h % 2) return false;
        s.width = w;
        s.height = h;
        return true;
    }

    // Same pattern as withChat: one load of the device server pointer, or a 404 "no device server"
    // when it is missing.
    template <class F>
    void withDevices(httplib::Response& res, F&& f) {
        DeviceServer* d = devices.load();
        if (!d) return answer(res, Value::dictionary({{"error", Value("no device server")}}), 404);
        f(*d);
    }

    void deviceRoutes() {
        // Sets camera settings for one device and channel. Each field is optional, and settings
        // that are missing stay empty in `s`.
        http.Post("/control/device/camera", [this](const httplib::Request& req, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                Value v = body(req);
                std::optional<std::int64_t> device;
                std::optional<int> channel;
                DeviceServer::CameraSettings s;
                // The && chain stops at the first refused field, so later fields are not read.
                // Device ranges up to INT32_MAX, and channel and frameRate to 255.
                const bool ok = v.isDictionary() && integer(v, "device", device, 0, INT32_MAX) &&
                                integer(v, "channel", channel, 0, 255) && resolution(v, s) &&
                                integer(v, "frameRate", s.frameRate, 0, 255) && flag(v, "audio", s.audio) &&
                                flag(v, "online", s.online) &&
                                integer(v, "checkResult", s.checkResult, INT32_MIN, INT32_MAX) &&
                                flag(v, "alarmStatus", s.alarmStatus) && flag(v, "alarmType1", s.alarmType1) &&
                                flag(v, "alarmType2", s.alarmType2) && integer(v, "alarms", s.alarms, 0, INT32_MAX);
                if (!ok) return refuse(res, "expected {\"device\", \"channel\", camera settings}");
                // A missing device or channel counts as 0.
                d.setCamera(device.value_or(0), channel.value_or(0), s);
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Queues one script for the device server. Numeric fields are range-checked into `s` or
        // into local optionals, and names are resolved only when those checks pass.
        http.Post("/control/device/script", [this](const httplib::Request& req, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                Value v = body(req);
                DeviceServer::Script s;
                std::optional<std::int64_t> device;
                std::optional<int> channel, stopAfter, endAfter, faultAfter, times;
                const Value kind = v.get("kind"), fault = v.get("fault"), delayValue = v.get("delay");
                // Widths and heights allow -32768..65535 and magic, length and command the full
                // unsigned 32-bit range, so a script can carry values a real device would never
                // send. The delay must be a number from 0 to 600 seconds, and echo must be a bool
                // when present.
                bool ok =
                    v.isDictionary() && integer(v, "device", device, 0, INT32_MAX) &&
                    integer(v, "channel", channel, 0, 255) &&
                    integer(v, "resultCode", s.resultCode, INT32_MIN, INT32_MAX) &&
                    integer(v, "width", s.width, -32768, 65535) && integer(v, "height", s.height, -32768, 65535) &&
                    integer(v, "frameRate", s.frameRate, 0, 255) && integer(v, "audioFlag", s.audioFlag, 0, 255) &&
                    integer(v, "magic", s.magic, 0, UINT32_MAX) && integer(v, "length", s.length, 0, UINT32_MAX) &&
                    integer(v, "command", s.command, 0, UINT32_MAX) &&
                    integer(v, "stopAfterFrames", stopAfter, 0, INT32_MAX) &&
                    integer(v, "endAfterFrames", endAfter, 0, INT32_MAX) &&
                    integer(v, "faultAfterFrames", faultAfter, 0, INT32_MAX) &&
                    integer(v, "times", times, INT32_MIN, INT32_MAX) &&
                    (delayValue.isNil() ||
                     (delayValue.isNumber() && delayValue.doubleValue() >= 0 && delayValue.doubleValue() <= 600)) &&
                    (v.get("echo").isNil() || v.get("echo").isBool());
                // An unknown kind or fault name turns `ok` false and ends in the same 400 as a
                // range error.
                if (ok && !kind.isNil()) {
                    auto k = DeviceServer::kindNamed(kind.string());
                    ok = k.has_value();
                    if (k) s.kind = *k;
                }
                if (ok && !fault.isNil()) {
                    auto f = DeviceServer::faultNamed(fault.string());
                    ok = f.has_value();
                    if (f) s.fault = *f;
                }
                if (!ok) return refuse(res, "expected {\"device\", \"channel\", \"kind\", script fields}");
                s.device = device.value_or(0);
                s.channel = channel.value_or(0);
                // A missing delay means 0 seconds.
                s.delaySeconds = delayValue.isNumber() ? delayValue.doubleValue() : 0;
                // Missing frame counts fall back to -1 for stopping and ending, 0 for faulting,
                // and times to 1, so a script with no counts runs once.
                s.stopAfterFrames = stopAfter.value_or(-1);
                s.endAfterFrames = endAfter.value_or(-1);
                s.faultAfterFrames = faultAfter.value_or(0);
                s.echo = v.get("echo").boolValue();
                s.times = times.value_or(1);
                d.script(std::move(s));
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/device/clear", [this](const httplib::Request&, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                d.clearScripts();
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Lists the device server's recorded requests, optionally filtered by the "kind" query
        // parameter compared against the kind's name.
        http.Get("/control/device/requests", [this](const httplib::Request& req, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                const std::string kind = req.get_param_value("kind");
                Value list = Value::array();
                for (const auto& r : d.requests()) {
                    if (!kind.empty() && kind != DeviceServer::kindName(r.kind)) continue;
                    // Request lines as text; binary requests only as hex.
                    const bool text = r.bytes.find('\0') == std::string::npos && r.bytes.starts_with("GET ");
                    list.append(Value::dictionary({{"server", Value(r.server)},
                                                   {"kind", Value(DeviceServer::kindName(r.kind))},
                                                   {"device", Value(r.device)},
                                                   {"channel", Value(r.channel)},
                                                   {"line", Value(text ? r.bytes.substr(0, r.bytes.find("\r\n")) : "")},
                                                   {"hex", Value(toHex(r.bytes))},
                                                   {"result", Value(r.result)}}));
                }
                answer(res, Value::dictionary({{"requests", list}}));
            });
        });
        // Reports each talk session with its device, total byte count, received bytes as hex and
        // whether it is still open.
        http.Get("/control/device/talk", [this](const httplib::Request&, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                Value list = Value::array();
                for (const auto& t : d.talkSessions())
                    list.append(Value::dictionary({{"device", Value(t.device)},
                                                   {"bytes", Value(std::uint64_t(t.total))},
                                                   {"hex", Value(toHex(t.received))},
                                                   {"open", Value(t.open)}}));
                answer(res, Value::dictionary({{"sessions", list}}));
            });
        });
        http.Post("/control/device/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
            withDevices(res, [&](DeviceServer& d) {
                d.clearRequests();
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
    }

    // The fields both broadcast servers' scripts share; false for a field out of range.
    template <class S>
    static bool streamScript(const Value& v, S& s) {
        // Works for both MediaServer::Script and ReplayServer::Script, which both have these
        // fields.
        std::optional<int> stopAfter, dropAfter, faultAfter, faultType, times;
        const Value delayValue = v.get("delay");
        // Fields in `s` such as resultCode and magic are filled as the chain goes, so a later
        // failure can leave `s` partly written; callers refuse in that case and never use it.
        const bool ok =
            integer(v, "resultCode", s.resultCode, INT32_MIN, INT32_MAX) &&
            integer(v, "magic", s.magic, 0, UINT32_MAX) && integer(v, "length", s.length, 0, UINT32_MAX) &&
            integer(v, "command", s.command, 0, UINT32_MAX) && integer(v, "stopAfterFrames", stopAfter, 0, INT32_MAX) &&
            integer(v, "dropAfterFrames", dropAfter, 0, INT32_MAX) &&
            integer(v, "faultAfterFrames", faultAfter, 0, INT32_MAX) && integer(v, "faultType", faultType, 0, 255) &&
            integer(v, "faultLength", s.faultLength, 0, UINT32_MAX) &&
            integer(v, "times", times, INT32_MIN, INT32_MAX) &&
            (delayValue.isNil() ||
             (delayValue.isNumber() && delayValue.doubleValue() >= 0 && delayValue.doubleValue() <= 600));
        if (!ok) return false;
        s.delaySeconds = delayValue.isNumber() ? delayValue.doubleValue() : 0;
        s.stopAfterFrames = stopAfter.value_or(-1);
        s.dropAfterFrames = dropAfter.value_or(-1);
        s.faultAfterFrames = faultAfter.value_or(0);
        // Missing values fall back to -1 for stop and drop, 0 for the fault frame, 7 for the fault
        // type and 1 for times.
        s.faultType = faultType.value_or(7);
        s.times = times.value_or(1);
        return true;
    }

    // Turns one media-server login record into JSON, with its role as a name and the raw login
    // bytes as hex.
    static Value loginValue(const MediaServer::Login& l) {
        return Value::dictionary({{"connection", Value(l.connection)},
                                  {"role", Value(MediaServer::roleName(l.role))},
                                  {"liveId", Value(l.liveId)},
                                  {"hex", Value(toHex(l.bytes))},
                                  {"token", Value(l.token)},
                                  {"result", Value(l.result)},
                                  {"refusal", Value(l.refusal)}});
    }

    // Turns one push session into JSON, passing its frame counts, first and last timestamps, order
    // flags and output file names through unchanged.
    static Value pushValue(const MediaServer::PushSession& p) {
        return Value::dictionary({{"connection", Value(p.connection)},
                                  {"liveId", Value(p.liveId)},
                                  {"open", Value(p.open)},
                                  {"videoType", Value(p.videoType)},
                                  {"fps", Value(p.fps)},
                                  {"width", Value(p.width)},
                                  {"height", Value(p.height)},
                                  {"audioType", Value(p.audioType)},
                                  {"videoFrames", Value(p.videoFrames)},
                                  {"keyFrames", Value(p.keyFrames)},
                                  {"audioFrames", Value(p.audioFrames)},
                                  {"bytes", Value(p.bytes)},
                                  {"firstVideoPts", Value(p.firstVideoPts)},
                                  {"lastVideoPts", Value(p.lastVideoPts)},
                                  {"firstAudioPts", Value(p.firstAudioPts)},
                                  {"lastAudioPts", Value(p.lastAudioPts)},
                                  {"videoPtsInOrder", Value(p.videoPtsInOrder)},
                                  {"audioPtsInOrder", Value(p.audioPtsInOrder)},
                                  {"error", Value(p.error)},
                                  {"videoFile", Value(p.videoFile)},
                                  {"audioFile", Value(p.audioFile)}});
    }

    // Turns one replay-server packet into JSON, with the raw packet bytes as hex next to the
    // fields that were decoded from it.
    static Value packetValue(const ReplayServer::Packet& p) {
        return Value::dictionary({{"connection", Value(p.connection)},
                                  {"command", Value(p.command)},
                                  {"name", Value(p.name)},
                                  {"hex", Value(toHex(p.bytes))},
                                  {"videoId", Value(p.videoId)},
                                  {"lastFrameType", Value(p.lastFrameType)},
                                  {"lastFramePts", Value(p.lastFramePts)},
                                  {"seconds", Value(p.seconds)},
                                  {"token", Value(p.token)},
                                  {"result", Value(p.result)},
                                  {"at", Value(p.at)}});
    }

    // Registers the live-broadcast routes, which need the media server, the replay server or both.
    void liveRoutes() {
        // `ok` and `missing` are captured by value into the handlers, so they must not hold
        // references to locals of this function.
        auto ok = [](httplib::Response& res) { answer(res, Value::dictionary({{"ok", Value(true)}})); };
        auto missing = [](httplib::Response& res) {
            answer(res, Value::dictionary({{"error", Value("no broadcast servers")}}), 404);
        };
        // Lists the app's school broadcasts joined with live media-server counters; it needs only
        // the media server.
        http.Get("/control/live/broadcasts", [this, missing](const httplib::Request&, httplib::Response& res) {
            MediaServer* md = media.load();
            if (!md) return missing(res);
            Value list = Value::array();
            for (const auto& b : app.school().broadcasts()) {
                // Only broadcasts whose feed is Testbed are reported as "testbed" and get 256 loop
                // pictures; all others are "pusher" with 0.
                const bool fed = b.feed == Broadcast::Feed::Testbed;
                Value item = Value::dictionary({{"liveId", Value(b.liveId)},
                                                {"title", Value(b.title)},
                                                {"running", Value(b.running())},
                                                {"feed", Value(fed ? "testbed" : "pusher")},
                                                {"width", Value(b.width)},
                                                {"height", Value(b.height)},
                                                {"fps", Value(b.fps)},
                                                {"netType", Value(b.netType)},
                                                {"token", Value(b.token)},
                                                {"durationSeconds", Value(b.durationSeconds)},
                                                {"replayToken", Value(b.replayToken)},
                                                {"loopPictures", Value(fed ? 256 : 0)},
                                                {"firstPts", Value(media::kFirstPts)},
                                                {"viewers", Value(md->viewerCount(b.liveId))},
                                                {"videoFramesRelayed", Value(md->videoFramesRelayed(b.liveId))}});
                // The feed's clock in µs of CLOCK_MONOTONIC, which other processes share.
                if (auto start = md->feedStart(b.liveId))
                    item.set(
                        "feedStartMicros",
                        Value(std::int64_t(
                            std::chrono::duration_cast<std::chrono::microseconds>(start->time_since_epoch()).count())));
                list.append(item);
            }
            answer(res, Value::dictionary({{"broadcasts", list}}));
        });
        // Routes a script to the media or the replay server by "server". Both servers must be
        // attached, even though only one is scripted.
        http.Post("/control/live/script", [this, ok, missing](const httplib::Request& req, httplib::Response& res) {
            MediaServer* md = media.load();
            ReplayServer* rp = replay.load();
            if (!md || !rp) return missing(res);
            Value v = body(req);
            const std::string server = v.get("server").string();
            const Value fault = v.get("fault");
            if (server == "media") {
                MediaServer::Script s;
                std::optional<std::int64_t> liveId;
                // liveId covers the unsigned 32-bit range; streamScript fills the shared fields,
                // and role and fault names are checked after it.
                bool good = v.isDictionary() && integer(v, "liveId", liveId, 0, UINT32_MAX) && streamScript(v, s);
                if (good && !v.get("role").isNil()) {
                    auto r = MediaServer::roleNamed(v.get("role").string());
                    good = r.has_value();
                    if (r) s.role = *r;
                }
                if (good && !fault.isNil()) {
                    auto f = MediaServer::faultNamed(fault.string());
                    good = f.has_value();
                    if (f) s.fault = *f;
                }
                // A missing liveId counts as 0.
                if (!good) return refuse(res, "expected {\"server\": \"media\", \"liveId\", \"role\", script fields}");
                s.liveId = liveId.value_or(0);
                md->script(std::move(s));
                return ok(res);
            }
            if (server == "replay") {
                ReplayServer::Script s;
                std::optional<std::int64_t> videoId;
                std::optional<int> endAfter;
                // Replay scripts also take a videoId, a durationMs written straight into `s`, and
                // an endAfterFrames that defaults to -1.
                bool good = v.isDictionary() && integer(v, "videoId", videoId, 0, UINT32_MAX) &&
                            integer(v, "durationMs", s.durationMs, 0, UINT32_MAX) &&
                            integer(v, "endAfterFrames", endAfter, 0, INT32_MAX) && streamScript(v, s);
                if (good && !v.get("kind").isNil()) {
                    auto k = ReplayServer::kindNamed(v.get("kind").string());
                    good = k.has_value();
                    if (k) s.kind = *k;
                }
                if (good && !fault.isNil()) {
                    auto f = ReplayServer::faultNamed(fault.string());
                    good = f.has_value();
                    if (f) s.fault = *f;
                }
                if (!good)
                    return refuse(res, "expected {\"server\": \"replay\", \"videoId\", \"kind\", script fields}");
                s.videoId = videoId.value_or(0);
                s.endAfterFrames = endAfter.value_or(-1);
                rp->script(std::move(s));
                return ok(res);
            }
            // Reached when "server" is anything other than "media" or "replay", including a
            // missing value or a body that is not a dictionary.
            refuse(res, "expected \"server\": \"media\" or \"replay\"");
        });
        // Clears scripts on both broadcast servers together, and refuses with 404 unless both are
        // attached.
        http.Post("/control/live/clear", [this, ok, missing](const httplib::Request&, httplib::Response& res) {
            MediaServer* md = media.load();
            ReplayServer* rp = replay.load();
            if (!md || !rp) return missing(res);
            md->clearScripts();
            rp->clearScripts();
            ok(res);
        });
        // Drops connections on one broadcast server for a liveId, which defaults to 0.
        http.Post("/control/live/drop", [this, ok, missing](const httplib::Request& req, httplib::Response& res) {
            MediaServer* md = media.load();
            ReplayServer* rp = replay.load();
            if (!md || !rp) return missing(res);
            Value v = body(req);
            std::optional<std::int64_t> liveId;
            const std::string server = v.get("server").string();
            // A missing role means "any". The role is checked for replay as well, even though the
            // replay server's drop call takes only the liveId.
            auto role = MediaServer::roleNamed(v.get("role").isNil() ? "any" : v.get("role").string());
            if (!v.isDictionary() || !integer(v, "liveId", liveId, 0, UINT32_MAX) || !role ||
                (server != "media" && server != "replay"))
                return refuse(res, "expected {\"server\": \"media\" | \"replay\", \"liveId\", \"role\"}");
            if (server == "media")
                md->dropConnections(liveId.value_or(0), *role);
            else
                rp->dropConnections(liveId.value_or(0));
            ok(res);
        });
        // Sets the replay server's lead to a number of seconds from 0 to 600; this needs only the
        // replay server.
        http.Post("/control/live/replay", [this, ok, missing](const httplib::Request& req, httplib::Response& res) {
            ReplayServer* rp = replay.load();
            if (!rp) return missing(res);
            const Value lead = body(req).get("lead");
            if (!lead.isNumber() || lead.doubleValue() < 0 || lead.doubleValue() > 600)
                return refuse(res, "expected {\"lead\": seconds}");
            rp->setLead(lead.doubleValue());
            ok(res);
        });
        // Lists the login records the media server has kept, each converted by loginValue.
        http.Get("/control/live/logins", [this, missing](const httplib::Request&, httplib::Response& res) {
            MediaServer* md = media.load();
            if (!md) return missing(res);
            Value list = Value::array();
            for (const auto& l : md->logins()) list.append(loginValue(l));
            answer(res, Value::dictionary({{"logins", list}}));
        });
        // Lists the media server's push sessions, each converted by pushValue.
        http.Get("/control/live/pushes", [this, missing](const httplib::Request&, httplib::Response& res) {
            MediaServer* md = media.load();
            if (!md) return missing(res);
            Value list = Value::array();
            for (const auto& p : md->pushSessions()) list.append(pushValue(p));
            answer(res, Value::dictionary({{"pushes", list}}));
        });
        // Lists the packets the replay server has kept, each converted by packetValue.
        http.Get("/control/live/packets", [this, missing](const httplib::Request&, httplib::Response& res) {
            ReplayServer* rp = replay.load();
            if (!rp) return missing(res);
            Value list = Value::array();
            for (const auto& p : rp->packets()) list.append(packetValue(p));
            answer(res, Value::dictionary({{"packets", list}}));
        });
        // Clears the media server's logs and the replay server's packets, leaving both servers'
        // scripts in place.
        http.Post("/control/live/log/clear", [this, ok, missing](const httplib::Request&, httplib::Response& res) {
            MediaServer* md = media.load();
            ReplayServer* rp = replay.load();
            if (!md || !rp) return missing(res);
            md->clearLogs();
            rp->clearPackets();
            ok(res);
        });
    }

    // Registers the chat routes; every one goes through withChat, so a missing chat server gives a
    // 404 before the body is read.
    void chatRoutes() {
        // Makes the chat server answer a command with a forced result, plus an optional alert
        // text, for a number of times.
        http.Post("/control/chat/result", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                if (!v.get("command").isNumber() || !v.get("result").isNumber())
                    return refuse(res, "expected {\"command\", \"result\"}");
                // times defaults to 1. The command is cast to uint32 and the result to int32
                // before forceResult gets them.
                const int times = v.get("times").isNumber() ? int(v.get("times").int64Value()) : 1;
                c.forceResult(std::uint32_t(v.get("command").int64Value()), std::int32_t(v.get("result").int64Value()),
                              v.get("alert").string(), times);
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Turns heartbeat answers on or off; "answer" must be a bool, and a reset turns them back
        // on.
        http.Post("/control/chat/heartbeats", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                if (!v.get("answer").isBool()) return refuse(res, "expected {\"answer\": true|false}");
                c.setAnswerHeartbeats(v.get("answer").boolValue());
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Drops the chat connections of "user"; the value is read as int64 without any further
        // check.
        http.Post("/control/chat/drop", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                c.dropConnections(body(req).get("user").int64Value());
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Sends a malformed packet of a named kind to "user"; kind names are those malformedKind
        // knows.
        http.Post("/control/chat/malformed", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                auto kind = malformedKind(v.get("kind").string());
                if (!kind) return refuse(res, "unknown kind");
                c.sendMalformed(v.get("user").int64Value(), *kind);
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Sends raw bytes, given as hex, to "user"; hex that is odd-length, invalid or too long
        // gives a 400.
        http.Post("/control/chat/raw", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                auto bytes = fromHex(v.get("hex").string());
                if (!bytes) return refuse(res, "expected {\"user\", \"hex\"}");
                c.sendRaw(v.get("user").int64Value(), std::move(*bytes));
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        // Stores a private message from one user to another and returns the id addPrivateMessage
        // gives it.
        http.Post("/control/chat/message", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                const auto from = v.get("from").int64Value(), to = v.get("to").int64Value();
                const auto type = v.get("type").int64Value();
                // The content as text, or as hex for a picture's JPEG or a voice
                // message's duration and file.
                std::optional<std::string> content;
                // A "content" string wins over "hex"; when neither is a string, content stays
                // empty and the request is refused.
                if (v.get("content").isString())
                    content = v.get("content").string();
                else if (v.get("hex").isString())
                    content = fromHex(v.get("hex").string());
                // Both user ids must be positive and type within 0..3, so the uint8 cast below
                // cannot wrap.
                if (from <= 0 || to <= 0 || type < 0 || type > 3 || !content)
                    return refuse(res, "expected {\"from\", \"to\", \"type\": 0-3, \"content\" or \"hex\"}");
                const auto id = c.addPrivateMessage(from, to, std::uint8_t(type), std::move(*content));
                answer(res, Value::dictionary({{"id", Value(id)}}));
            });
        });
        // Reports the commands the chat server has received, as integers, along with its current
        // connection count.
        http.Get("/control/chat/received", [this](const httplib::Request&, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value list = Value::array();
                for (auto command : c.receivedCommands()) list.append(Value(std::int64_t(command)));
                answer(res, Value::dictionary({{"commands", list}, {"connections", Value(c.connectionCount())}}));
            });
        });
    }
};

// Stores the raw pointer without taking ownership, so the caller must keep the server alive while
// it is attached; storing null detaches it and its routes answer 404.
void ControlServer::attachChat(ChatServer* chat) { impl_->chat.store(chat); }

void ControlServer::attachDevices(DeviceServer* devices) { impl_->devices.store(devices); }

// Stores the three pointers one at a time, so a request running meanwhile may see some of them set
// and others not yet.
void ControlServer::attachLive(SchedulingServer* scheduling, MediaServer* media, ReplayServer* replay) {
    impl_->scheduling.store(scheduling);
    impl_->media.store(media);
    impl_->replay.store(replay);
}

// Impl registers all routes here; nothing is served until start.
ControlServer::ControlServer(AppServer& app) : impl_(std::make_unique<Impl>(app)) {}

// Stopping first shuts down the listener before Impl goes away.
ControlServer::~ControlServer() { stop(); }

// Binds the loopback listener to `port` and starts serving, then returns the bound port, or -1 if
// binding fails.
int ControlServer::start(int port) {
    auto& d = *impl_;
    // A second start while running ignores the argument and returns the port already bound.
    if (d.running) return d.port;
    d.port = d.http.bindLoopback(port);
    // On a failed bind, running stays false, so a later start can try again; the negative bind
    // result is kept in port.
    if (d.port < 0) return -1;
    d.http.startServing();
    d.running = true;
    return d.port;
}

// Shuts down the listener and clears running, so start can bind again; does nothing when not
// running.
void ControlServer::stop() {
    if (!impl_->running) return;
    impl_->http.shutdown();
    impl_->running = false;
}

// Negative before a successful start; after stop it still holds the last bound port.
int ControlServer::port() const { return impl_->port; }

}  // namespace testbed
