// The settings page against the testbed: sign-out (what Api/Logout carries, push
// tags and alias cleared, offline and forced sign-outs), the avatar upload and
// what a reply does to the session, its cache and the avatar address, the pages
// it opens on the tab in front, and the shares to QQ and WeChat.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/screens/SettingViewController.h"
#include "app/screens/SideslipViewController.h"
#include "core/NSDictionaryHelper.h"
#include "core/ProjectUtils.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Http.h"
#include "platform/media/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableViewCell.h"
#include "posts/screens/MyPublicViewController.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"
#include "ui/HeadImage.h"
#include "ui/ProgressHud.h"

namespace {

using app::SettingViewController;
using platform::Value;
using platform::services::PushService;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Builds the signed-in session that every settings test starts from: credentials, user 1001, a
// device token, a profile whose HeadURL is a server-relative path, and one user group. The avatar
// tests compare against that path to tell whether an upload replaced it.
Value teacherSession() {
    return Value::dictionary({
        {"ValidationUsername", Value("teacher")},
        {"ValidationPassword", Value("123456")},
        {"UserID", Value(1001)},
        {"DeviceToken", Value("0a1b2c3d")},
        {"Profile",
         Value::dictionary(
             {{"UserID", Value(1001)}, {"DisplayName", Value("王老师")}, {"HeadURL", Value("/Upload/Head/1001.png")}})},
        {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", Value(11)}})})},
    });
}

// Each test starts with the teacher session installed and with push tags and alias set. That way
// pushCleared() starts out false, and a sign-out test that sees it turn true shows the page
// emptied both.
class SettingsTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        // setValues replaces the whole shared session, so each test begins from the same
        // dictionary whatever an earlier test left behind.
        app::SharedManager::manager().setValues(teacherSession());
        PushService::shared().setTagsAndAlias({"Platform", "G11"}, "ID1001");
        // Runs the work queued on the main queue, so anything the two calls above scheduled has
        // finished before the test goes on.
        platform::dispatch::drainMain();
    }

    // The page alone, as the root of the window.
    std::shared_ptr<SettingViewController> showPage() {
        // The page is reached through its storyboard's navigation controller, so
        // navigationController() and the hidden-bar check have a real parent.
        auto nav = std::dynamic_pointer_cast<pui::NavigationController>(
            pui::Storyboard::storyboardWithName("Setting")->instantiateViewControllerWithIdentifier(
                "SettingNavigationController"));
        show(nav);
        // Gives null when the top controller is not a SettingViewController, which is why callers
        // assert on the result.
        return std::dynamic_pointer_cast<SettingViewController>(nav->topViewController());
    }
    // True only when the tag set and the alias are both empty. Clearing just one of them does not
    // count.
    bool pushCleared() const { return PushService::shared().tags().empty() && PushService::shared().alias().empty(); }
    // Waits a little for something that must not come.
    void settleReplies(double seconds = 0.5) {
        // The condition never holds, so waitFor always runs the full time. This gives late replies
        // a chance to arrive before the test checks that nothing happened.
        waitFor([] { return false; }, seconds);
    }
};

TEST_F(SettingsTest, ShowsTheUserTheRowsAndTheVersion) {
    auto page = showPage();
    ASSERT_TRUE(page);
    // Each missing text is streamed into the failure message, so a failed row names itself.
    for (const char* text : {"王老师", "用户名:teacher", "我的账户", "我的收藏", "我的作品", "退出当前账户"})
        EXPECT_TRUE(driver->findByText(text)) << text;
    // The expected label is the prefix joined to the bundle version read at run time, so the check
    // holds whatever the version is.
    EXPECT_TRUE(driver->findByText("Torvane:" + platform::bundle::version()));
    EXPECT_TRUE(page->navigationController()->isNavigationBarHidden());

    driver->tap(*page->headButton());
    auto sheet = pui::ControllerDriver(*driver).visibleActionSheet();
    ASSERT_TRUE(sheet);
    // The visible sheet must be the page's own sheet object, not just any action sheet on screen.
    EXPECT_EQ(sheet.get(), page->sheet().get());
    EXPECT_EQ(sheet->title(), "更换头像");
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "拍照");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "从相册选择");
    // Dismissing the sheet first keeps it from covering the label that the nickname check looks
    // for.
    pui::ControllerDriver(*driver).tapAlertButton("取消");

    // The new name arrives as the notification's object. The page must show it unchanged,
    // ampersand and spaces included.
    platform::NotificationCenter::defaultCenter().post("NicknameViewControllerNotification", Value("新 & 名"));
    EXPECT_TRUE(driver->findByText("新 & 名"));
}

