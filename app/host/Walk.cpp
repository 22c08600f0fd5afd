#include "app/host/Walk.h"

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "app/host/ChatSamples.h"
#include "app/screens/AddressView.h"
#include "app/screens/AppDelegate.h"
#include "app/screens/FindViewController.h"
#include "app/screens/GuysViewController.h"
#include "app/screens/MainMessageViewController.h"
#include "app/screens/LiveViewController.h"
#include "app/screens/SideslipViewController.h"
#include "app/screens/SmsCodeFormViewController.h"
#include "app/screens/UserInfoViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "devices/screens/DeviceListViewController.h"
#include "devices/screens/HVideoViewerViewController.h"
#include "devices/screens/ListViewController.h"
#include "live/engine/AVCamera.h"
#include "live/engine/ReplayClient.h"
#include "live/engine/screens/AVCameraPreviewView.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/engine/screens/AVFileRecorderViewController.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/engine/screens/AVReplayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/screens/LiveAddViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "live/screens/LiveViewControllerInternal.h"
#include "ui/TimeView.h"
#include "messages/screens/ClassMessageViewController.h"
#include "messages/screens/MainMenuViewController.h"
#include "messages/screens/MessagesView.h"
#include "core/CommonHelper.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/CheckingListViewController.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/media/Image.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ContentViewController.h"
#include "posts/screens/MyPublicViewController.h"
#include "platform/ui/SegmentedControl.h"
#include "ui/ProgressHud.h"
#include "ui/WebImageCache.h"

namespace host {

namespace pui = platform::ui;

namespace {

const char* const kSteps[] = {"00-launch",          "01-login",        "03-tab-messages", "04-tab-live",
                              "04a-live-types",     "04b-live-type-list", "04c-live-form",  "05-tab-discover",
                              "05a-discover-types",    "06-drawer-settings", "07-account",   "08-contacts",
                              "09-user-info",       "09a-chat",        "09b-chat-emoji-board",
                              "09c-chat-add-board", "09d-live-page",   "09e-live-replay",
                              "10-restart",         "11-signed-out-accounts",
                              "12-register-countdown", "13-cameras",   "13a-camera-channel",
                              "13b-camera-wall",    "13c-camera-history",
                              "09f-push-screen",    "09g-clip-recorder", "09h-live-player",
                              "09i-replay-seek",    "15-forum-board",
                              "15a-forum-school",   "15b-forum-post",  "15c-own-favourites",
                              "15d-own-favourites-broadcasts", "03a-messages-menu",
                              "03b-messages-classes", "03c-class-posts", "03d-private-messages",
                              "09j-post-detail",    "09k-post-composer", "09l-attendance",
                              "09m-notice-list"};

class Walker {
public:
    explicit Walker(const WalkOptions& o) : options_(o) {}

    int run() {
        std::filesystem::create_directories(options_.outDir);
        // Pictures of an earlier walk go, so that a skipped step leaves none behind.
        for (const char* name : kSteps) {
            std::error_code ec;
            std::filesystem::remove(picturePath(name), ec);
        }
        log_.open(std::filesystem::path(options_.outDir) / "walk.txt", std::ios::trunc);

        auto clock = platform::ManualClock::install(platform::Clock::wallNow());
        launchPicture();
        launch();

        int result = 0;
        if (!step("01-login", "first start: the sign-in screen", [&] { return driver_->findByText("登录") != nullptr; })) {
            result = 1;
        } else if (!signIn()) {
            result = 1;
        } else {
            signedInSteps();
            if (restartStep()) signedOutSteps();
        }
        // Every step has its line, those an earlier failure kept the walk from too.
        for (const char* name : kSteps)
            if (!noted_.count(name)) note(name, "not reached", "skipped: not reached after an earlier step failed");

        pui::Application::shared().setDelegate(nullptr);
        driver_.reset();
        delegate_.reset();
        platform::dispatch::drainMain();
        platform::ManualClock::uninstall();
        std::cout << "walk: pictures in " << options_.outDir << "\n";
        return result;
    }

private:
    std::string picturePath(const std::string& name) const {
        return (std::filesystem::path(options_.outDir) / (name + ".png")).string();
    }

    // What the window shows from the start through the launch pause.
    void launchPicture() {
        const std::string name = "00-launch";
        const bool ok = pui::launchScreenImage(pui::Screen::main().bounds().size, 2).writePNG(picturePath(name));
        note(name, "launch: the picture shown during the launch pause",
             ok ? name + ".png" : "skipped: the picture could not be written");
    }

    void launch() {
        delegate_ = app::AppDelegate::create();
        auto& application = pui::Application::shared();
        application.setDelegate(delegate_);
        application.finishLaunching();
        driver_ = std::make_unique<pui::TestDriver>(delegate_->window());
    }

    // The app started again while signed in, as a new process would: no shared
    // bar looks and no session in memory until the launch restores them. The
    // picture is the first frame.
    bool restartStep() {
        pui::Application::shared().setDelegate(nullptr);
        driver_.reset();
        delegate_.reset();
        platform::dispatch::drainMain();
        pui::NavigationBar::appearance() = {};
        pui::TabBar::appearance() = {};
        pui::TabBarItem::appearance() = {};
        app::SharedManager::manager().setValues(platform::Value::dictionary());
        launch();
        const std::string name = "10-restart";
        if (!drawer()) return note(name, "restart signed in: the first frame", "skipped: the drawer did not show");
        return note(name, "restart signed in: the first frame",
                    driver_->writePicture(picturePath(name)) ? name + ".png"
                                                             : "skipped: the picture could not be written");
    }

    // Signed out from the drawer: the sign-in screen with the remembered account in
    // its open list, then registration waiting for its code.
    void signedOutSteps() {
        platform::NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification,
                                                          platform::Value(true));
        driver_->advance(1);
        if (auto row = driver_->findByText("退出当前账户")) driver_->tap(*row);
        waitFor([&] { return drawer() == nullptr && driver_->findByText("注册新用户") != nullptr; });
        if (auto list = driver_->findByAccessibilityLabel("LoginUserList")) driver_->tap(*list);
        // The name shows in its field and, once the list is open, in the list's row.
        step("11-signed-out-accounts", "signed out: the remembered accounts open", [&] {
            return drawer() == nullptr && driver_->findAllByText(options_.account).size() >= 2;
        });
        // Closed again by a touch elsewhere, as a user would.
        driver_->tap(pui::Point{160, 500});

