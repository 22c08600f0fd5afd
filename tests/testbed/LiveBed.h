#pragma once
// The broadcast servers in the test process, wired as the testbed program wires
// them: the application server (GetSS, GetRS) over a fresh demo school, the
// scheduling, media and replay servers, and the clips from the shared cache.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "testbed/AppServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"
#include "tests/testbed/LiveWireClient.h"

class LiveBed : public ::testing::Test {
protected:
    void SetUp() override {
        testbed::media::quietMediaLogs();
        std::string tmpl = (std::filesystem::temp_directory_path() / "testbed-live-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir_ = tmpl;
        testbed::AppServer::Options o;
        o.dataDir = dir_;
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        ASSERT_GT(app_->start(0), 0) << app_->error();
        auto broadcast = [this](std::int64_t id) { return app_->school().broadcast(id); };
        // Clips are shared by the test programs: made by the first that needs them.
        media_ = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, TESTBED_MEDIA_CACHE, dir_ + "/pushed", false});
        ASSERT_GT(media_->start(0), 0);
        testbed::ReplayServer::Options r;
        r.broadcast = broadcast;
        r.mediaDir = TESTBED_MEDIA_CACHE;
        replay_ = std::make_unique<testbed::ReplayServer>(r);
        ASSERT_GT(replay_->start(0), 0);
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = media_->port();
        scheduling_ = std::make_unique<testbed::SchedulingServer>(s);
        ASSERT_GT(scheduling_->start(0), 0);
        app_->setLiveServers({"127.0.0.1", scheduling_->port(), media_->port(), replay_->port()});
        for (const auto& b : app_->school().broadcasts()) broadcasts_[b.liveId] = b;
    }
    void TearDown() override {
        scheduling_.reset();
        replay_.reset();
        media_.reset();
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const testbed::Broadcast& broadcast(std::int64_t id) { return broadcasts_.at(id); }

    // An accepted viewer of a broadcast, its reply and MediaParams read.
    std::unique_ptr<livetest::Wire> watch(std::int64_t id, std::string* params = nullptr) {
        auto w = std::make_unique<livetest::Wire>(media_->port(), 30);  // a first feed may be encoding
        EXPECT_TRUE(w->send(livetest::viewLogin(std::uint32_t(id), broadcast(id).token)));
        auto r = livetest::readLoginReply(*w);
        EXPECT_TRUE(r && r->result == 200);
        std::string p;
        EXPECT_TRUE(w->read(7, p));
        if (params) *params = p;
        return w;
    }

    std::string dir_;
    std::unique_ptr<testbed::AppServer> app_;
    std::unique_ptr<testbed::MediaServer> media_;
    std::unique_ptr<testbed::ReplayServer> replay_;
    std::unique_ptr<testbed::SchedulingServer> scheduling_;
    std::map<std::int64_t, testbed::Broadcast> broadcasts_;
};