TEST_F(SettingsTest, SignOutSendsTheDeviceAndClearsPushTagsAndAlias) {
    showPage();
    // From here on, the log records the object of each posting of the sign-out notification.
    NotificationLog logout(app::LoginViewControllerLogoutNotification);
    driver->tapText("退出当前账户");
    // Waits for both effects together, since they may land in different main-queue turns. A
    // timeout fails here rather than on the checks below.
    ASSERT_TRUE(waitFor([&] { return !logout.objects().empty() && pushCleared(); }));
    // An absent object marks a sign-out the user chose. The forced case in the next test posts 0
    // instead.
    EXPECT_TRUE(logout.objects()[0].isAbsent()) << "a chosen sign-out shows no alert";

    auto requests = server().requests("Logout");
    // Exactly one Logout request. A retry or a second path would make the count 2.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].field("ValidationUsername"), "teacher");
    EXPECT_EQ(requests[0].field("ValidationPassword"), "123456");
    // The Client field joins the platform, bundle identifier, version and the session's device
    // token with semicolons, followed by two fixed fields. Here it is
    // "iOS;<id>;<version>;0a1b2c3d;1;2".
    EXPECT_EQ(requests[0].field("Client"),
              "iOS;" + platform::bundle::identifier() + ";" + platform::bundle::version() + ";0a1b2c3d;1;2");
    // The UUID sent must equal the value ProjectUtils gives, not a freshly made one.
    EXPECT_EQ(requests[0].field("UUID"), app::ProjectUtils::uuid());
}

TEST_F(SettingsTest, SignOutOutcomesByReply) {
    // Each case gives a trace label, a script that arranges the server or the address, whether the
    // sign-out notification must post, its expected object, and its push expectation.
    struct Case {
        const char* what;
        std::function<void(testbed::AppServer&)> script;
        bool posts;
        Value object;
        bool clearsPush;
    };
    const Case cases[] = {
        {"offline: signed out anyway",
         [](testbed::AppServer&) {
             // Pointing AppServer at a closed port makes the connection fail. The case expects the
             // page to sign out anyway, with an absent object.
             platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort()));
         },
         true, Value(), true},
        {"forced (10000): object 0, push cleared too",
         [](testbed::AppServer& s) { s.forceResultCode("Logout", 10000, std::string("登录信息已失效")); }, true,
         Value(0), true},
        {"another code: still signed in", [](testbed::AppServer& s) { s.forceResultCode("Logout", 500); }, false,
         Value(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The testbed address is restored at the start of every turn, because the offline case
        // changes a setting that outlives the loop turn.
        platform::settings::set("AppServer", serverAddress());
        // Push state is reset per case, so pushCleared cannot be satisfied by the previous case's
        // clearing.
        PushService::shared().setTagsAndAlias({"Platform"}, "ID1001");
        platform::dispatch::drainMain();
        auto page = showPage();
        // The script runs after the page is shown and just before the sign-out, so only the Logout
        // request meets it.
        c.script(server());
        NotificationLog logout(app::LoginViewControllerLogoutNotification);
        // Calls the page's sign-out method directly instead of tapping the row.
        page->usreLogout();
        if (c.posts) {
            ASSERT_TRUE(waitFor([&] { return !logout.objects().empty() && pushCleared(); }));
            EXPECT_EQ(logout.objects()[0], c.object);
            // Comparing absence as well as equality means an absent expected object matches only
            // an absent posted one.
            EXPECT_EQ(logout.objects()[0].isAbsent(), c.object.isAbsent());
        } else {
            // A refused sign-out gives no event to wait for. So the test waits for the request to
            // reach the server, then settles so its reply can be handled before checking that
            // nothing changed.
            ASSERT_TRUE(waitFor([&] { return server().requests("Logout").size() >= 1; }));
            settleReplies();
            EXPECT_TRUE(logout.objects().empty());
            // The alias is still set, so the push settings were left alone.
            EXPECT_EQ(PushService::shared().alias(), "ID1001");
        }
        // Clearing requests and scripts lets the next case count a single Logout and get the
        // default reply unless it scripts otherwise.
        server().clearRequests();
        server().clearScripts();
    }
}

class AvatarTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        page = showPage();
        ASSERT_TRUE(page);
    }
    void upload(int width = 320, int height = 240) {
        // Calls the picker's result hook with a blank image of the given size, skipping the camera
        // and album screens.
        page->didSelectedImagesCallback({platform::media::Image::blank(width, height)});
    }
    bool waitForHud(const std::string& text) {
        // The HUD label moves from its busy state to a result text, so the wait polls for the
        // exact text.
        return waitFor([&] { return page->hud()->labelText() == text; });
    }
    std::shared_ptr<SettingViewController> page;
};

TEST_F(AvatarTest, UploadsAHeadPartAndKeepsTheNewAddressInTheSessionAndItsCache) {
    NotificationLog heads(app::HeadDidChangeNotification);
    upload();
    // The HUD is already showing right after the call, before any reply, so the upload runs
    // asynchronously.
    EXPECT_TRUE(page->hud()->isShowing());
    // The head-change notification is the sign that the reply has been handled.
    ASSERT_TRUE(waitFor([&] { return !heads.objects().empty(); }));
    EXPECT_TRUE(waitForHud("修改成功."));

    auto requests = server().requests("ChangeHead");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("ValidationUsername"), "teacher");
    EXPECT_EQ(requests[0].field("ValidationPassword"), "123456");
    const testbed::ReceivedRequest::Part* head = nullptr;
    // The image must travel as a multipart part named "head". If several parts share that name,
    // the loop keeps the last one.
    for (const auto& p : requests[0].parts)
        if (p.name == "head") head = &p;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->fileName, "head.png");
    EXPECT_EQ(head->contentType, "image/png");

    // Reads the new address back from the session's Profile. It must differ from the starting
    // relative path and must not be empty.
    const std::string headURL =
        app::stringForKey(app::dictionaryForKey(app::SharedManager::manager().values(), "Profile"), "HeadURL");
    EXPECT_NE(headURL, "/Upload/Head/1001.png");
    ASSERT_FALSE(headURL.empty());
    // The notification carries the full address that serverImageURL builds from the stored
    // relative path. The join must leave exactly one slash before "Upload".
    EXPECT_EQ(heads.objects()[0].string(), ui::serverImageURL(headURL));
    EXPECT_EQ(heads.objects()[0].string().find("//Upload"), std::string::npos) << "one slash between server and path";

    // A fresh manager restored from the cache file shows the new HeadURL was written to disk, not
    // only into memory.
    auto restored = app::SharedManager::create();
    ASSERT_TRUE(restored->restoreSessionCache());
    EXPECT_EQ(app::stringForKey(app::dictionaryForKey(restored->values(), "Profile"), "HeadURL"), headURL);
}

TEST_F(AvatarTest, AnAbsoluteAddressIsNotPrefixed) {
    const std::string absolute = "http://cdn.example.com/heads/1001.png";
    // The forced reply's HeadURL already carries a scheme and host. The notification must pass it
    // on as it is, with no server prefix.
    server().forceBody("ChangeHead", R"({"ResultCode":200,"HeadURL":")" + absolute + R"("})", "application/json");
    NotificationLog heads(app::HeadDidChangeNotification);
    upload();
    ASSERT_TRUE(waitFor([&] { return !heads.objects().empty(); }));
    EXPECT_EQ(heads.objects()[0].string(), absolute);
}

