#pragma once
// Screen tests of the app against a real application server: a fresh sandbox, a
// testbed application server in this process with the app pointed at it, a
// 320x568 key window on a manual clock, the interface files registered, and the
// session and the service stand-ins emptied.
//
//   class SignInTest : public ScreensFixture {};
//   TEST_F(SignInTest, ...) {
//       show(platform::ui::Storyboard::storyboardWithName("Login")->instantiateInitialViewController());
//       driver->tapText("登录"); ...
//       ASSERT_TRUE(waitFor([&] { return server().requests("Login").size() == 1; }));
//   }
//
// launchApp() instead starts the whole app through AppDelegate; `window` and
// `driver` then work on the delegate's window.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/screens/AppDelegate.h"
#include "app/screens/InterfaceFilesRegistry.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/services/PushService.h"
#include "platform/services/QQService.h"
#include "platform/services/SystemSound.h"
#include "platform/services/WeChatService.h"
#include "platform/services/WeiboService.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/ViewController.h"
#include "testbed/AppServer.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"

class ScreensFixture : public ScreenFixture {
protected:
    void SetUp() override {
        resetProcessState();
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        server_ = std::make_unique<testbed::AppServer>(o);
        const int port = server_->start(0);
        ASSERT_GT(port, 0) << server_->error();
        address_ = "127.0.0.1:" + std::to_string(port);
        platform::settings::set("AppServer", address_);
        ScreenFixture::SetUp();
        platform::ui::InterfaceFiles::clear();
        app::registerInterfaceFiles();
    }

    void TearDown() override {
        if (delegate) {
            platform::ui::Application::shared().setDelegate(nullptr);
            delegate.reset();
        }
        ScreenFixture::TearDown();
        platform::http::shutdown();  // before the server goes: no kept-alive connections
        platform::dispatch::drainMain();
        server_.reset();
        platform::ui::InterfaceFiles::clear();
        resetProcessState();
    }

    testbed::AppServer& server() { return *server_; }
    const std::string& serverAddress() const { return address_; }

    // Puts a controller at the root of the fixture's window and lays it out.
    void show(std::shared_ptr<platform::ui::ViewController> controller) {
        window->setRootViewController(std::move(controller));
        driver->settle();
    }

    // Starts the app as the platform would (the launch pause passes on the
    // manual clock); `window` and `driver` follow the delegate's window.
    void launchApp(const platform::Value& launchOptions = {}) {
        delegate = app::AppDelegate::create();
        auto& application = platform::ui::Application::shared();
        application.setDelegate(delegate);
        application.finishLaunching(launchOptions);
        window = delegate->window();
        driver = std::make_unique<platform::ui::TestDriver>(window);
        driver->settle();
    }

    // Runs the main queue (replies arrive on real threads) until the condition
    // holds; the window is laid out after each round.
    bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
        const bool ok = platform::dispatch::runUntil(
            [&] {
                driver->settle();
                return condition();
            },
            seconds);
        driver->settle();
        return ok;
    }
    // Waits until a text is on screen.
    bool waitForText(std::string_view text, double seconds = 10) {
        return waitFor([&] { return driver->findByText(text) != nullptr; }, seconds);
    }

    TempSandbox sandbox;
    std::shared_ptr<app::AppDelegate> delegate;

private:
    static void resetProcessState() {
        app::SharedManager::manager().setValues(platform::Value::dictionary());
        platform::services::PushService::shared().reset();
        platform::services::QQService::shared().reset();
        platform::services::WeChatService::shared().reset();
        platform::services::WeiboService::shared().reset();
        platform::services::resetSystemSoundRecords();
        platform::ui::Application::shared().reset();
        // The launch sets the bars' shared looks; each test starts without them.
        platform::ui::NavigationBar::appearance() = {};
        platform::ui::TabBar::appearance() = {};
        platform::ui::TabBarItem::appearance() = {};
    }

    std::unique_ptr<testbed::AppServer> server_;
    std::string address_;
};