        if (auto link = driver_->findByText("注册新用户")) driver_->tap(*link);
        driver_->advance(1);
        auto fields = driver_->findAllOfType<pui::TextField>();
        if (!fields.empty()) typeInto(fields[0], "13900000009");
        if (auto fr = pui::Responder::currentFirstResponder()) fr->resignFirstResponder();
        std::shared_ptr<pui::Button> code;
        for (auto& v : driver_->findAllByText("获取验证码"))
            if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) code = b;
        if (code) driver_->tap(*code);
        // The reply ends the spinner; its message comes and goes; the countdown stays.
        waitFor([&] {
            auto nav = std::dynamic_pointer_cast<pui::NavigationController>(delegate_->window()->rootViewController());
            auto form = nav ? std::dynamic_pointer_cast<app::SmsCodeFormViewController>(nav->topViewController()) : nullptr;
            return form && form->hud() && !(form->hud()->isShowing() && form->hud()->labelText().empty());
        });
        driver_->advance(3);
        step("12-register-countdown", "registration: the code's countdown",
             [&] { return driver_->findByTextContaining("秒后可重新获取") != nullptr; });
    }

    // Pictures on their way from the server are waited for (a few seconds at most),
    // so that a screen is not pictured with a placeholder.
    void waitForPictureLoads() {
        platform::dispatch::runUntil(
            [&] {
                driver_->settle();
                return ::ui::WebImageCache::shared().pendingCount() == 0;
            },
            10);
        driver_->settle();
    }

    bool waitFor(const std::function<bool()>& condition, double seconds = 15) {
        const bool ok = platform::dispatch::runUntil(
            [&] {
                driver_->settle();
                return condition();
            },
            seconds);
        driver_->advance(0.5);  // animations and overlays settle
        return ok;
    }

    // What a step's line says beyond the picture: where its video shows (in the
    // picture's pixels), and why the screen is not there when it is not.
    struct Shot {
        std::shared_ptr<pui::View> video = nullptr;
        std::function<std::string()> whyNot = nullptr;
    };

    // Takes the picture when the screen is there; lists the step either way.
    bool step(const std::string& name, const std::string& what, const std::function<bool()>& ready) {
        return step(name, what, ready, Shot());
    }
    bool step(const std::string& name, const std::string& what, const std::function<bool()>& ready, const Shot& shot) {
        driver_->advance(1);
        const bool ok = ready();
        if (ok) {
            waitForPictureLoads();
            if (!driver_->writePicture(picturePath(name)))
                return note(name, what, "skipped: the picture could not be written");
            std::string outcome = name + ".png";
            if (shot.video) {
                const pui::Rect f = driver_->frameInWindow(*shot.video);
                auto px = [](double points) { return std::to_string(std::lround(points * 2)); };
                outcome += ", video at " + px(f.origin.x) + "," + px(f.origin.y) + "," + px(f.size.width) + "," +
                           px(f.size.height);
            }
            return note(name, what, outcome);
        }
        return note(name, what, "skipped: " + (shot.whyNot ? shot.whyNot() : std::string("the screen did not show")));
    }
    bool note(const std::string& name, const std::string& what, const std::string& outcome) {
        noted_.insert(name);
        const std::string line = name + "  " + what + "  -> " + outcome;
        log_ << line << "\n";
        log_.flush();
        std::cout << "walk: " << line << "\n";
        return outcome.rfind("skipped", 0) != 0;
    }

    std::shared_ptr<app::SideslipViewController> drawer() const {
        return std::dynamic_pointer_cast<app::SideslipViewController>(delegate_->window()->rootViewController());
    }
    std::shared_ptr<pui::TabBarController> tabs() const {
        auto d = drawer();
        return d ? std::dynamic_pointer_cast<pui::TabBarController>(d->mainViewController()) : nullptr;
    }
    std::shared_ptr<pui::NavigationController> frontNavigation() const {
        auto t = tabs();
        return t ? std::dynamic_pointer_cast<pui::NavigationController>(t->selectedViewController()) : nullptr;
    }

    bool typeInto(const std::shared_ptr<pui::TextField>& field, const std::string& text) {
        if (!field) return false;
        driver_->tap(*field);
        return pui::typeText(*driver_, text);
    }

