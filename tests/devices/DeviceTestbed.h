#pragma once
// The testbed's camera servers run in this process for the device tests, over
// the demo school's cameras, with a play connection whose listener writes down
// everything it hears.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DevicePlayConnection.h"
#include "devices/DeviceRequests.h"
#include "platform/dispatch/Dispatch.h"
#include "testbed/DeviceServer.h"
#include "testbed/School.h"

namespace devtest {

// What a play connection told its listener, in order.
struct PlayRecorder : devices::DevicePlayConnectionListener {
    bool connected = false;
    std::optional<devices::DeviceStreamReply> reply;
    struct Video {
        devices::DevicePayload payload;
        bool key = false;
    };
    std::vector<Video> video;
    std::vector<devices::DevicePayload> audio;
    bool ended = false;
    std::optional<devices::DevicePlayFailure> failure;
    bool disconnected = false;
    net::ErrorRef disconnectError;
    std::vector<std::string> events;  // "connect", "reply", "video", "audio", "end", "fail", "disconnect"
    // Called after each video frame was noted.
    std::function<void(devices::DevicePlayConnection&)> onVideo;
    std::function<void(devices::DevicePlayConnection&)> onAudio;
    std::function<void(devices::DevicePlayConnection&, const devices::DeviceStreamReply&)> onReply;

    void playConnectionDidConnect(devices::DevicePlayConnection&) override {
        connected = true;
        events.push_back("connect");
    }
    void playConnectionDidAcceptReply(devices::DevicePlayConnection& c, const devices::DeviceStreamReply& r) override {
        reply = r;
        events.push_back("reply");
        if (onReply) onReply(c, r);
    }
    void playConnectionDidReadVideo(devices::DevicePlayConnection& c, const devices::DevicePayload& p,
                                    bool key) override {
        video.push_back({p, key});
        events.push_back("video");
        if (onVideo) onVideo(c);
    }
    void playConnectionDidReadAudio(devices::DevicePlayConnection& c, const devices::DevicePayload& p) override {
        audio.push_back(p);
        events.push_back("audio");
        if (onAudio) onAudio(c);
    }
    void playConnectionDidReachEnd(devices::DevicePlayConnection&) override {
        ended = true;
        events.push_back("end");
    }
    void playConnectionDidFail(devices::DevicePlayConnection&, const devices::DevicePlayFailure& f) override {
        failure = f;
        events.push_back("fail");
    }
    void playConnectionDidDisconnect(devices::DevicePlayConnection&, const net::ErrorRef& e) override {
        disconnected = true;
        disconnectError = e;
        events.push_back("disconnect");
    }
    bool finished() const { return ended || failure || disconnected; }
};

// The device, record and alarm servers over a fresh demo school.
class CameraServers {
public:
    CameraServers() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "device-tests-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
        school_ = std::make_unique<testbed::School>(dir_);
        std::string error;
        ok_ = !dir_.empty() && school_->open(&error);
        testbed::DeviceServer::Options o;
        o.device = [this](std::int64_t id) { return school_->camera(id); };
        // Clips are shared by the test programs: made by the first that needs them.
        o.mediaDir = TESTBED_MEDIA_CACHE;
        server_ = std::make_unique<testbed::DeviceServer>(o);
        ok_ = ok_ && server_->start();
    }
    ~CameraServers() {
        server_.reset();
        school_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    CameraServers(const CameraServers&) = delete;
    CameraServers& operator=(const CameraServers&) = delete;

    bool ok() const { return ok_; }
    testbed::DeviceServer& server() { return *server_; }
    testbed::DeviceServer::Ports ports() const { return server_->ports(); }
    testbed::CameraDevice camera(std::int64_t id) const {
        return school_->camera(id).value_or(testbed::CameraDevice{});
    }

    // The live request of a demo camera's channel.
    devices::DevicePayload liveRequest(std::int64_t id, int port) const {
        const auto c = camera(id);
        return std::make_shared<const platform::Bytes>(
            devices::liveRequestLine(std::int32_t(id), port, c.code, c.acode).value());
    }

private:
    std::string dir_;
    bool ok_ = false;
    std::unique_ptr<testbed::School> school_;
    std::unique_ptr<testbed::DeviceServer> server_;
};

inline bool pump(const std::function<bool()>& until, double seconds = 10) {
    return platform::dispatch::runUntil(until, seconds);
}

}  // namespace devtest
