#pragma once
// A shared page against the testbed's application server in this process: the
// app pointed at it, a parent signed in, a key window with a navigation
// controller, the QQ and WeChat stand-ins fresh, and the manual clock following
// real time in small steps while the tests wait for the server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/ui/NavigationController.h"
#include "testbed/AppServer.h"
#include "testbed/School.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"

class ServerPageFixture : public ScreenFixture {
protected:
    static constexpr std::int64_t kParent = 1003;

    void SetUp() override {
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        const int port = app_->start(0);
        ASSERT_GT(port, 0) << app_->error();
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));

        ScreenFixture::SetUp();
        platform::services::QQService::shared().reset();
        platform::services::WeChatService::shared().reset();
        app::SharedManager::manager().setValues(session(kParent));
        nav = platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>());
        window->setRootViewController(nav);
        driver->settle();
    }

    void TearDown() override {
        window->setRootViewController(nullptr);
        nav.reset();
        runFor(0.05);
        ScreenFixture::TearDown();
        platform::http::shutdown();
        platform::dispatch::drainMain();
        app_.reset();
        app::SharedManager::manager().setValues(platform::Value::dictionary());
    }

    // The session a sign-in of a demo account leaves.
    platform::Value session(std::int64_t userId) {
        using platform::Value;
        Value values = Value::dictionary();
        for (const auto& a : testbed::demoAccounts())
            if (a.userId == userId) {
                values.set("ValidationUsername", Value(a.accountName));
                values.set("ValidationPassword", Value(a.password));
                values.set("NickName", Value(a.displayName));
            }
        values.set("UserID", Value(userId));
        values.set("ManageUserGroups", Value::array());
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
            while (advanced + 0.005 <= real) {
                clock->advance(0.005);
                advanced += 0.005;
            }
            platform::dispatch::drainMain();
            driver->settle();
            if (condition()) return true;
            if (real >= seconds) return false;
            platform::dispatch::runUntil([] { return false; }, 0.003);
        }
    }
    void runFor(double seconds) {
        until([] { return false; }, seconds);
    }

    void push(std::shared_ptr<platform::ui::ViewController> page) {
        nav->pushViewController(std::move(page), false);
        driver->settle();
    }

    testbed::AppServer& server() { return *app_; }

    TempSandbox sandbox;
    std::shared_ptr<platform::ui::NavigationController> nav;

private:
    std::unique_ptr<testbed::AppServer> app_;
};
