// testbed: the local school platform for the app, on loopback.
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/ControlServer.h"
#include "testbed/DeviceServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"

namespace {

// The demo account lines are printed from demoAccounts, between the two fixed blocks of text.
void usage(std::FILE* out) {
    std::fputs(
        "usage: testbed [--port N] [--control-port N] [--chat-port N] [--device-port N]\n"
        "               [--record-port N] [--alarm-port N] [--scheduling-port N]\n"
        "               [--media-port N] [--replay-port N] [--data DIR] [--media DIR]\n"
        "               [--keep-ports] [--quiet]\n"
        "\n"
        "Serves the school platform's application server, chat server, camera device,\n"
        "record and alarm servers and the broadcasts' scheduling, media and replay\n"
        "servers on 127.0.0.1, and the controls (/control/...) on another port.\n"
        "\n"
        "  --port N          application server port (default 9004; 0 picks a free one)\n"
        "  --control-port N  control port (default: the application port + 1000, or a\n"
        "                    free one when --port is 0)\n"
        "  --chat-port N     chat server port (default: the application port + 1, so\n"
        "                    9005, or a free one when --port is 0)\n"
        "  --device-port N   camera device server (live video, talk, PTZ, Check; default\n"
        "                    the application port + 20, or a free one when --port is 0)\n"
        "  --record-port N   camera record server (cloud playback; default + 21)\n"
        "  --alarm-port N    camera alarm server (alarm counts; default + 22)\n"
        "  --scheduling-port N  broadcasts' scheduling server (GetMS; default + 30)\n"
        "  --media-port N    broadcasts' media server (push and watch; default + 31)\n"
        "  --replay-port N   recordings' replay server (default + 32)\n"
        "  --data DIR        database, uploads and the media (default ./testbed-data;\n"
        "                    made at first start with a demo school; what users write\n"
        "                    is kept there across restarts)\n"
        "  --media DIR       where clips, broadcasts and recordings are made at their\n"
        "                    first play and kept (default DIR/media of --data);\n"
        "                    what pushers send lands in its pushed/ folder\n"
        "  --keep-ports      serve on the ports kept in DIR/ports.json by the last run\n"
        "                    (free ones the first time, and for a server whose port\n"
        "                    something else holds now), and keep them there; ports\n"
        "                    named on the command line still win\n"
        "  --quiet           no request lines on stderr\n"
        "  --help            this text\n"
        "\n"
        "Prints the ports as one JSON line on stdout:\n"
        "{\"app\":P,\"control\":Q,\"chat\":C,\"device\":D,\"record\":R,\"alarm\":A,\n"
        " \"scheduling\":S,\"media\":M,\"replay\":Y}.\n"
        "Sign-in hands out this chat server with a fresh chat token (good for seven\n"
        "days, across restarts); the device lists point every camera at these device,\n"
        "record and alarm servers; the broadcast lookups (GetSS, GetRS) at these\n"
        "scheduling, media and replay servers.\n"
        "\n"
        "Demo accounts (user name or mobile number):\n",
        out);
    for (const auto& a : testbed::demoAccounts())
        std::fprintf(out, "  %-9s %s  password %s\n", a.accountName.c_str(), a.mobile.c_str(), a.password.c_str());
    std::fputs(
        "\n"
        "Demo broadcasts (ids 101 to 200 are watched without the scheduling lookup):\n"
        "  150   running, 1280x720, fed by the testbed (a 10.24 s loop, numbered pictures)\n"
        "  1001  running, 640x360, fed by the testbed\n"
        "  160   running, 1280x720, waits for a pusher\n"
        "  1003  running, 1280x720, waits for a pusher\n"
        "  1002  ended, a 60 s recording (640x360)\n"
        "  1004  ended, no recording\n"
        "  1005  starts in two hours\n"
        "  501-  an archive of ended broadcasts of four types (TestbedHistoryBroadcasts, 30)\n",
        out);
}

// Takes a whole decimal from 0 to 65535. "" fails on text[0], "9004x" fails on its trailing
// character, and "-1" and "70000" fail on range. 0 is accepted and means a free port.
bool parsePort(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 0 || v > 65535) return false;
    *out = int(v);
    return true;
}

// The ports array in main lists the same servers in the same order, and the loop there pairs them
// by index, so the two must stay aligned.
constexpr const char* kPortNames[] = {"app",   "control",    "chat",  "device", "record",
                                      "alarm", "scheduling", "media", "replay"};

