#pragma once
// The testbed's broadcast servers in the test process (application server with
// its demo school, scheduling, media and replay servers), a manual clock that
// follows real time in 2 ms ticks (the servers send in real time), and the
// lookups a broadcast page makes before it hands the engine its parameters.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../../support/LoopbackSocket.h"
#include "live/engine/LiveParams.h"
#include "live/engine/ReplayClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/TestDriver.h"
#include "testbed/AppServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"

namespace enginetest {

// A picture of the window for a person to look at, written only when
// ENGINE_SCREEN_PICTURES names a folder.
inline void keepPicture(const platform::ui::TestDriver& driver, const std::string& name) {
    const char* dir = std::getenv("ENGINE_SCREEN_PICTURES");
    if (dir && *dir) driver.writePicture((std::filesystem::path(dir) / (name + ".png")).string());
}

class EngineBed : public ::testing::Test {
protected:
    void SetUp() override {
        testbed::media::quietMediaLogs();
        std::string tmpl = (std::filesystem::temp_directory_path() / "engine-bed-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir_ = tmpl;
        testbed::AppServer::Options o;
        o.dataDir = dir_;
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        ASSERT_GT(app->start(0), 0) << app->error();
        auto broadcast = [this](std::int64_t id) { return app->school().broadcast(id); };
        media = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, TESTBED_MEDIA_CACHE, dir_ + "/pushed", false});
        ASSERT_GT(media->start(0), 0);
        testbed::ReplayServer::Options r;
        r.broadcast = broadcast;
        r.mediaDir = TESTBED_MEDIA_CACHE;
        replay = std::make_unique<testbed::ReplayServer>(r);
        ASSERT_GT(replay->start(0), 0);
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = media->port();
        scheduling = std::make_unique<testbed::SchedulingServer>(s);
        ASSERT_GT(scheduling->start(0), 0);
        app->setLiveServers({"127.0.0.1", scheduling->port(), media->port(), replay->port()});
        platform::media::AudioSession::sharedInstance().reset();
        clock = platform::ManualClock::install(platform::Date{1.78e9});
    }
    void TearDown() override {
        platform::dispatch::runUntil([] { return false; }, 0.02);
        platform::ManualClock::uninstall();
        scheduling.reset();
        replay.reset();
        media.reset();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string appBase() const { return "http://127.0.0.1:" + std::to_string(app->port()); }

    // What the broadcast page does for a viewer: GetSS on the application server.
    std::optional<live::engine::LiveParams> viewerParams(std::int64_t liveID) {
        httplib::Client c("127.0.0.1", app->port());
        auto res = c.Get("/LiveAPI/Client/GetSS?ClientType=1&LiveID=" + std::to_string(liveID));
        if (!res || res->status != 200) return std::nullopt;
        return live::engine::LiveParams::fromSchedulingReply(platform::json::parse(res->body), std::uint64_t(liveID));
    }
    // The GetRS address the page hands the replayer (a demo teacher signed in).
    std::string getRS(std::uint64_t videoID, const std::string& password = "123456") const {
        return live::engine::ReplayClient::getRSUrl(appBase(), "teacher", password, videoID);
    }

    // Real time passes and the manual clock follows it in 2 ms ticks, until
    // pred (or `seconds` of real time).
    bool runInRealTime(double seconds, const std::function<bool()>& pred = {}) {
        const auto start = std::chrono::steady_clock::now();
        double advanced = 0;
        for (;;) {
            const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            while (advanced + 0.002 <= real) {
                clock->advance(0.002);
                platform::dispatch::drainMain();
                advanced += 0.002;
            }
            if (pred && pred()) return true;
            if (real >= seconds) return !pred;
            platform::dispatch::runUntil(
                pred ? pred : [] { return false; }, 0.002);
        }
    }
    // Main-queue work until pred, the manual clock standing: the product's own
    // timers (read time-outs, the reconnection delay) wait for advance(), so a
    // slow server (a recording made on first use, a loaded machine) changes how
    // long this takes, not what happens. `seconds` of real time only bound a
    // broken product's wait.
    static bool waitFor(const std::function<bool()>& pred, double seconds = 60) {
        return platform::dispatch::runUntil(pred, seconds);
    }
    // A testbed-fed broadcast's clip is made (encoded on first use) and its
    // feed runs before a player's clock follows real time: the player's read
    // time-out then never counts the making.
    void feedRunning(std::int64_t liveID) {
        media->prepare(liveID);
        ASSERT_TRUE(waitFor([&] { return media->feedStart(liveID).has_value(); })) << liveID;
    }
    // The manual clock alone, in 2 ms ticks (time-outs, the reconnection delay).
    void advance(double seconds) {
        for (int i = 0; i < int(seconds / 0.002 + 0.5); ++i) {
            clock->advance(0.002);
            platform::dispatch::drainMain();
        }
    }

    std::string dir_;
    std::unique_ptr<testbed::AppServer> app;
    std::unique_ptr<testbed::MediaServer> media;
    std::unique_ptr<testbed::ReplayServer> replay;
    std::unique_ptr<testbed::SchedulingServer> scheduling;
    std::shared_ptr<platform::ManualClock> clock;
};

}  // namespace enginetest
