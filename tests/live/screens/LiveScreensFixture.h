/*
 * Starts the testbed servers in dependency order, points the app and shared session at them, then
 * prepares the UI and manual clock; TearDown undoes this from the UI inwards. The app server comes
 * first because media, replay and scheduling all read broadcasts from its school, and scheduling
 * needs the media port before the app learns all four live addresses. The chat server accepts the
 * tok-<id> tokens that session writes. Tests then drive time through until or runFor, which keep
 * the manual clock following real time.
 */
#pragma once
// The broadcast screens against a testbed in this process: the application
// server with its demo school and broadcasts, the chat server, and the
// scheduling, media and replay servers; the app pointed at them; the chat's
// interface files registered; a key window with a navigation controller; the
// manual clock following real time in small steps while the tests wait (the
// media servers send in real time).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "chat/screens/ChatInterfaceFiles.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"

class LiveScreensFixture : public ScreenFixture {
protected:
    // User ids of demo accounts: sessions are for kParent unless a test signs in another, and only
    // kTeacher gets managed groups.
    static constexpr std::int64_t kTeacher = 1001, kParent = 1003, kTeacher2 = 1006;

    void SetUp() override {
        testbed::media::quietMediaLogs();
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        // Port 0 takes a free port, and start returns it; a non-positive result means failure,
        // shown with the server's error text.
        const int port = app_->start(0);
        ASSERT_GT(port, 0) << app_->error();
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));

        // Captures this and reads app_, so the servers sharing it must be released before app_, as
        // TearDown does.
        auto broadcast = [this](std::int64_t id) { return app_->school().broadcast(id); };
        media_ = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, TESTBED_MEDIA_CACHE, sandbox / "pushed", false});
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

        testbed::ChatServer::Options c;
        // Maps a token of the form tok-<id> to that user id; any other token is rejected.
        c.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            if (!token.starts_with("tok-")) return std::nullopt;
            return std::stoll(std::string(token.substr(4)));
        };
        // Only demo accounts are chat members, with their display names.
        c.member = [](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
            for (const auto& a : testbed::demoAccounts())
                if (a.userId == id) return testbed::ChatServer::Member{id, 0, 0, a.displayName, false};
            return std::nullopt;
        };
        c.now = [] { return std::string("2026-12-13 10:00:00"); };
        chat_ = std::make_unique<testbed::ChatServer>(c);
        ASSERT_GT(chat_->start(0), 0);
        app_->setChatServer("127.0.0.1", chat_->port());

        // The clock, window, driver and settle used below are used only after the base SetUp.
        ScreenFixture::SetUp();
        // The broadcasts run or have ended by the real date, as the servers see them.
        clock->setNow(platform::Date{
            double(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count())});
        // Clearing before registering keeps interface files from another test from staying
        // registered.
        platform::ui::InterfaceFiles::clear();
        chat::registerChatInterfaceFiles();
        // Shared audio and sharing services are reset so state from an earlier test does not carry
        // over.
        platform::media::AudioSession::sharedInstance().reset();
        platform::services::QQService::shared().reset();
        platform::services::WeChatService::shared().reset();
        app::SharedManager::manager().setValues(session(kParent));
        nav = platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>());
        window->setRootViewController(nav);
        driver->settle();
    }

    void TearDown() override {
        // The screens are detached first, and 0.05 s more is run, so their pending work ends while
        // the servers still answer.
        window->setRootViewController(nullptr);
        nav.reset();
        runFor(0.05);
        ScreenFixture::TearDown();
        // HTTP is shut down and the main queue drained before any server stops, so no request or
        // callback meets a stopped server.
        platform::http::shutdown();
        platform::dispatch::drainMain();
        chat_->stop();
        scheduling_.reset();
        replay_.reset();
        media_.reset();
        // The app server goes last because the broadcast callback of the other servers reads it.
        app_.reset();
        platform::ui::InterfaceFiles::clear();
        app::SharedManager::manager().setValues(platform::Value::dictionary());
    }

    // The session a sign-in of a demo account leaves.
    platform::Value session(std::int64_t userId) {
        using platform::Value;
        Value values = Value::dictionary();
        // An id that is no demo account gets no credentials or nickname, only the entries below.
        for (const auto& a : testbed::demoAccounts())
            if (a.userId == userId) {
                values.set("ValidationUsername", Value(a.accountName));
                values.set("ValidationPassword", Value(a.password));
                values.set("NickName", Value(a.displayName));
            }
        values.set("UserID", Value(userId));
        values.set("ChatServer", Value::dictionary({{"Host", Value("127.0.0.1")},
                                                    {"Port", Value(chat_->port())},
                                                    {"Token", Value("tok-" + std::to_string(userId))}}));
        values.set("ManageUserGroups",
                   userId == kTeacher
                       ? Value::array({Value::dictionary({{"UserGroupID", Value(11)}, {"Name", Value("一年级一班")}}),
                                       Value::dictionary({{"UserGroupID", Value(12)}, {"Name", Value("一年级二班")}})})
                       : Value::array());
        return values;
    }

    // Real time passes and the manual clock follows it, until the condition.
    bool until(const std::function<bool()>& condition, double seconds = 15) {
        const auto start = std::chrono::steady_clock::now();
        double advanced = 0;
        for (;;) {
            // Looked at before the clock catches up too: after a stall of a loaded
            // machine the catch-up could show and hide a short message unseen.
            platform::dispatch::drainMain();
            driver->settle();
            if (condition()) return true;
            const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Moves in 5 ms steps until within one step of real elapsed time: 12 ms real gives two
            // steps, 10 ms.
            while (advanced + 0.005 <= real) {
                clock->advance(0.005);
                advanced += 0.005;
            }
            platform::dispatch::drainMain();
            driver->settle();
            if (condition()) return true;
            // The timeout is tested only after the second look, so a condition met in the last
            // step still counts.
            if (real >= seconds) return false;
            // The predicate is never true, so this processes main-thread work for up to 3 ms,
            // acting as a short wait.
            platform::dispatch::runUntil([] { return false; }, 0.003);
        }
    }
    void runFor(double seconds) {
        // Never satisfied, so this always runs the full time with the clock following.
        until([] { return false; }, seconds);
    }

    // Each accessor dereferences without a check and is valid only between SetUp and TearDown.
    testbed::AppServer& server() { return *app_; }
    testbed::ChatServer& chatServer() { return *chat_; }
    testbed::MediaServer& media() { return *media_; }
    testbed::ReplayServer& replay() { return *replay_; }

    TempSandbox sandbox;
    std::shared_ptr<platform::ui::NavigationController> nav;

private:
    std::unique_ptr<testbed::AppServer> app_;
    std::unique_ptr<testbed::MediaServer> media_;
    std::unique_ptr<testbed::ReplayServer> replay_;
    std::unique_ptr<testbed::SchedulingServer> scheduling_;
    std::unique_ptr<testbed::ChatServer> chat_;
};