// The ports a run kept, by name; a damaged file keeps nothing.
std::map<std::string, int> keptPorts(const std::string& file) {
    std::map<std::string, int> out;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::string text;
    if (ec || size > 4096 || !platform::sandbox::readFile(file, text)) return out;
    const platform::Value v = platform::json::parse(text);
    for (const char* name : kPortNames) {
        const platform::Value port = v.get(name);
        if (port.isNumber() && port.int64Value() > 0 && port.int64Value() <= 65535) out[name] = int(port.int64Value());
    }
    return out;
}

// Starts a server on its port; a kept port that something else holds now gives
// way to a free one (the app's next sign-in learns it).
template <class Start>
int serveOn(Start&& start, int port, bool kept) {
    const int got = start(port);
    if (got >= 0 || !kept || port == 0) return got;
    std::fprintf(stderr, "testbed: port %d is taken; serving on a free one\n", port);
    return start(0);
}

}  // namespace

int main(int argc, char** argv) {
    // -1 marks a port not yet chosen. The kept ports, and then the defaults derived from appPort,
    // fill these in below.
    int appPort = 9004, controlPort = -1, chatPort = -1, devicePort = -1, recordPort = -1, alarmPort = -1;
    int schedulingPort = -1, mediaPort = -1, replayPort = -1;
    std::string data = "testbed-data", mediaDir;
    bool quiet = false, keepPorts = false;
    // A server named here never takes a kept port and never falls back to a free one.
    std::set<std::string> named;  // ports given on the command line
    // A flag that needs a value but comes last falls through to the unknown-argument branch, as
    // does anything unrecognised. Both exit with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--port" && hasValue) {
            // The comma expression prints the usage to stderr, then returns 2.
            if (!parsePort(argv[++i], &appPort)) return usage(stderr), 2;
            named.insert("app");
        } else if (arg == "--control-port" && hasValue) {
            if (!parsePort(argv[++i], &controlPort)) return usage(stderr), 2;
            named.insert("control");
        } else if (arg == "--chat-port" && hasValue) {
            if (!parsePort(argv[++i], &chatPort)) return usage(stderr), 2;
            named.insert("chat");
        } else if (arg == "--device-port" && hasValue) {
            if (!parsePort(argv[++i], &devicePort)) return usage(stderr), 2;
            named.insert("device");
        } else if (arg == "--record-port" && hasValue) {
            if (!parsePort(argv[++i], &recordPort)) return usage(stderr), 2;
            named.insert("record");
        } else if (arg == "--alarm-port" && hasValue) {
            if (!parsePort(argv[++i], &alarmPort)) return usage(stderr), 2;
            named.insert("alarm");
        } else if (arg == "--scheduling-port" && hasValue) {
            if (!parsePort(argv[++i], &schedulingPort)) return usage(stderr), 2;
            named.insert("scheduling");
        } else if (arg == "--media-port" && hasValue) {
            if (!parsePort(argv[++i], &mediaPort)) return usage(stderr), 2;
            named.insert("media");
        } else if (arg == "--replay-port" && hasValue) {
            if (!parsePort(argv[++i], &replayPort)) return usage(stderr), 2;
            named.insert("replay");
        } else if (arg == "--data" && hasValue) {
            data = argv[++i];
        } else if (arg == "--media" && hasValue) {
            mediaDir = argv[++i];
        } else if (arg == "--keep-ports") {
            keepPorts = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr, "testbed: unknown argument\n");
            usage(stderr);
            return 2;
        }
    }
    // The program's demo school has an archive of ended broadcasts to page through.
    if (platform::settings::string("TestbedHistoryBroadcasts").empty())
        platform::settings::set("TestbedHistoryBroadcasts", platform::Value(30));
    // Kept ports stand in for the ones not named; where none was kept, a free one.
    const std::string portsFile = platform::sandbox::join(data, "ports.json");
    std::map<std::string, int> kept;
    // With --keep-ports, every server not named gets its kept port or 0. That includes the
    // application port, whose default 9004 is replaced. No port is then left at -1, so every
    // derived default below is skipped.
    if (keepPorts) {
        kept = keptPorts(portsFile);
        int* ports[] = {&appPort,   &controlPort,    &chatPort,  &devicePort, &recordPort,
                        &alarmPort, &schedulingPort, &mediaPort, &replayPort};
        for (std::size_t i = 0; i < std::size(kPortNames); ++i) {
            if (named.count(kPortNames[i])) continue;
            auto it = kept.find(kPortNames[i]);
            *ports[i] = it != kept.end() ? it->second : 0;
        }
    }
    // True only for a port taken from ports.json, which alone may fall back to a free port in
    // serveOn.
    auto isKept = [&](const char* name) { return keepPorts && !named.count(name) && kept.count(name); };
    // The control port defaults to app + 1000, so 9004 gives 10004. With app 0 it is 0. A sum past
    // 65535 becomes 0 too: app 65000 would give 66000.
    if (controlPort < 0) controlPort = appPort == 0 ? 0 : appPort + 1000;
    if (controlPort > 65535) controlPort = 0;
    if (chatPort < 0) chatPort = appPort == 0 ? 0 : appPort + 1;
    if (chatPort > 65535) chatPort = 0;
    // The same rule applies at fixed offsets. From 9004, device, record and alarm get 9024, 9025
    // and 9026, and scheduling, media and replay get 9034, 9035 and 9036.
    auto besideApp = [appPort](int& port, int offset) {
        if (port < 0) port = appPort == 0 ? 0 : appPort + offset;
        if (port > 65535) port = 0;
    };
    besideApp(devicePort, 20);
    besideApp(recordPort, 21);
    besideApp(alarmPort, 22);
    besideApp(schedulingPort, 30);
    besideApp(mediaPort, 31);
    besideApp(replayPort, 32);
    if (mediaDir.empty()) mediaDir = data + "/media";

    // Signals wait for sigwait below, not for whichever server thread they hit.
    sigset_t stopSignals;
    // The mask is set before any server starts, because threads inherit the mask of the thread
    // that creates them.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE makes a write to a socket the peer has closed return an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    testbed::media::quietMediaLogs();

    testbed::AppServer::Options options;
    options.dataDir = data;
    options.log = !quiet;
    testbed::AppServer app(options);
    // app.start returns the port actually bound, which differs from appPort when that was 0 or a
    // kept port was taken.
    const int port = serveOn([&app](int p) { return app.start(p); }, appPort, isKept("app"));
    if (port < 0) {
        std::fprintf(stderr, "testbed: %s\n", app.error().c_str());
        return 1;
    }
    testbed::ChatServer::Options chatOptions;
    // Chat tokens are checked by the app server, which hands them out at sign-in.
    chatOptions.tokenUser = [&app](std::string_view token) { return app.chatTokenUser(token); };
    // Rooms and messages beside the school, so a restart keeps them and their ids.
    chatOptions.database = app.school().databasePath();
    // Builds a chat member from the school account, preferring its display name and falling back
    // to the account name. An unknown id gives no member.
    chatOptions.member = [&app](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
        auto a = app.school().account(id);
        if (!a) return std::nullopt;
        const std::string& name = !a->displayName.empty() ? a->displayName : a->accountName;
        return testbed::ChatServer::Member{id, std::int32_t(a->rosterTypeId), 0, name, false};
    };
    chatOptions.log = !quiet;
    testbed::ChatServer chat(chatOptions);
    const int chatp = serveOn([&chat](int p) { return chat.start(p); }, chatPort, isKept("chat"));
    if (chatp < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the chat port %d\n", chatPort);
        return 1;
    }
    // The chat address uses chatp, the port actually bound, so a free or fallback port still
    // reaches the app's sign-in replies.
    app.setChatServer("127.0.0.1", chatp);
    // Renames made through the app server update the chat server's member names.
    app.setRenameListener([&chat](std::int64_t id, const std::string& name) { chat.memberRenamed(id, name); });
    testbed::DeviceServer::Options deviceOptions;
    deviceOptions.device = [&app](std::int64_t id) { return app.school().camera(id); };
    deviceOptions.mediaDir = mediaDir;
    deviceOptions.log = !quiet;
    testbed::DeviceServer devices(deviceOptions);
    // The three camera ports may fall back together only when none of them was named.
    const bool devicePortsKept = keepPorts && !named.count("device") && !named.count("record") && !named.count("alarm");
    if (!devices.start({devicePort, recordPort, alarmPort}, devicePortsKept)) {
        std::fprintf(stderr, "testbed: cannot listen on the device ports %d, %d, %d\n", devicePort, recordPort,
                     alarmPort);
        return 1;
    }
    const auto dp = devices.ports();
    // dp holds the three ports DeviceServer actually bound, which may differ from those requested.
    app.setDeviceServers("127.0.0.1", dp.device, dp.record, dp.alarm);
    auto broadcast = [&app](std::int64_t id) { return app.school().broadcast(id); };
    testbed::MediaServer media({broadcast, mediaDir, mediaDir + "/pushed", !quiet});
    // The media server starts before scheduling, because scheduling is given mport and its lookups
    // call media.prepare.
    const int mport = serveOn([&media](int p) { return media.start(p); }, mediaPort, isKept("media"));
    testbed::ReplayServer::Options replayOptions;
    replayOptions.broadcast = broadcast;
    replayOptions.mediaDir = mediaDir;
    replayOptions.log = !quiet;
    testbed::ReplayServer replay(replayOptions);
    const int rport = serveOn([&replay](int p) { return replay.start(p); }, replayPort, isKept("replay"));
    testbed::SchedulingServer::Options schedulingOptions;
    schedulingOptions.broadcast = broadcast;
    schedulingOptions.mediaPort = mport;
    schedulingOptions.onLookup = [&media](std::int64_t id) { media.prepare(id); };
    schedulingOptions.log = !quiet;
    testbed::SchedulingServer scheduling(schedulingOptions);
    const int sport =
        serveOn([&scheduling](int p) { return scheduling.start(p); }, schedulingPort, isKept("scheduling"));
    // The three broadcast ports are checked only after all three were tried. The message prints
    // the requested ports, which may be 0.
    if (mport < 0 || rport < 0 || sport < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the broadcast ports %d, %d, %d\n", schedulingPort, mediaPort,
                     replayPort);
        return 1;
    }
    // The app's broadcast lookups prepare media ahead of time. A GetRS lookup prepares the replay
    // server, and any other endpoint prepares the media server.
    app.setLiveServers({"127.0.0.1", sport, mport, rport},
                       [&media, &replay](std::string_view endpoint, std::int64_t id) {
                           if (endpoint == "ReplayApi/Client/GetRS")
                               replay.prepare(id);
                           else
                               media.prepare(id);
                       });
    // Control gets pointers to chat, devices and the broadcast servers. It is declared after them,
    // so those outlive it.
    testbed::ControlServer control(app);
    control.attachChat(&chat);
    control.attachDevices(&devices);
    control.attachLive(&scheduling, &media, &replay);
    const int cport = serveOn([&control](int p) { return control.start(p); }, controlPort, isKept("control"));
    if (cport < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the control port %d\n", controlPort);
        return 1;
    }
    // 256 bytes hold the line: nine numbers of at most five digits, plus keys and punctuation,
    // stay well under it.
    char ports[256];
    std::snprintf(ports, sizeof ports,
                  "{\"app\":%d,\"control\":%d,\"chat\":%d,\"device\":%d,\"record\":%d,\"alarm\":%d,"
                  "\"scheduling\":%d,\"media\":%d,\"replay\":%d}\n",
                  port, cport, chatp, dp.device, dp.record, dp.alarm, sport, mport, rport);
    // ports.json is written only with --keep-ports, atomically, and before the line goes to
    // stdout. A failed write only warns.
    if (keepPorts && !platform::sandbox::writeFileAtomically(portsFile, ports))
        std::fprintf(stderr, "testbed: cannot keep the ports in %s\n", portsFile.c_str());
    std::fputs(ports, stdout);
    // Flushed at once, because stdout may be a pipe a parent reads to learn the ports, and the
    // process then blocks in sigwait.
    std::fflush(stdout);
    std::fprintf(
        stderr,
        "testbed: serving http://127.0.0.1:%d (controls on %d, chat on %d, cameras on %d, %d, %d, broadcasts on %d, "
        "%d, %d), data in %s\n",
        port, cport, chatp, dp.device, dp.record, dp.alarm, sport, mport, rport, data.c_str());

    int sig = 0;
    // Blocks the main thread until SIGINT or SIGTERM, which the mask kept from every other thread.
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "testbed: stopping\n");
    // Control stops first and app last. Control reaches into the others, and the chat, device and
    // broadcast servers call back into app through the callbacks above.
    control.stop();
    scheduling.stop();
    replay.stop();
    media.stop();
    devices.stop();
    chat.stop();
    app.stop();
    return 0;
}