TEST_F(AvatarTest, FailuresShowTheirTexts) {
    // A non-200 result code shows the error-code text followed by the code and the server's
    // message, e.g. 500 and its message.
    server().forceResultCode("ChangeHead", 500, std::string("头像保存失败"));
    upload();
    EXPECT_TRUE(waitForHud("错误码：500 头像保存失败"));

    // A refused connection shows the generic retry text instead. The check after it confirms
    // neither failure touched the stored HeadURL.
    platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort()));
    upload();
    EXPECT_TRUE(waitForHud("修改失败,请重试."));
    EXPECT_EQ(app::stringForKey(app::dictionaryForKey(app::SharedManager::manager().values(), "Profile"), "HeadURL"),
              "/Upload/Head/1001.png");
}

// With the whole app: the session is restored from its cache, the drawer shows,
// and the server no longer accepts the sign-in.
class SettingsAppTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The cache is written before launchApp, so the app has a session to restore when it
        // starts.
        ASSERT_TRUE(app::SharedManager::manager().writeSessionCache());
        launchApp();
        // The window's root must be the drawer. Its left side holds the settings page inside a
        // navigation controller.
        drawer = std::dynamic_pointer_cast<app::SideslipViewController>(window->rootViewController());
        ASSERT_TRUE(drawer);
        // Lets one second of the driver's clock pass before the drawer's left side is read.
        driver->advance(1);
        auto nav = std::dynamic_pointer_cast<pui::NavigationController>(drawer->leftViewController());
        ASSERT_TRUE(nav);
        page = std::dynamic_pointer_cast<SettingViewController>(nav->topViewController());
        ASSERT_TRUE(page);
    }
    std::shared_ptr<app::SideslipViewController> drawer;
    std::shared_ptr<SettingViewController> page;
};

TEST_F(SettingsAppTest, A10000ReplyToTheAvatarChangeSignsOutWithTheAlert) {
    // The message tab's request of the attendance notices goes out before the
    // sign-out and its reply comes after it: it must not write into the
    // signed-out session.
    server().forceHold("GetStudentCheckingList");
    // Becoming active makes the message tab send that request. A held count of 1 confirms it has
    // gone out.
    platform::NotificationCenter::defaultCenter().post(pui::kApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(waitFor([&] { return server().heldCount() == 1; }));

    // Push is set again here, so the clearing checked below comes from this sign-out.
    PushService::shared().setTagsAndAlias({"Platform", "G11"}, "ID1001");
    // A 10000 result on the avatar change counts as a forced sign-out: the security alert shows
    // and push is cleared before it is confirmed.
    server().forceResultCode("ChangeHead", 10000, std::string("登录信息已失效"));
    page->didSelectedImagesCallback({platform::media::Image::blank(100, 100)});
    ASSERT_TRUE(waitForText("安全提示"));
    EXPECT_TRUE(driver->findByText("您的密码已经被修改，请重新登录."));
    EXPECT_TRUE(pushCleared());
    pui::ControllerDriver(*driver).tapAlertButton("确定");
    EXPECT_TRUE(waitForText("登录"));

    server().releaseHeld();
    // Waiting until no request is in flight ensures the held reply has been handled before the
    // session is inspected.
    ASSERT_TRUE(waitFor([] { return platform::http::inFlight() == 0; }));
    std::string left;
    // Collects any keys still present into the failure message, so a leak names what was written
    // back.
    for (const auto& [key, value] : app::SharedManager::manager().values().dictionaryRef()->items()) left += key + " ";
    EXPECT_EQ(app::SharedManager::manager().values().count(), 0u) << left;
    // The cache file must be gone too, or a relaunch would restore the signed-out session.
    EXPECT_FALSE(std::filesystem::exists(app::SharedManager::sessionCachePath()));
}

TEST_F(SettingsAppTest, PagesOpenOnTheFrontTabAndCloseTheDrawer) {
    // Records each value the drawer's enable notification carries, which switches dragging on and
    // off.
    NotificationLog enable(app::SideslipViewControllerEnableNotification);
    // Opens the drawer's left side, and the half second lets the opening finish before rows are
    // tapped.
    platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(true));
    driver->advance(0.5);
    // Pages are pushed onto the front tab's navigation controller, not the drawer's own.
    auto front = page->topNavigationController();
    ASSERT_TRUE(front);
    ASSERT_TRUE(driver->tapText("我的收藏"));
    driver->advance(0.5);

    auto works = std::dynamic_pointer_cast<posts::MyPublicViewController>(front->topViewController());
    ASSERT_TRUE(works);
    // The favourites row opens the shared posts list with type 1 and its own title.
    EXPECT_EQ(works->type(), 1u);
    EXPECT_EQ(works->title(), "我的收藏");
    EXPECT_TRUE(works->hidesBottomBarWhenPushed());
    // The main container back at x 0 means the drawer has closed over the pushed page.
    EXPECT_EQ(drawer->mainContainerView()->frame().origin.x, 0) << "the drawer closed over the page";
    ASSERT_FALSE(enable.objects().empty());
    EXPECT_FALSE(enable.objects().back().boolValue()) << "no dragging over a pushed page";

    front->popViewControllerAnimated(true);
    driver->advance(0.5);
    // Popping back to the tab's root sends true again, so dragging is allowed once more.
    EXPECT_TRUE(enable.objects().back().boolValue());
}