    bool signIn() {
        auto fields = driver_->findAllOfType<pui::TextField>();
        if (fields.size() < 2) return note("02-sign-in", "sign-in", "skipped: no name and password fields");
        typeInto(fields[0], options_.account);
        typeInto(fields[1], options_.password);
        if (auto fr = pui::Responder::currentFirstResponder()) fr->resignFirstResponder();
        std::shared_ptr<pui::Button> button;
        for (auto& v : driver_->findAllByText("登录"))
            if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) button = b;
        if (!button) return note("02-sign-in", "sign-in", "skipped: no sign-in button");
        driver_->tap(*button);
        if (!waitFor([&] { return drawer() != nullptr; }))
            return note("02-sign-in", "sign-in as " + options_.account, "failed: the drawer did not show\n" + driver_->dump());
        return note("02-sign-in", "sign-in as " + options_.account, "signed in");
    }

    void signedInSteps() {
        // Each tab, by its button in the tab bar.
        const char* names[] = {"03-tab-messages", "04-tab-live", "05-tab-discover"};
        auto buttons = driver_->findAllOfType<pui::TabBarButton>();
        for (std::size_t i = 0; i < 3; ++i) {
            if (i < buttons.size()) driver_->tap(*buttons[i]);
            // The latest list arrives from the server.
            if (i == 0) waitFor([&] {
                    auto tab = messageTab();
                    return tab && !tab->isMessageListLoading() && tab->messageList().count() > 0;
                });
            // The live and discover tabs' lists and types arrive from the server.
            if (i == 1) waitFor([&] {
                    auto live = frontRoot<app::LiveViewController>();
                    return live && live->listClient()->bInit() && live->grid()->isInited() && !live->hud()->isShowing();
                });
            if (i == 2) waitFor([&] {
                    auto find = frontRoot<app::FindViewController>();
                    return find && find->panel()->client()->bInit() && find->grid()->isInited() &&
                           !find->hud()->isShowing();
                });
            step(names[i], "tab " + std::to_string(i + 1),
                 [&] {
                     auto t = tabs();
                     return t && i < buttons.size() && t->selectedIndex() == i;
                 });
            if (i == 1) liveTabSteps();
            if (i == 2) discoverTabSteps();
        }
        if (!buttons.empty()) driver_->tap(*buttons[0]);
        driver_->advance(1);

        // The drawer, dragged open from the left edge: the settings page.
        driver_->pan({8, 300}, {300, 300});
        step("06-drawer-settings", "drawer open: the settings page",
             [&] { return drawer() && drawer()->mainContainerView()->frame().origin.x > 100; });

        // The account page opens on the front side and the drawer closes.
        if (auto row = driver_->findByText("我的账户")) driver_->tap(*row);
        step("07-account", "settings: my account", [&] {
            auto nav = frontNavigation();
            return nav && nav->viewControllers().size() > 1;
        });
        if (auto nav = frontNavigation()) nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        // A tap on the main side closes a drawer still open.
        if (drawer() && drawer()->mainContainerView()->frame().origin.x > 100) driver_->tap(pui::Point{290, 300});
        driver_->advance(1);

        contactsSteps();
        forumSteps();
        favouritesSteps();
    }

    // The favourites from the drawer's "我的收藏": the user marks two class posts
    // and a broadcast first, as on their pages; the posts, then the broadcasts.
    void favouritesSteps() {
        auto nav = frontNavigation();
        if (!nav) {
            note("15c-own-favourites", "favourites", "skipped: no front navigation");
            return;
        }
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        const platform::Value& session = app::SharedManager::manager().values();
        auto answered = std::make_shared<int>(0);
        auto mark = [&](const std::string& path, const char* key, std::int64_t id) {
            app::HttpRequestManager().GET(
                app::AppServerBase() + "/" + path,
                platform::Value::dictionary({{"ValidationUsername", session.get("ValidationUsername")},
                                             {"ValidationPassword", session.get("ValidationPassword")},
                                             {key, platform::Value(id)}}),
                10, [answered](const platform::Value&) { ++*answered; },
                [answered](const app::RequestError&) { ++*answered; });
        };
        mark("API/PostAddFavorite", "PostID", 1001);
        mark("API/PostAddFavorite", "PostID", 1005);
        mark("LiveApi/Client/AddFavorite", "LiveID", 1001);
        mark("LiveApi/Client/AddFavorite", "LiveID", 1002);
        waitTicking([&] { return *answered == 4; }, 10);

        driver_->pan({8, 300}, {300, 300});
        driver_->advance(1);
        if (auto row = driver_->findByText("我的收藏")) driver_->tap(*row);
        driver_->advance(1);
        auto page = std::dynamic_pointer_cast<posts::MyPublicViewController>(nav->topViewController());
        if (page) waitTicking([&] { return page->messageList().count() > 0 && !page->hud()->isShowing(); }, 5);
        step("15c-own-favourites", "drawer: 我的收藏, the marked class posts",
             [&] { return page && page->messageList().count() > 0; });
        if (page) {
            page->segmentedControl()->setSelectedSegmentIndex(1);
            page->segmentedControlValueChanged();
            waitTicking([&] { return page->liveLists().liveList().count() > 0 && !page->hud()->isShowing(); }, 5);
        }
        step("15d-own-favourites-broadcasts", "favourites: the marked broadcasts",
             [&] { return page && page->liveLists().liveList().count() > 0; });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    // The forum: a board of each catalog type opens from its scene; the class
    // board, the school board and a post page with its comments are pictured.
    void forumSteps() {
        auto nav = frontNavigation();
        auto main = pui::Storyboard::storyboardWithName("Main");
        if (!nav || !main) {
            note("15-forum-board", "forum board", "skipped: no front navigation");
            return;
        }
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        // The class chooser lists the shared contacts tree's classes, loaded as the
        // contacts screen loads it.
        auto tree = app::AddressView::instance();
        if (!tree->isInit()) {
            tree->getContacts();
            waitTicking([&] { return tree->isInit(); }, 5);
        }
        auto open = [&](std::int64_t type, const char* name) -> std::shared_ptr<posts::BBSViewController> {
            auto board = std::dynamic_pointer_cast<posts::BBSViewController>(
                main->instantiateViewControllerWithIdentifier("BBSViewController"));
            if (!board) return nullptr;
            board->setItem(platform::Value::dictionary(
                {{"CatalogName", platform::Value(name)}, {"TypeID", platform::Value(type)}}));
            nav->pushViewController(board, false);
            waitTicking([&] { return board->firstLoadDone() && !board->hud()->isShowing(); }, 5);
            return board;
        };
        const std::pair<std::int64_t, const char*> others[] = {{0, "综合论坛"}, {2, "家长论坛"}, {5, "开放论坛"},
                                                               {6, "教师论坛"}, {100, "活动论坛"}};
        for (const auto& [type, name] : others) {
            auto board = open(type, name);
            note("15-forum-type-" + std::to_string(type), std::string("forum board of type ") + std::to_string(type),
                 board && board->firstLoadDone() ? "opened with " + std::to_string(board->infoList().count()) + " posts"
                                                 : "skipped: the board did not load");
            nav->popToRootViewControllerAnimated(false);
            driver_->advance(1);
        }
        auto school = open(1, "学校论坛");
        step("15a-forum-school", "forum: the school board", [&] { return school && school->firstLoadDone(); });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        auto board = open(3, "班级论坛");
        step("15-forum-board", "forum: the class board with its class chooser",
             [&] { return board && board->firstLoadDone(); });
        if (!board) return;
        int row = -1;
        for (std::size_t i = 0; i < board->infoList().count(); ++i)
            if (app::stringForKey(board->infoList().at(i), "PostTitle") == "春游照片") row = int(i);
        if (row < 0) {
            note("15b-forum-post", "forum post page", "skipped: no post with pictures and comments");
            return;
        }
        board->didSelectRowAtIndexPath(*board->tableView(), {0, row});
        driver_->advance(1);
        auto page = std::dynamic_pointer_cast<posts::ContentViewController>(nav->topViewController());
        if (page) waitTicking([&] { return page->isInit() && !page->hud()->isShowing(); }, 5);
        step("15b-forum-post", "forum: a post with pictures and its comments", [&] { return page && page->isInit(); });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    // The contacts tree in browse mode, as the message centre embeds it.
    void contactsSteps() {
        auto nav = frontNavigation();
        if (!nav) {
            note("08-contacts", "contacts", "skipped: no front navigation");
            return;
        }
        auto page = std::make_shared<pui::ViewController>();
        page->setTitle("通讯录");
        nav->pushViewController(page, false);
        driver_->settle();
        auto tree = app::AddressView::create(page->view()->bounds());
        tree->setFrame(page->view()->bounds(), app::AddressView::Browse, nav);
        page->view()->addSubview(tree);  // setFrame above has started the load
        waitFor([&] { return tree->isInit() && tree->tableView() && tree->tableView()->numberOfRowsInSection(0) > 0; });
        // Open the first class (a tap on its row), once its members are listed.
        auto table = tree->tableView();
        if (table && tree->isInit() && tree->groupList().count() > 0) {
            pui::selectRow(*driver_, *table, {0, 0});
            driver_->advance(1);  // the tap's selection runs on the clock
            waitFor([&] { return bool(tree->findItem(1)); }, 5);
        }
        step("08-contacts", "contacts tree, first class open", [&] { return tree->isInit(); });

        // A member's page.
        const std::size_t depth = nav->viewControllers().size();
        if (table && tree->findItem(1)) {
            pui::selectRow(*driver_, *table, {0, 1});
            driver_->advance(1);
            waitFor([&] { return nav->viewControllers().size() > depth; }, 10);
        }
        step("09-user-info", "contacts: a member's page", [&] { return nav->viewControllers().size() > depth; });
        chatSteps();
        liveSteps();
        engineSteps();
        messageTabSteps();
        postSteps();
        cameraSteps();
    }

    // The live engine's own screens, presented over the drawer: the push screen
    // pushing with its mini player, the clip recorder recording, the full-screen
    // live player with its bar, the replay screen with the seek overlay.
    std::optional<live::engine::LiveParams> liveParams(std::uint64_t id) {
        namespace http = platform::http;
        http::Request r;
        r.url = app::AppServerBase() + "/LiveAPI/Client/GetSS?ClientType=1&LiveID=" + std::to_string(id);
        r.timeout = 10;
        bool done = false;
        std::optional<live::engine::LiveParams> params;
        r.completion = [&](const http::Response& response) {
            if (response.ok() && response.status == 200)
                params = live::engine::LiveParams::fromSchedulingReply(platform::json::parse(response.body), id);
            done = true;
        };
        http::send(std::move(r));
        platform::dispatch::runUntil([&] { return done; }, 15);
        return params;
    }
    void engineSteps() {
        auto root = delegate_->window()->rootViewController();
        auto close = [&] {
            root->dismissViewControllerAnimated(false);
            pui::Application::shared().rotateDevice(pui::InterfaceOrientation::Portrait);
            driver_->advance(1);
        };
        // The players turn with the phone: watched held sideways.
        auto sideways = [&] {
            pui::Application::shared().rotateDevice(pui::InterfaceOrientation::LandscapeRight);
            driver_->advance(1);
        };
        namespace engine = live::engine;

        auto push = engine::AVCameraViewController::create();
        push->setLiveParams(liveParams(160));
        if (push->liveParams()) {
            root->presentViewController(push, false);
            const bool cameraOn =
                waitRealTime([&] { return push->avCamera()->previewState() == engine::AVCamera::kPreviewRunning; }, 10);
            driver_->tap(*push->startButton());
            const bool pushing =
                waitRealTime([&] { return push->avCamera()->liveState() == engine::AVCamera::kLiveRunning; }, 10);
            waitRealTime([&] { return driver_->isVisible(*push->serverPreviewButton()); }, 10);
            if (driver_->isVisible(*push->serverPreviewButton())) driver_->tap(*push->serverPreviewButton());
            auto mini = [&] { return push->player() ? push->player()->videoPlayer() : nullptr; };
            auto miniPictures = [&] { return picturesDrawn(mini()); };
            const PictureWait wait = waitForPictures(miniPictures, 10, 20, [&] { return push->timingSeconds() >= 4; });
            step("09f-push-screen", "live engine: the push screen pushing, its mini player playing it back",
                 [&] { return miniPictures() >= 10; },
                 {videoOf(mini()), [&] {
                      return !cameraOn  ? std::string("opened, its camera did not start")
                             : !pushing ? std::string("opened, parameters received, the push did not start")
                                        : shortfall("parameters received", wait);
                  }});
            waitRealTime([&] { return push->startButton()->isEnabled(); }, 3);
            driver_->tap(*push->startButton());
            waitRealTime([&] { return push->avCamera()->liveState() == engine::AVCamera::kLiveIdle; }, 5);
            close();
        } else {
            note("09f-push-screen", "push screen", "skipped: no parameters received for the broadcast");
        }
        push.reset();

        auto recorder = engine::AVFileRecorderViewController::create();
        recorder->setVideoMaximumDuration(60);
        root->presentViewController(recorder, false);
        const bool cameraOn = waitRealTime([&] { return recorder->avRecorder()->previewState() == 2; }, 10);
        driver_->tap(*recorder->recordButton());
        // The camera's pictures shown while recording.
        const std::uint64_t shownBefore = recorder->previewView()->picturesShown();
        auto shown = [&] { return recorder->previewView()->picturesShown() - shownBefore; };
        const PictureWait recording = waitForPictures(shown, 25, 10, [&] { return recorder->recordedSeconds() >= 3; });
        step("09g-clip-recorder", "live engine: the HD clip recorder recording",
             [&] { return recorder->isRecording() && shown() >= 25; },
             {recorder->previewView(), [&] {
                  return !cameraOn                  ? std::string("opened, its camera did not start")
                         : !recorder->isRecording() ? std::string("opened, camera started, the recording did not start")
                                                    : shortfall("camera started", recording);
              }});
        recorder->cancel();
        close();
        recorder.reset();

        auto player = engine::AVLivePlayerViewController::create();
        player->setLiveParams(liveParams(1001));
        root->presentViewController(player, false);
        sideways();
        auto live = [&] { return player->livePlayerWarrper()->videoPlayer(); };
        auto livePictures = [&] { return picturesDrawn(live()); };
        const PictureWait playing = waitForPictures(livePictures, 25, 20);
        auto liveWhyNot = [&] {
            return player->liveParams() ? shortfall("parameters received", playing)
                                        : std::string("opened, no parameters received");
        };
        step("09h-live-player", "live engine: the live player playing, its bar shown",
             [&] { return livePictures() >= 25; }, {videoOf(live()), liveWhyNot});
        close();
        player.reset();

        auto replay = engine::AVReplayerViewController::create();
        replay->setVideoID(1002);
        replay->setUrlForGetRS(engine::ReplayClient::getRSUrl(app::AppServerBase(), options_.account, options_.password, 1002));
        root->presentViewController(replay, false);
        sideways();
        auto replayed = [&] { return replay->replayerWarpper()->videoPlayer(); };
        auto replayPictures = [&] { return picturesDrawn(replayed()); };
        const PictureWait replaying = waitForPictures(replayPictures, 50, 20);
        // A finger moving right over the picture: the overlay shows where the seek goes.
        const auto bounds = delegate_->window()->bounds();
        const pui::Point from{bounds.midX() - 60, bounds.midY() - 20};
        auto finger = driver_->touchDown(from);
        for (int i = 1; i <= 6; ++i) {
            driver_->advance(0.05);
            driver_->touchMove(finger, {from.x + 5.0 * i, from.y});
        }
        auto overlaid = [&] { return driver_->isVisible(*replay->replayerProcess()->view()); };
        step("09i-replay-seek", "live engine: the replay screen, a pan seeking with its overlay",
             [&] { return replayPictures() >= 50 && overlaid(); },
             {videoOf(replayed()), [&] {
                  if (!replay->replayerWarpper()->recordParams()) return std::string("opened, no parameters received");
                  if (replayPictures() < 50) return shortfall("parameters received", replaying);
                  return std::string("opened, parameters received, the seek overlay did not show");
              }});
        driver_->touchUp(finger);
        replay->stop();
        close();
        replay.reset();
    }

    std::shared_ptr<app::MainMessageViewController> messageTab() const {
        auto t = tabs();
        auto nav = t && !t->viewControllers().empty()
                       ? std::dynamic_pointer_cast<pui::NavigationController>(t->viewControllers().front())
                       : nullptr;
        return nav && !nav->viewControllers().empty()
                   ? std::dynamic_pointer_cast<app::MainMessageViewController>(nav->viewControllers().front())
                   : nullptr;
    }

    // The message tab after the private chat: the latest list with the newest
    // private message, the menu, the classes, one class's posts and the
    // private-message list beside the contacts.
    void messageTabSteps() {
        auto buttons = driver_->findAllOfType<pui::TabBarButton>();
        if (!buttons.empty()) driver_->tap(*buttons[0]);
        auto nav = frontNavigation();
        auto tab = messageTab();
        if (!nav || !tab) {
            note("03a-messages-menu", "message tab", "skipped: no message tab");
            return;
        }
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        waitFor([&] { return !tab->isMessageListLoading() && tab->messageList().count() > 0; });
        tab->actionMenu();
        step("03a-messages-menu", "message tab: the menu open over the latest list", [&] {
            auto menu = tab->mainMenuViewController();
            return menu && !menu->view()->isHidden();
        });
        tab->hideMenu();

        tab->segmentedControl()->setSelectedSegmentIndex(1);
        tab->segmentedControlValueChanged();
        waitFor([&] { return tab->classList().count() > 0 && !tab->hud()->isShowing(); });
        step("03b-messages-classes", "message tab: the classes with their newest posts",
             [&] { return tab->classList().count() > 0; });

        std::shared_ptr<messages::ClassMessageViewController> posts;
        if (tab->classList().count() > 0) {
            if (auto cell = tab->classTableView()->cellForRowAtIndexPath({0, 0})) driver_->tap(*cell);
            driver_->advance(1);
            posts = std::dynamic_pointer_cast<messages::ClassMessageViewController>(nav->topViewController());
            if (posts) waitFor([&] { return posts->messageList().count() > 0 && !posts->hud()->isShowing(); });
        }
        step("03c-class-posts", "message tab: one class's posts",
             [&] { return posts && posts->messageList().count() > 0; });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        tab->segmentedControl()->setSelectedSegmentIndex(0);
        tab->segmentedControlValueChanged();
        waitFor([&] { return !tab->isMessageListLoading(); });

        tab->actionMenu();
        driver_->settle();
        if (auto row = driver_->findByText("联系人")) driver_->tap(*row);
        driver_->advance(1);
        auto guys = std::dynamic_pointer_cast<app::GuysViewController>(nav->topViewController());
        if (guys) waitFor([&] { return guys->messagesView()->bInit() && !guys->messagesView()->hud()->isShowing(); });
        step("03d-private-messages", "message tab: the private messages beside the contacts",
             [&] { return guys && guys->messagesView()->bInit(); });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    // A picture from the server, decoded; a null image when none came.
    platform::media::Image fetchImage(const std::string& url) {
        namespace http = platform::http;
        http::Request r;
        r.url = url;
        r.timeout = 10;
        platform::media::Image image;
        bool done = false;
        r.completion = [&](const http::Response& response) {
            if (response.ok() && response.status == 200) image = platform::media::Image::decode(response.body);
            done = true;
        };
        http::send(std::move(r));
        platform::dispatch::runUntil([&] { return done; }, 15);
        return image;
    }

    // An app-server request of the signed-in user's, waited for.
    platform::Value askServer(const std::string& address, platform::Value params) {
        const auto& values = app::SharedManager::manager().values();
        if (!params.get("ValidationUsername").isString()) {
            params.set("ValidationUsername", values.get("ValidationUsername"));
            params.set("ValidationPassword", values.get("ValidationPassword"));
        }
        platform::Value out;
        bool done = false;
        app::CommonHelper::getJSON(
            address, 10, params, [&](const platform::Value& reply) { out = reply, done = true; },
            [&](const app::RequestError&) { done = true; });
        platform::dispatch::runUntil([&] { return done; }, 15);
        return out;
    }

    // A class post in full with its reviews, a comment being written with
    // pictures, and the family's attendance notices (sent first by the class
    // teacher, as from another phone).
    void postSteps() {
        auto nav = frontNavigation();
        if (!nav) {
            note("09j-post-detail", "post detail", "skipped: no front navigation");
            return;
        }
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        const platform::Value posts =
            askServer(app::AppServerBase() + "/Api/PostList",
                      platform::Value::dictionary({{"PullCount", platform::Value(20)}, {"MaxID", platform::Value(0)}}))
                .get("Posts");
        platform::Value post;
        for (std::size_t i = 0; i < posts.count(); ++i)
            if (app::integerForKey(posts.at(i), "ReviewCount") > app::integerForKey(post, "ReviewCount")) post = posts.at(i);
        if (!post.isDictionary()) {
            note("09j-post-detail", "post detail", "skipped: no post with reviews");
        } else {
            auto detail = std::make_shared<messages::MessageDetailViewController>();
            detail->setMessage(post);
            detail->setHidesBottomBarWhenPushed(true);
            nav->pushViewController(detail, false);
            waitFor([&] { return detail->messageReviewList().count() > 0; });
            step("09j-post-detail", "a class post in full: its floors and reviews",
                 [&] { return detail->messageReviewList().count() > 0; });
            nav->popToRootViewControllerAnimated(false);
            driver_->advance(1);
        }

        // The class teacher's composer and attendance screen, as on the teacher's phone.
        const platform::Value own = app::SharedManager::manager().values();
        app::SharedManager::manager().setValues(
            platform::Value::dictionary(
                {{"UserID", platform::Value(1001)},
                 {"ValidationUsername", platform::Value("teacher")},
                 {"ValidationPassword", platform::Value("123456")},
                 {"ManageUserGroups",
                  platform::Value::array({platform::Value::dictionary(
                      {{"UserGroupID", platform::Value(11)}, {"Name", platform::Value("一年级一班")}})})}})
                .deepMutableCopy());
        {
            // A new class post with three pictures, being written.
            auto composer = messages::ReplyViewController::initWithType(messages::ReplyViewController::NewPost, {});
            composer->setHidesBottomBarWhenPushed(true);
            nav->pushViewController(composer, false);
            driver_->advance(1);
            // What the keyboard would have typed.
            composer->tfTitle()->setText("春游照片");
            composer->tvContent()->setText("孩子们今天玩得很开心/微笑");
            composer->textViewDidChange(*composer->tvContent());
            // The demo post's pictures, as if picked from the album.
            std::vector<platform::media::Image> picked;
            const platform::Value images = app::arrayForKey(post, "Images");
            for (std::size_t i = 0; i < images.count() && picked.size() < 3; ++i)
                if (auto image = fetchImage(app::AppServerBase() + app::stringForKey(images.at(i), "URL")))
                    picked.push_back(image);
            composer->didSelectedImagesCallback(picked);
            step("09k-post-composer", "the composer: a new class post with its title, text and three pictures",
                 [&] { return composer->imageBtnList().size() == picked.size() && !picked.empty(); });
            nav->popToRootViewControllerAnimated(false);
            driver_->advance(1);
            messages::ReplyViewController::clearDrafts();

            auto check = std::make_shared<messages::CheckViewController>();
            check->setHidesBottomBarWhenPushed(true);
            nav->pushViewController(check, false);
            waitFor([&] { return check->curStudentList().count() > 0; });
            step("09l-attendance", "the teacher's attendance screen: the class roster and the three notices",
                 [&] { return check->curStudentList().count() > 0; });
            nav->popToRootViewControllerAnimated(false);
            driver_->advance(1);
        }
        app::SharedManager::manager().setValues(own);

        // The class teacher sends two notices for the family's pupil.
        const std::string api = app::AppServerAPIBase();
        const platform::Value teacher = platform::Value::dictionary(
            {{"ValidationUsername", platform::Value("teacher")}, {"ValidationPassword", platform::Value("123456")}});
        platform::Value roster = teacher.mutableCopy();
        roster.set("UserGroupID", platform::Value(11));
        const platform::Value pupils = askServer(api + "/GetStudentRosterList", roster).get("Rosters");
        for (int kind : {1, 2}) {
            if (pupils.count() == 0) break;
            platform::Value check = teacher.mutableCopy();
            check.set("UserCheckTypeID", platform::Value(kind));
            check.set("RosterIDs", pupils.at(0).get("RosterID"));
            askServer(api + "/StudentCheck", check);
        }
        const platform::Value notices =
            askServer(app::AppServerBase() + "/Api/GetStudentCheckingList", platform::Value::dictionary())
                .get("StudentCheckings");
        auto list = std::make_shared<messages::CheckingListViewController>();
        list->setCheckingList(notices.isArray() ? notices : platform::Value::array());
        list->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(list, false);
        step("09m-notice-list", "the family's attendance notices", [&] { return notices.count() > 0; });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    // The cameras from the message tab: the list with its first channel playing,
    // another channel tapped, the wall of tiles, and a recorded period.
    void cameraSteps() {
        auto buttons = driver_->findAllOfType<pui::TabBarButton>();
        if (!buttons.empty()) driver_->tap(*buttons[0]);
        auto nav = frontNavigation();
        if (nav) nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        // "监控视频" is a row of the message tab's menu.
        if (auto tab = messageTab()) {
            tab->actionMenu();
            driver_->settle();
        }
        if (auto entry = driver_->findByText("监控视频")) driver_->tap(*entry);
        driver_->advance(1);
        auto page = nav ? std::dynamic_pointer_cast<devices::DeviceListViewController>(nav->topViewController()) : nullptr;
        if (!page) {
            note("13-cameras", "cameras", "skipped: the camera page did not open");
            return;
        }
        auto playing = [&](const std::shared_ptr<devices::PlayerViewController>& player, std::int64_t pictures) {
            return player && player->videoDecodedCount() >= pictures && !player->hud()->isShowing();
        };
        // The cameras stream in real time (a first play may wait for the testbed to
        // make its clip).
        waitRealTime([&] { return page->isInited() && playing(page->videoViewerVC(), 15); }, 20);
        waitRealTime([&] { return false; }, 1);  // the checks answer, the thumbnail is kept
        step("13-cameras", "cameras: the list by channel, the first channel playing",
             [&] { return playing(page->videoViewerVC(), 15); }, {videoOf(page->videoViewerVC())});

        if (page->collectionView()->numberOfItemsInSection(0) > 1) {
            if (auto cell = page->collectionView()->cellForItemAtIndexPath({0, 1})) driver_->tap(*cell);
            waitRealTime([&] { return playing(page->videoViewerVC(), 15); }, 20);
            // The play control shows (a tap would hide it when the first picture showed it).
            if (page->videoViewerVC()->playButton()->isHidden()) driver_->tap({160, 90});
            driver_->advance(0.1);
        }
        step("13a-camera-channel", "cameras: another channel playing with its control",
             [&] { return playing(page->videoViewerVC(), 15); }, {videoOf(page->videoViewerVC())});

        auto wall = devices::ListViewController::create();
        nav->pushViewController(wall, false);
        waitRealTime([&] { return wall->isInited() && playing(wall->videoViewerVC(), 15); }, 20);
        wall->getAlarmCount();
        waitRealTime([&] { return !wall->isDatabaseOpen(); }, 10);
        waitRealTime([&] { return false; }, 1);
        step("13b-camera-wall", "cameras: the wall of channel tiles with alarm counts",
             [&] { return playing(wall->videoViewerVC(), 15); });

        wall->actionToPlaybackLocal();
        driver_->advance(1);
        auto history = std::dynamic_pointer_cast<devices::HVideoViewerViewController>(nav->topViewController());
        if (history) {
            auto wheel = history->playbackLocalVC()->hour24Wheel();
            const auto f = driver_->frameInWindow(*wheel->clockContainer());
            driver_->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
            waitRealTime([&] { return playing(history->playerVC(), 25); }, 20);
        }
        step("13c-camera-history", "cameras: a recorded period playing from the record server",
             [&] { return history && playing(history->playerVC(), 25); },
             {history ? videoOf(history->playerVC()) : nullptr});
        if (history) history->playerVC()->stop();
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    template <class T>
    std::shared_ptr<T> frontRoot() const {
        auto nav = frontNavigation();
        return nav && !nav->viewControllers().empty() ? std::dynamic_pointer_cast<T>(nav->viewControllers().front())
                                                      : nullptr;
    }

    // The live tab's type grid, the list of its first type and the broadcast form.
    void liveTabSteps() {
        auto live = frontRoot<app::LiveViewController>();
        auto nav = frontNavigation();
        if (!live || !nav) {
            note("04a-live-types", "live tab: the type grid", "skipped: no live tab");
            return;
        }
        live->actionFindAll();
        step("04a-live-types", "live tab: the grid of live types",
             [&] { return !live->collectionViewType()->isHidden() && live->grid()->liveTypeList().count() > 0; });
        if (live->grid()->liveTypeList().count() > 0) {
            live->grid()->openType(live->grid()->liveTypeList().at(0));
            std::shared_ptr<live::LiveViewControllerInternal> list;
            waitTicking([&] {
                list = std::dynamic_pointer_cast<live::LiveViewControllerInternal>(nav->topViewController());
                return list && list->panel() && list->panel()->client()->bInit() && !list->hud()->isShowing();
            });
            step("04b-live-type-list", "live tab: the broadcasts of one type",
                 [&] { return list && list->panel()->client()->bInit(); });
            nav->popToRootViewControllerAnimated(false);
            driver_->advance(0.5);
        }
        live->actionFindAll();
        // The form as a teacher opens it: a new broadcast with its title typed
        // and its times picked.
        auto form = live::LiveAddViewController::create();
        form->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(form, false);
        waitFor([&] { return form->liveTypeListUsable().isArray() && !form->hud()->isShowing(); });
        if (auto field = form->tfTitle()) {
            field->setText("期中家长会");
            form->didSelectRowAtIndexPath(*form->tableView(), pui::IndexPath::forRow(1, 0));
            if (form->beginTimeView()) form->beginTimeView()->setHidden(true);
            form->didSelectRowAtIndexPath(*form->tableView(), pui::IndexPath::forRow(2, 0));
            if (form->endTimeView()) form->endTimeView()->setHidden(true);
            if (form->liveTypeListUsable().count() > 1)
                form->pickerViewController(*form->liveTypePicker(),
                                           platform::Value::array({form->liveTypeListUsable().at(1)}));
            driver_->advance(0.5);
        }
        step("04c-live-form", "live tab: the form of a new broadcast", [&] { return nav->topViewController() == form; });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(0.5);
    }

    void discoverTabSteps() {
        auto find = frontRoot<app::FindViewController>();
        if (!find) {
            note("05a-discover-types", "discover tab: the type grid", "skipped: no discover tab");
            return;
        }
        find->actionFindAll();
        step("05a-discover-types", "discover tab: the grid of all live types",
             [&] { return !find->collectionView()->isHidden() && find->grid()->liveTypeList().count() > 0; });
        find->actionFindAll();
    }

    // The live tab's list: a running broadcast's page playing with its chat
    // room (a message sent), then an ended one replaying. The pages play from the
    // testbed's servers, so their waits keep real time.
    void liveSteps() {
        if (auto nav = frontNavigation()) nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
        auto buttons = driver_->findAllOfType<pui::TabBarButton>();
        if (buttons.size() < 2) {
            note("09d-live-page", "live page", "skipped: no live tab");
            note("09e-live-replay", "live replay", "skipped: no live tab");
            return;
        }
        driver_->tap(*buttons[1]);
        auto open = [&](const char* title) -> std::shared_ptr<live::LivePlayViewController> {
            waitRealTime([&] { return driver_->findByText(title) != nullptr; }, 15);
            auto row = driver_->findByText(title);
            if (!row) return nullptr;
            driver_->tap(*row);
            waitRealTime(
                [&] {
                    auto nav = frontNavigation();
                    return nav && std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController());
                },
                15);
            auto nav = frontNavigation();
            return nav ? std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController()) : nullptr;
        };
        auto back = [&] {
            if (auto nav = frontNavigation()) nav->popViewControllerAnimated(false);
            driver_->advance(0.5);
        };
        // The testbed makes a broadcast's clip at its first viewer: slow on a busy
        // machine, so the first ten pictures get a minute.
        constexpr std::uint64_t kPictures = 10;
        constexpr double kWait = 60;
        if (auto page = open("一年级二班公开课")) {
            auto video = [&] { return page->player() ? page->player()->videoPlayer() : nullptr; };
            auto pictures = [&] { return picturesDrawn(video()); };
            const PictureWait wait = waitForPictures(pictures, kPictures, kWait);
            if (auto chatVC = page->chattingVC()->chatVC()) {
                waitRealTime([&] { return chatVC->session()->isLoggedIn() && !chatVC->hud()->isShowing(); }, 15);
                const std::size_t before = chatVC->messageFrameBuffer().size();
                if (auto field = chatVC->tfInput()) {
                    driver_->tap(*field);
                    if (pui::typeText(*driver_, "老师好，画面很清楚！") && pui::pressReturn(*driver_))
                        waitRealTime([&] { return chatVC->messageFrameBuffer().size() > before; }, 15);
                }
                chatVC->dismissKeyBoard();
            }
            step("09d-live-page", "live tab: a running broadcast's page playing, its chat room below",
                 [&] { return pictures() >= kPictures; },
                 {videoOf(video()), [&] {
                      return page->player() && page->player()->liveParams()
                                 ? shortfall("parameters received", wait)
                                 : std::string("opened, no parameters received");
                  }});
            back();
        } else {
            note("09d-live-page", "live page", "skipped: the screen did not open");
        }
        if (auto page = open("秋季运动会开幕式")) {
            auto video = [&] { return page->replayer() ? page->replayer()->videoPlayer() : nullptr; };
            auto pictures = [&] { return picturesDrawn(video()); };
            const PictureWait wait = waitForPictures(pictures, kPictures, kWait);
            step("09e-live-replay", "live tab: an ended broadcast replaying", [&] { return pictures() >= kPictures; },
                 {videoOf(video()), [&] {
                      return page->replayer() && page->replayer()->replayerWarpper()->recordParams()
                                 ? shortfall("parameters received", wait)
                                 : std::string("opened, no parameters received");
                  }});
            back();
        } else {
            note("09e-live-replay", "live replay", "skipped: the screen did not open");
        }
        driver_->tap(*buttons[0]);
        driver_->advance(1);
    }

    // Runs the main queue and the manual clock (the chat's send and heartbeat
    // timers) until the condition holds.
    bool waitTicking(const std::function<bool()>& condition, double seconds = 15) {
        return platform::dispatch::runUntil(
            [&] {
                driver_->advance(0.05);
                return condition();
            },
            seconds);
    }

    // A video screen's picture, and the pictures it has drawn.
    static std::shared_ptr<pui::View> videoOf(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p) {
        return p ? p->glView() : nullptr;
    }
    static std::shared_ptr<pui::View> videoOf(const std::shared_ptr<devices::PlayerViewController>& p) {
        return p ? p->glView() : nullptr;
    }
    static std::uint64_t picturesDrawn(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p) {
        return p ? p->picturesDrawn() : 0;
    }

    // Runs the main queue with the clock keeping pace with real time: the camera,
    // the testbed's servers and the sockets' time-outs count real seconds, and a
    // clock run ahead would time out a connection the testbed is still answering.
    bool waitRealTime(const std::function<bool()>& condition, double seconds) {
        return platform::dispatch::runUntil(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                driver_->advance(0.004);
                return condition();
            },
            seconds);
    }

    // A real-time screen's pictures over a wait: how many of the goal came, and
    // how many in its last seconds (a slow machine still delivers them, a broken
    // stream has stopped).
    struct PictureWait {
        static constexpr double kLately = 5;
        std::uint64_t pictures = 0, goal = 0, lately = 0;
        double seconds = 0;
    };
    PictureWait waitForPictures(const std::function<std::uint64_t()>& count, std::uint64_t goal, double seconds,
                                const std::function<bool()>& also = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        std::vector<std::pair<double, std::uint64_t>> samples{{0.0, count()}};
        waitRealTime(
            [&] {
                const std::uint64_t n = count();
                samples.emplace_back(elapsed(), n);
                return n >= goal && (!also || also());
            },
            seconds);
        PictureWait w{.pictures = count(), .goal = goal, .seconds = elapsed()};
        std::uint64_t before = samples.front().second;
        for (const auto& [t, n] : samples)
            if (t <= w.seconds - PictureWait::kLately) before = n;
        w.lately = w.pictures - std::min(before, w.pictures);
        return w;
    }
    // Why a screen that opened and got what it needed is not pictured: too few
    // pictures, and how loaded the machine was.
    static std::string shortfall(const std::string& got, const PictureWait& w) {
        return "opened, " + got + ", " + std::to_string(w.pictures) + " of " + std::to_string(w.goal) +
               " pictures in " + std::to_string(std::lround(w.seconds)) + " s (" + std::to_string(w.lately) +
               " in the last " + std::to_string(std::lround(PictureWait::kLately)) + " s), " + machineLoad();
    }
    // The load average of the last minute against the cores this process may use.
    static std::string machineLoad() {
        double load = -1;
        std::ifstream("/proc/loadavg") >> load;
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores =
            ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
        if (load < 0) return "load unknown";
        char text[64];
        std::snprintf(text, sizeof text, "load %.2f on %d cores", load, cores);
        return text;
    }

    // Has the testbed's chat server deliver a message from one member to another.
    bool deliver(std::int64_t from, std::int64_t to, int type, const std::string& content, bool binary) {
        if (options_.controlPort <= 0) return false;
        platform::Value body = platform::Value::dictionary(
            {{"from", platform::Value(from)}, {"to", platform::Value(to)}, {"type", platform::Value(type)}});
        if (binary) {
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (unsigned char c : content) {
                hex.push_back(digits[c >> 4]);
                hex.push_back(digits[c & 15]);
            }
            body.set("hex", platform::Value(hex));
        } else {
            body.set("content", platform::Value(content));
        }
        namespace http = platform::http;
        http::Request r;
        r.method = http::Method::Post;
        r.url = "http://127.0.0.1:" + std::to_string(options_.controlPort) + "/control/chat/message";
        r.body = platform::json::serialize(body);
        r.contentType = "application/json";
        r.timeout = 10;
        bool done = false, ok = false;
        r.completion = [&](const http::Response& response) {
            ok = response.ok() && response.status == 200;
            done = true;
        };
        http::send(std::move(r));
        platform::dispatch::runUntil([&] { return done; }, 15);
        return ok;
    }

    // A private chat with the member whose page is open: what the testbed
    // delivers from them, one text typed and sent, then the two boards.
    void chatSteps() {
        auto nav = frontNavigation();
        auto page = nav ? std::dynamic_pointer_cast<app::UserInfoViewController>(nav->topViewController()) : nullptr;
        if (!page || page->isMyself()) {
            note("09a-chat", "private chat", "skipped: no other member's page");
            return;
        }
        const std::int64_t partner = app::integerForKey(page->user(), "UserID");
        const std::int64_t me = app::integerForKey(app::SharedManager::manager().values(), "UserID");
        if (auto row = driver_->findByText("发消息")) driver_->tap(*row);
        driver_->advance(1);
        auto container = std::dynamic_pointer_cast<chat::ChattingViewController>(nav->topViewController());
        if (!container) {
            note("09a-chat", "private chat", "skipped: the chat did not open");
            return;
        }
        auto chatVC = container->chatVC();
        waitTicking([&] { return chatVC->session()->isLoggedIn() && !chatVC->hud()->isShowing(); });

        const std::size_t before = chatVC->messageFrameBuffer().size();
        std::size_t delivered = 0;
        delivered += deliver(partner, me, 0, "明天春游，请给孩子带上水和帽子/太阳", false);
        delivered += deliver(partner, me, 0, "/鼓掌/鼓掌", false);
        delivered += deliver(partner, me, 1, host::samplePictureJpeg(), true);
        if (const std::string voice = host::sampleVoiceMessage(3.2); !voice.empty())
            delivered += deliver(partner, me, 2, voice, true);
        waitTicking([&] { return chatVC->messageFrameBuffer().size() >= before + delivered; });

        // One text typed and sent as the user would.
        if (auto field = chatVC->tfInput()) {
            driver_->tap(*field);
            pui::typeText(*driver_, "好的，谢谢王老师！/微笑");
            pui::pressReturn(*driver_);
            waitTicking([&] {
                const auto& frames = chatVC->messageFrameBuffer();
                return !frames.empty() && frames.back()->message()->from() == 0 &&
                       frames.back()->message()->status() == chat::Message::kSent;
            });
        }
        // Names and heads from the user service, then the newest at the bottom.
        waitTicking([&] {
            for (const auto& f : chatVC->messageFrameBuffer())
                if (f->message()->name().empty()) return false;
            return true;
        }, 5);
        chatVC->refreshList(true, false);
        step("09a-chat", "private chat: text, emoji, picture and voice received, a text sent",
             [&] { return chatVC->messageFrameBuffer().size() >= before + delivered + 1; });

        if (auto& emoji = chatVC->outlets().btnEmoji) driver_->tap(*emoji);
        step("09b-chat-emoji-board", "private chat: the emoji board",
             [&] { return chatVC->inputMode() == chat::ChatInputModeEmoji; });
        if (auto& add = chatVC->outlets().btnAdd) driver_->tap(*add);
        step("09c-chat-add-board", "private chat: the add board",
             [&] { return chatVC->inputMode() == chat::ChatInputModeAdd; });
        chatVC->dismissKeyBoard();
        driver_->advance(1);
    }

    WalkOptions options_;
    std::ofstream log_;
    std::set<std::string> noted_;
    std::shared_ptr<app::AppDelegate> delegate_;
    std::unique_ptr<pui::TestDriver> driver_;
};

}  // namespace

int runWalk(const WalkOptions& options) { return Walker(options).run(); }

}  // namespace host
