#pragma once
// Chat screens against a testbed in this process: the application server (user
// information, private-chat creation, uploads) and the chat server, the app
// pointed at them, the chat's interface files registered, a key window on a
// manual clock. Each client is a session of its own (a demo account) in a
// window of its own with a navigation controller, as the app would show the
// chat container.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/PlayerManager.h"
#include "chat/RecorderManager.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/School.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/ProgressHud.h"

class ChatScreenFixture : public ScreenFixture {
protected:
    static constexpr std::int64_t kTeacher = 1001, kParent = 1003, kParent2 = 1004;

    // One signed-in app: its session, window, driver and chat container.
    struct Client {
        std::shared_ptr<app::SharedManager> sm;
        std::shared_ptr<platform::ui::Window> window;
        platform::ui::TestDriver* driver = nullptr;
        std::unique_ptr<platform::ui::TestDriver> ownDriver;
        std::shared_ptr<platform::ui::NavigationController> nav;
        std::shared_ptr<chat::ChattingViewController> container;
        // Throws (a failed test) rather than hand out a screen the container lacks.
        std::shared_ptr<chat::ChatViewController> chat() const {
            auto c = container ? container->chatVC() : nullptr;
            if (!c) throw std::logic_error("the container has no chat screen");
            return c;
        }
    };

    void SetUp() override {
        app::SharedManager::manager().setValues(platform::Value::dictionary({{"bLiveChat", platform::Value(false)}}));
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        appServer_ = std::make_unique<testbed::AppServer>(o);
        const int port = appServer_->start(0);
        ASSERT_GT(port, 0) << appServer_->error();
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));

        testbed::ChatServer::Options c;
        c.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            if (!token.starts_with("tok-")) return std::nullopt;
            return std::stoll(std::string(token.substr(4)));
        };
        // Members by the names the school keeps now, as the testbed program has them.
        c.member = [this](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
            auto a = appServer_->school().account(id);
            if (!a) return std::nullopt;
            return testbed::ChatServer::Member{id, 0, 0, a->displayName, false};
        };
        c.now = [] { return time_; };
        chatServer_ = std::make_unique<testbed::ChatServer>(c);
        ASSERT_GT(chatServer_->start(0), 0);
        appServer_->setChatServer("127.0.0.1", chatServer_->port());
        appServer_->setRenameListener(
            [this](std::int64_t id, const std::string& name) { chatServer_->memberRenamed(id, name); });

        ScreenFixture::SetUp();
        platform::ui::InterfaceFiles::clear();
        chat::registerChatInterfaceFiles();
        platform::media::AudioSession::sharedInstance().reset();
    }

    void TearDown() override {
        chat::PlayerManager::sharedManager()->stopPlaying();
        auto recorder = chat::RecorderManager::sharedManager();
        if (recorder->isRecording()) recorder->cancelRecording();
        recorder->setDelegate({});
        for (auto& client : clients_) {
            if (client->window) client->window->setRootViewController(nullptr);
            client->container.reset();
            client->nav.reset();
        }
        clients_.clear();
        if (auto fr = platform::ui::Responder::currentFirstResponder()) fr->resignFirstResponder();
        ScreenFixture::TearDown();
        platform::http::shutdown();
        platform::dispatch::drainMain();
        chatServer_->stop();
        appServer_.reset();
        platform::ui::InterfaceFiles::clear();
        app::SharedManager::manager().setValues(platform::Value::dictionary());
    }

    // The session of a demo account, in a chat of the kind with crid.
    static std::shared_ptr<app::SharedManager> session(std::int64_t userId, std::int64_t crType, std::int64_t crid,
                                                       int serverPort) {
        using platform::Value;
        const testbed::DemoAccount* account = nullptr;
        for (const auto& a : testbed::demoAccounts())
            if (a.userId == userId) account = &a;
        auto sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("UserID", Value(userId));
        values.set("ValidationUsername", Value(account ? account->accountName : ""));
        values.set("ValidationPassword", Value(account ? account->password : ""));
        values.set("NickName", Value(account ? account->displayName : ""));
        values.set("ChatServer", Value::dictionary({{"Host", Value("127.0.0.1")},
                                                    {"Port", Value(serverPort)},
                                                    {"Token", Value("tok-" + std::to_string(userId))}}));
        values.set("CRType", Value(crType));
        values.set("CRID", Value(crid));
        values.set("CRName", Value("chat"));
        values.set("UserData", Value(0));
        values.set("bLiveChat", Value(crType == 2));
        sm->setValues(values);
        return sm;
    }

    // A client in the fixture's window (the first) or a window of its own, with
    // the chat container pushed and shown (not yet waited for); on a session of
    // its own unless given one made by session().
    Client& open(std::int64_t userId, std::int64_t crType, std::int64_t crid,
                 std::shared_ptr<app::SharedManager> sm = nullptr) {
        auto client = std::make_unique<Client>();
        client->sm = sm ? std::move(sm) : session(userId, crType, crid, chatServer_->port());
        if (clients_.empty()) {
            client->window = window;
            client->driver = driver.get();
        } else {
            client->window = platform::ui::Window::create({0, 0, 320, 568});
            client->window->makeKeyAndVisible();
            client->ownDriver = std::make_unique<platform::ui::TestDriver>(client->window);
            client->driver = client->ownDriver.get();
        }
        auto root = std::make_shared<platform::ui::ViewController>();
        client->nav = platform::ui::NavigationController::create(root);
        client->window->setRootViewController(client->nav);
        client->driver->settle();
        client->container = chat::ChattingViewController::create(chat::ChattingViewController::kNibName, client->sm);
        client->nav->pushViewController(client->container, false);
        client->driver->settle();
        clients_.push_back(std::move(client));
        return *clients_.back();
    }

    // Runs the main queue with the clock moving in small steps (the chat's send
    // check and the screens' animations run on it) until the condition holds.
    bool until(const std::function<bool()>& condition, double seconds = 10) {
        return platform::dispatch::runUntil(
            [&] {
                clock->advance(0.02);
                platform::dispatch::drainMain();
                for (auto& c : clients_) c->driver->settle();
                if (clients_.empty()) driver->settle();
                return condition();
            },
            seconds);
    }

    // Logged in and joined, the overlay down.
    bool joined(const Client& c) {
        return until([&] {
            auto chat = c.chat();
            return chat->session()->isLoggedIn() && !chat->hud()->isShowing();
        });
    }

    testbed::AppServer& appServer() { return *appServer_; }
    testbed::ChatServer& chatServer() { return *chatServer_; }
    // The time the chat server stamps new messages with.
    static void setServerTime(std::string t) { time_ = std::move(t); }

    TempSandbox sandbox;

private:
    std::unique_ptr<testbed::AppServer> appServer_;
    std::unique_ptr<testbed::ChatServer> chatServer_;
    std::vector<std::unique_ptr<Client>> clients_;
    static inline std::string time_ = "2014-05-13 16:53:20";
};
