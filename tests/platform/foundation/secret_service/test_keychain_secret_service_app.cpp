// The app with its passwords in the desktop's secret store: a sign-in keeps the
// password there (and nowhere in the sandbox), a restart finds it again, and a
// store that is gone or stays locked leaves the sign-in screen as it is when no
// password is remembered.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/screens/SideslipViewController.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/platform/foundation/secret_service/KeyringDaemon.h"

namespace {

namespace kc = platform::keychain;
namespace pui = platform::ui;
using platform::Value;

class SecretStoreSignIn : public ScreensFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyring.start()) << keyring.error();
        ScreensFixture::SetUp();
        platform::settings::set("KeychainBackend", "auto");
        kc::reset();
    }
    void TearDown() override {
        ScreensFixture::TearDown();
        kc::reset();
    }

    bool onLogin() const {
        return driver->findByText("登录") &&
               !std::dynamic_pointer_cast<app::SideslipViewController>(window->rootViewController());
    }
    bool onDrawer() const {
        return std::dynamic_pointer_cast<app::SideslipViewController>(window->rootViewController()) != nullptr;
    }
    std::vector<std::shared_ptr<pui::TextField>> fields() const { return driver->findAllOfType<pui::TextField>(); }

    // Signs in through the first screen as a user would.
    void signIn(const std::string& name, const std::string& password) {
        auto f = fields();
        ASSERT_GE(f.size(), 2u) << driver->dump();
        driver->tap(*f[0]);
        pui::clearText(*driver);
        pui::typeText(*driver, name);
        driver->tap(*f[1]);
        pui::clearText(*driver);
        pui::typeText(*driver, password);
        std::shared_ptr<pui::Button> button;
        for (auto& v : driver->findAllByText("登录"))
            if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) button = b;
        ASSERT_TRUE(button);
        driver->tap(*button);
        ASSERT_TRUE(waitFor([&] { return onDrawer(); })) << driver->dump();
    }

    // The process ends and a new one starts on the same sandbox.
    void restart() {
        pui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        app::SharedManager::manager().setValues(Value::dictionary());
        kc::reset();
        launchApp();
    }

    static std::string lookup(const std::string& service, const std::string& account) {
        return commandOutput("secret-tool lookup service '" + service + "' account '" + account + "' 2>/dev/null");
    }

    // The files of the app's sandbox (not the testbed's) that hold the text.
    std::vector<std::string> sandboxFilesHolding(const std::string& text) const {
        std::vector<std::string> found;
        const std::string testbed = sandbox / "testbed";
        for (auto& e : std::filesystem::recursive_directory_iterator(sandbox.path())) {
            const std::string path = e.path().string();
            if (!e.is_regular_file() || path.rfind(testbed, 0) == 0) continue;
            std::string bytes;
            if (platform::sandbox::readFile(path, bytes) && bytes.find(text) != std::string::npos)
                found.push_back(path);
        }
        return found;
    }

    void expectNoPasswordInTheSandbox() const {
        EXPECT_FALSE(platform::sandbox::fileExists(kc::storePath()));
        // In clear, and as a property list's base64 data.
        EXPECT_TRUE(sandboxFilesHolding("123456").empty());
        EXPECT_TRUE(sandboxFilesHolding("MTIzNDU2").empty());
    }

    KeyringDaemon keyring;
};

TEST_F(SecretStoreSignIn, TheRememberedPasswordIsInTheSecretStoreAndARestartFindsIt) {
    launchApp();
    ASSERT_TRUE(onLogin()) << driver->dump();
    EXPECT_EQ(kc::start().backend, kc::Backend::SecretService);
    signIn("parent", "123456");

    EXPECT_EQ(lookup("LoginUserList", "parent"), "123456");
    EXPECT_EQ(lookup("LoginCache", "parent"), "123456");
    expectNoPasswordInTheSandbox();

    restart();
    EXPECT_TRUE(onDrawer()) << driver->dump();
    EXPECT_EQ(app::SharedManager::manager().values().get("ValidationPassword").string(), "123456");
}

TEST_F(SecretStoreSignIn, AStoreThatGoesAwayMidSessionLeavesTheSignInScreenWithoutAPassword) {
    launchApp();
    signIn("parent", "123456");
    keyring.stop();

    platform::NotificationCenter::defaultCenter().post(app::LoginViewControllerLogoutNotification);
    driver->settle();
    ASSERT_TRUE(onLogin()) << driver->dump();
    auto f = fields();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0]->text(), "parent");
    EXPECT_EQ(f[1]->text(), "");
    // Signing in works; the password is kept nowhere.
    signIn("parent", "123456");
    expectNoPasswordInTheSandbox();
}

TEST_F(SecretStoreSignIn, ALockedStoreKeepsNoPasswordAndTheSignInScreenAsksForIt) {
    ASSERT_TRUE(KeyringDaemon::lockDefaultCollection());
    launchApp();
    // The sign-in itself succeeds; only remembering the password fails.
    signIn("parent", "123456");
    expectNoPasswordInTheSandbox();

    restart();
    ASSERT_TRUE(onLogin()) << driver->dump();
    auto f = fields();
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0]->text(), "parent");
    EXPECT_EQ(f[1]->text(), "");
    expectNoPasswordInTheSandbox();
}

}  // namespace
