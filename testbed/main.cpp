// testbed: the local school platform for the app, on loopback.
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

void usage(std::FILE* out) {
    std::fputs(
        "usage: testbed [--port N] [--control-port N] [--chat-port N] [--device-port N]\n"
        "               [--record-port N] [--alarm-port N] [--scheduling-port N]\n"
        "               [--media-port N] [--replay-port N] [--data DIR] [--media DIR] [--quiet]\n"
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
        "                    made at first start with a demo school)\n"
        "  --media DIR       where clips, broadcasts and recordings are made at their\n"
        "                    first play and kept (default DIR/media of --data);\n"
        "                    what pushers send lands in its pushed/ folder\n"
        "  --quiet           no request lines on stderr\n"
        "  --help            this text\n"
        "\n"
        "Prints the ports as one JSON line on stdout:\n"
        "{\"app\":P,\"control\":Q,\"chat\":C,\"device\":D,\"record\":R,\"alarm\":A,\n"
        " \"scheduling\":S,\"media\":M,\"replay\":Y}.\n"
        "Sign-in hands out this chat server with a fresh chat token; the device lists\n"
        "point every camera at these device, record and alarm servers; the broadcast\n"
        "lookups (GetSS, GetRS) at these scheduling, media and replay servers.\n"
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

bool parsePort(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 0 || v > 65535) return false;
    *out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int appPort = 9004, controlPort = -1, chatPort = -1, devicePort = -1, recordPort = -1, alarmPort = -1;
    int schedulingPort = -1, mediaPort = -1, replayPort = -1;
    std::string data = "testbed-data", mediaDir;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--port" && hasValue) {
            if (!parsePort(argv[++i], &appPort)) return usage(stderr), 2;
        } else if (arg == "--control-port" && hasValue) {
            if (!parsePort(argv[++i], &controlPort)) return usage(stderr), 2;
        } else if (arg == "--chat-port" && hasValue) {
            if (!parsePort(argv[++i], &chatPort)) return usage(stderr), 2;
        } else if (arg == "--device-port" && hasValue) {
            if (!parsePort(argv[++i], &devicePort)) return usage(stderr), 2;
        } else if (arg == "--record-port" && hasValue) {
            if (!parsePort(argv[++i], &recordPort)) return usage(stderr), 2;
        } else if (arg == "--alarm-port" && hasValue) {
            if (!parsePort(argv[++i], &alarmPort)) return usage(stderr), 2;
        } else if (arg == "--scheduling-port" && hasValue) {
            if (!parsePort(argv[++i], &schedulingPort)) return usage(stderr), 2;
        } else if (arg == "--media-port" && hasValue) {
            if (!parsePort(argv[++i], &mediaPort)) return usage(stderr), 2;
        } else if (arg == "--replay-port" && hasValue) {
            if (!parsePort(argv[++i], &replayPort)) return usage(stderr), 2;
        } else if (arg == "--data" && hasValue) {
            data = argv[++i];
        } else if (arg == "--media" && hasValue) {
            mediaDir = argv[++i];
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
    if (controlPort < 0) controlPort = appPort == 0 ? 0 : appPort + 1000;
    if (controlPort > 65535) controlPort = 0;
    if (chatPort < 0) chatPort = appPort == 0 ? 0 : appPort + 1;
    if (chatPort > 65535) chatPort = 0;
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
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    testbed::media::quietMediaLogs();

    testbed::AppServer::Options options;
    options.dataDir = data;
    options.log = !quiet;
    testbed::AppServer app(options);
    const int port = app.start(appPort);
    if (port < 0) {
        std::fprintf(stderr, "testbed: %s\n", app.error().c_str());
        return 1;
    }
    testbed::ChatServer::Options chatOptions;
    chatOptions.tokenUser = [&app](std::string_view token) { return app.chatTokenUser(token); };
    chatOptions.member = [&app](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
        auto a = app.school().account(id);
        if (!a) return std::nullopt;
        const std::string& name = !a->displayName.empty() ? a->displayName : a->accountName;
        return testbed::ChatServer::Member{id, std::int32_t(a->rosterTypeId), 0, name, false};
    };
    chatOptions.log = !quiet;
    testbed::ChatServer chat(chatOptions);
    const int chatp = chat.start(chatPort);
    if (chatp < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the chat port %d\n", chatPort);
        return 1;
    }
    app.setChatServer("127.0.0.1", chatp);
    testbed::DeviceServer::Options deviceOptions;
    deviceOptions.device = [&app](std::int64_t id) { return app.school().camera(id); };
    deviceOptions.mediaDir = mediaDir;
    deviceOptions.log = !quiet;
    testbed::DeviceServer devices(deviceOptions);
    if (!devices.start({devicePort, recordPort, alarmPort})) {
        std::fprintf(stderr, "testbed: cannot listen on the device ports %d, %d, %d\n", devicePort, recordPort,
                     alarmPort);
        return 1;
    }
    const auto dp = devices.ports();
    app.setDeviceServers("127.0.0.1", dp.device, dp.record, dp.alarm);
    auto broadcast = [&app](std::int64_t id) { return app.school().broadcast(id); };
    testbed::MediaServer media({broadcast, mediaDir, mediaDir + "/pushed", !quiet});
    const int mport = media.start(mediaPort);
    testbed::ReplayServer::Options replayOptions;
    replayOptions.broadcast = broadcast;
    replayOptions.mediaDir = mediaDir;
    replayOptions.log = !quiet;
    testbed::ReplayServer replay(replayOptions);
    const int rport = replay.start(replayPort);
    testbed::SchedulingServer::Options schedulingOptions;
    schedulingOptions.broadcast = broadcast;
    schedulingOptions.mediaPort = mport;
    schedulingOptions.onLookup = [&media](std::int64_t id) { media.prepare(id); };
    schedulingOptions.log = !quiet;
    testbed::SchedulingServer scheduling(schedulingOptions);
    const int sport = scheduling.start(schedulingPort);
    if (mport < 0 || rport < 0 || sport < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the broadcast ports %d, %d, %d\n", schedulingPort, mediaPort,
                     replayPort);
        return 1;
    }
    app.setLiveServers({"127.0.0.1", sport, mport, rport},
                       [&media, &replay](std::string_view endpoint, std::int64_t id) {
                           if (endpoint == "ReplayApi/Client/GetRS")
                               replay.prepare(id);
                           else
                               media.prepare(id);
                       });
    testbed::ControlServer control(app);
    control.attachChat(&chat);
    control.attachDevices(&devices);
    control.attachLive(&scheduling, &media, &replay);
    const int cport = control.start(controlPort);
    if (cport < 0) {
        std::fprintf(stderr, "testbed: cannot listen on the control port %d\n", controlPort);
        return 1;
    }
    std::printf(
        "{\"app\":%d,\"control\":%d,\"chat\":%d,\"device\":%d,\"record\":%d,\"alarm\":%d,\"scheduling\":%d,"
        "\"media\":%d,\"replay\":%d}\n",
        port, cport, chatp, dp.device, dp.record, dp.alarm, sport, mport, rport);
    std::fflush(stdout);
    std::fprintf(
        stderr,
        "testbed: serving http://127.0.0.1:%d (controls on %d, chat on %d, cameras on %d, %d, %d, broadcasts on %d, "
        "%d, %d), data in %s\n",
        port, cport, chatp, dp.device, dp.record, dp.alarm, sport, mport, rport, data.c_str());

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "testbed: stopping\n");
    control.stop();
    scheduling.stop();
    replay.stop();
    media.stop();
    devices.stop();
    chat.stop();
    app.stop();
    return 0;
}