TEST_F(SettingsAppTest, TheFavouritesAndWorksSegmentsAreInTheAppsRed) {
    platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(true));
    driver->advance(0.5);
    for (const char* row : {"我的收藏", "我的作品"}) {
        SCOPED_TRACE(row);
        auto front = page->topNavigationController();
        ASSERT_TRUE(front);
        // Tapping a row closed the drawer and pushed a page. Before the second row, the tab is
        // popped to its root and the drawer reopened.
        if (front->viewControllers().size() > 1) {
            front->popToRootViewControllerAnimated(false);
            platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification,
                                                               Value(true));
            driver->advance(0.5);
        }
        ASSERT_TRUE(driver->tapText(row));
        driver->advance(0.5);
        auto works = std::dynamic_pointer_cast<posts::MyPublicViewController>(front->topViewController());
        ASSERT_TRUE(works);
        auto segments = works->segmentedControl();
        ASSERT_TRUE(segments);
        EXPECT_EQ(works->navigationItem().titleView(), segments) << "the navigation bar's title view";
        EXPECT_EQ(segments->titleForSegment(0), " 帖子 ");
        EXPECT_EQ(segments->titleForSegment(1), " 直播 ");

        const auto frame = picture::frameOf(*window);
        const auto place = driver->frameInWindow(*segments);
        const auto selected = segments->segmentRect(0);
        // The probe is 6 points wide, set 3 points inside the selected segment's corner, and as
        // tall as the segment less 6. A 29-point segment gives a 23-point probe.
        const pui::Rect inside{place.minX() + selected.minX() + 3, place.minY() + selected.minY() + 3, 6,
                               selected.height() - 6};
        // More than 20 pixels within 12 of the app's red inside the probe prove the selected
        // segment uses it.
        EXPECT_GT(picture::countNear(frame, inside, pui::Color::rgb255(208, 7, 17), 12), 20) << "the selected segment";
        // No pixel anywhere in the control may come within 40 of the system's default blue.
        EXPECT_EQ(picture::countNear(frame, place, pui::Color::rgb255(0, 122, 255), 40), 0) << "no default blue";
    }
}

