/*
 * SetUp starts a testbed AppServer on a free port and stores its address in settings. It then
 * registers two interface files, signs in the parent and puts a root controller inside a
 * NavigationController in the window; TearDown undoes this in reverse. signIn swaps the
 * SharedManager values. get sends a credentialed request through the app's own helper and blocks
 * until it ends. waitFor polls a predicate while settling the driver.
 */
#pragma once
// The post screens against a testbed application server in this process: a
// fresh sandbox, the app pointed at the server, a signed-in demo account, a
// navigation controller in a key window on a manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "testbed/AppServer.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/PickerViewController.h"

class PostScreenFixture : public ScreenFixture {
protected:
    static constexpr std::int64_t kTeacher = 1001, kParent = 1003;

    void SetUp() override {
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        server_ = std::make_unique<testbed::AppServer>(o);
        // Port 0 lets the system choose a free port; start returns it, or a value of zero or below
        // with error() holding the reason.
        const int port = server_->start(0);
        ASSERT_GT(port, 0) << server_->error();
        // The address is stored before the base SetUp runs, so it is in place before any screen is
        // built.
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));
        ScreenFixture::SetUp();
        // Registered files are cleared first, so only the picker and photo browser interface files
        // are known during the test; TearDown clears them again.
        platform::ui::InterfaceFiles::clear();
        ui::PickerViewController::registerInterfaceFile();
        ui::LumoPhotoBrowser::registerInterfaceFile();
        signIn("parent", kParent);
        root = std::make_shared<platform::ui::ViewController>();
        nav = platform::ui::NavigationController::create(root);
        window->setRootViewController(nav);
        driver->settle();
        // controllers wraps the driver and is reset first in TearDown, before the objects it
        // drives.
        controllers = std::make_unique<platform::ui::ControllerDriver>(*driver);
    }

    void TearDown() override {
        controllers.reset();
        nav.reset();
        root.reset();
        ScreenFixture::TearDown();
        // HTTP is shut down and queued main-thread work is run while the server still exists; only
        // then is the server destroyed.
        platform::http::shutdown();
        platform::dispatch::drainMain();
        server_.reset();
        platform::ui::InterfaceFiles::clear();
        // Empty values leave no signed-in account for the next test.
        app::SharedManager::manager().setValues(platform::Value::dictionary());
    }

    void signIn(const std::string& name, std::int64_t userId) {
        platform::Value groups = platform::Value::array();
        // Only the teacher manages a class, group 11; every other user gets an empty
        // ManageUserGroups.
        if (userId == kTeacher)
            groups = platform::Value::array({platform::Value::dictionary(
                {{"UserGroupID", platform::Value(11)}, {"Name", platform::Value("一年级一班")}})});
        // The values are stored as a deep mutable copy, which tests later edit in place through
        // values().set.
        app::SharedManager::manager().setValues(
            platform::Value::dictionary({{"UserID", platform::Value(userId)},
                                         {"ValidationUsername", platform::Value(name)},
                                         {"ValidationPassword", platform::Value("123456")},
                                         {"ManageUserGroups", groups}})
                .deepMutableCopy());
    }

    // A request of the app's own helpers, waited for.
    platform::Value get(const std::string& endpoint, platform::Value params) {
        const auto& values = app::SharedManager::manager().values();
        params.set("ValidationUsername", values.get("ValidationUsername"));
        params.set("ValidationPassword", values.get("ValidationPassword"));
        // out stays a default Value when the request fails, since only the success handler assigns
        // it; done ends the wait either way.
        platform::Value out;
        bool done = false;
        app::CommonHelper::getJSON(
            app::AppServerBase() + "/Api/" + endpoint, 10, params,
            [&](const platform::Value& reply) { out = reply, done = true; },
            [&](const app::RequestError&) { done = true; });
        // Waits at most 10 seconds; a request still pending then also returns the default Value.
        platform::dispatch::runUntil([&] { return done; }, 10);
        return out;
    }

    bool waitFor(const std::function<bool()>& pred) {
        return platform::dispatch::runUntil(
            [&] {
                // Settling before each check lets UI updates from replies land before the
                // predicate reads them.
                driver->settle();
                return pred();
            },
            10);
    }

    testbed::AppServer& server() { return *server_; }

    TempSandbox sandbox;
    std::unique_ptr<testbed::AppServer> server_;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<platform::ui::NavigationController> nav;
    std::unique_ptr<platform::ui::ControllerDriver> controllers;
};
