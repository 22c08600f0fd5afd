// The walk's drawer side: the contacts tree, a user's page and a private chat
// with them, and the favourites.

#include "app/host/WalkInternal.h"

namespace host::walk {

// The favourites from the drawer's "我的收藏": the user marks two class posts
// and a broadcast first, as on their pages; the posts, then the broadcasts.
void Walker::favouritesSteps() {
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

// The contacts tree in browse mode, as the message centre embeds it.
void Walker::contactsSteps() {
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

// A private chat with the member whose page is open: what the testbed
// delivers from them, one text typed and sent, then the two boards.
void Walker::chatSteps() {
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
    waitTicking(
        [&] {
            for (const auto& f : chatVC->messageFrameBuffer())
                if (f->message()->name().empty()) return false;
            return true;
        },
        5);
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

}  // namespace host::walk