TEST_F(SettingsAppTest, TheDrawerShowsItsBackgroundRowIconsAndShareMarks) {
    platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(true));
    driver->advance(0.5);
    ASSERT_FALSE(drawer->backgroundImageView()->image().isNull());
    const auto frame = picture::frameOf(*window);
    // The drawer's own background, not plain black, below the page's controls.
    EXPECT_EQ(picture::countNear(frame, {0, 440, 240, 60}, pui::Color::black(), 6), 0);
    auto table = page->settingTableView();
    // Each of the first three rows must have an image, drawn in the grey tested below.
    for (int row = 0; row < 3; ++row) {
        auto cell = table->cellForRowAtIndexPath(pui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell);
        ASSERT_FALSE(cell->imageView()->image().isNull()) << row;
        EXPECT_GT(
            picture::countNear(frame, driver->frameInWindow(*cell->imageView()), pui::Color::rgb255(194, 195, 197)), 20)
            << row;
    }
    // The QQ and WeChat share buttons must each show more than 100 pixels near their given colour.
    EXPECT_GT(picture::countNear(frame, driver->frameInWindow(*page->qqButton()), pui::Color::rgb255(18, 150, 219)),
              100);
    EXPECT_GT(picture::countNear(frame, driver->frameInWindow(*page->weixinButton()), pui::Color::rgb255(26, 173, 25)),
              100);
}

TEST_F(SettingsTest, SharesGoToTheInstalledAppsOrSayTheyAreMissing) {
    auto page = showPage();
    page->actionShareToQQ();
    auto alert = pui::AlertView::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "未安装手机QQ客户端，\n请安装后重试.");
    // Each alert is dismissed before the next share, so visibleAlert finds the new one.
    alert->dismissWithClickedButtonIndex(0, false);

    page->actionShareToWeixin();
    alert = pui::AlertView::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "未安装微信客户端，\n请安装后重试.");
    alert->dismissWithClickedButtonIndex(0, false);
    driver->advance(1);

    // Both apps are marked installed and the services registered, so each share reaches its
    // service's sent-request list instead of an alert.
    platform::settings::set("QQInstalled", true);
    platform::settings::set("WeChatInstalled", true);
    platform::services::QQService::shared().createOAuth("5820917364", {});
    platform::services::WeChatService::shared().registerApp("wxc07d3e94f1b6a25e");
    page->actionShareToQQ();
    page->actionShareToWeixin();
    const auto& qq = platform::services::QQService::shared().sentRequests();
    ASSERT_EQ(qq.size(), 1u);
    EXPECT_EQ(qq[0].request.content.title, "直播正能量");
    EXPECT_EQ(qq[0].request.content.url, "http://127.0.0.1:9004/Download");
    const auto& wx = platform::services::WeChatService::shared().sentRequests();
    ASSERT_EQ(wx.size(), 1u);
    // bText false means the WeChat message goes as a media message with a web page, not as plain
    // text.
    EXPECT_FALSE(wx[0].bText);
    EXPECT_EQ(wx[0].scene, 0);
    EXPECT_EQ(wx[0].message.mediaObject.webpageUrl, "http://127.0.0.1:9004/Download");

    // The preview is the resource's own bytes, not a re-encoding of its picture.
    std::string logo;
    // Reads the logo resource's file bytes. Both previews must equal them exactly.
    ASSERT_TRUE(platform::sandbox::readFile(platform::bundle::pathForResource("Logo@2x", ".png"), logo));
    ASSERT_FALSE(logo.empty());
    EXPECT_TRUE(qq[0].request.content.previewImageData == platform::Bytes(logo.begin(), logo.end()));
    EXPECT_TRUE(wx[0].message.thumbData == platform::Bytes(logo.begin(), logo.end()));
}

TEST_F(SettingsTest, QQSendResultsShowTheirTexts) {
    auto page = showPage();
    // Each code maps to its alert message. A null text, as for 0 and 7, means no alert may appear.
    const std::pair<int, const char*> cases[] = {
        {-1, "发送失败"},    {1, "未安装手Q"}, {2, "API接口不支持"},
        {4, "发送参数错误"}, {6, "App未注册"}, {10001, "空间分享不支持纯图片分享，请使用图文分享"},
        {0, nullptr},        {7, nullptr},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        // Feeds the code straight to the page's QQ result handler.
        page->handleSendResult(code);
        auto alert = pui::AlertView::visibleAlert();
        if (!text) {
            EXPECT_FALSE(alert);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), text);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
        alert->dismissWithClickedButtonIndex(0, false);
        // Advancing the clock after dismissal lets the alert go before the next code's check.
        driver->advance(1);
    }
}

}  // namespace
