#pragma once
// A device player in a key window on a manual clock, against the testbed's
// camera servers in this process. The clock moves in 4 ms steps (the pacing
// timer's) while the main queue runs, so the player paces by the manual clock
// while frames arrive from the servers in real time.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/SharedManager.h"
#include "devices/DeviceRequests.h"
#include "devices/screens/ChannelImages.h"
#include "devices/screens/PlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Slider.h"
#include "tests/devices/DeviceTestbed.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/ProgressHud.h"

// What the player told its delegate.
struct PlayerEvents : devices::PlayerViewControllerDelegate {
    int plays = 0, stops = 0, talkStarts = 0, talkStops = 0, nexts = 0, previouses = 0;
    std::vector<std::pair<std::int64_t, std::string>> errors;
    std::vector<std::uint64_t> screenshots;
    std::optional<bool> notOnLine;
    void playCallback() override { ++plays; }
    void stopCallback() override { ++stops; }
    void errorCallback(std::int64_t code, const std::string& message) override { errors.emplace_back(code, message); }
    bool screenshotCallback(std::uint64_t id, const platform::media::Image&) override {
        screenshots.push_back(id);
        return true;
    }
    void talkStartedCallback() override { ++talkStarts; }
    void talkStopedCallback() override { ++talkStops; }
    void playNextCallback() override { ++nexts; }
    void playPreviousCallback() override { ++previouses; }
    std::optional<bool> deviceNotOnLineCallback() override { return notOnLine; }
};

class DevicePlayerFixture : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        ASSERT_TRUE(servers.ok());
        platform::media::AudioSession::sharedInstance().reset();
        devices::clearChannelImages();
        player = devices::PlayerViewController::create({0, 0, 320, 180});
        events = std::make_shared<PlayerEvents>();
        player->setVideoDelegate(events);
        window->addSubview(player->view());
        driver->settle();
    }
    void TearDown() override {
        if (player) {
            player->stop();
            player->view()->removeFromSuperview();
            player.reset();
        }
        platform::dispatch::drainMain();
        ScreenFixture::TearDown();
        platform::http::shutdown();
    }

    // The live request and user data of a demo camera's channel.
    void playLive(std::int64_t device, int port, platform::Value extra = {}) {
        const auto c = servers.camera(device);
        platform::Value user = platform::Value::dictionary({{"DeviceID", platform::Value(device)},
                                                            {"ChannelID", platform::Value(device * 10 + port)},
                                                            {"ChannelPort", platform::Value(port)},
                                                            {"Code", platform::Value(c.code)},
                                                            {"ACode", platform::Value(c.acode)}});
        if (extra.isDictionary())
            for (const auto& [k, v] : extra.dictionaryRef()->items()) user.set(k, v);
        player->play("127.0.0.1", std::uint16_t(servers.ports().device), *servers.liveRequest(device, port), user);
    }

    // Ticks the manual clock in pacing steps until the condition holds.
    bool until(const std::function<bool()>& condition, double seconds = 15) {
        return platform::dispatch::runUntil(
            [&] {
                clock->advance(devices::kDevicePacingTick);
                driver->settle();
                return condition();
            },
            seconds);
    }

    std::string overlayText() const {
        auto hud = player->hud();
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }

    // Requests of a kind the servers received.
    std::vector<testbed::DeviceServer::Request> requestsOf(testbed::DeviceServer::Kind kind) {
        std::vector<testbed::DeviceServer::Request> out;
        for (auto& r : servers.server().requests())
            if (r.kind == kind) out.push_back(r);
        return out;
    }

    TempSandbox sandbox;
    devtest::CameraServers servers;
    std::shared_ptr<devices::PlayerViewController> player;
    std::shared_ptr<PlayerEvents> events;
};
