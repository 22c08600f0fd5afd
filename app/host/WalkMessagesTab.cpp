// The walk's message tab: its menu, classes, class posts and private messages,
// a post's page, the composer, attendance, the notice list, and the cameras its
// menu opens.

#include "app/host/WalkInternal.h"

namespace host::walk {

// Walks two levels down from the tab controller: its first tab must be a navigation controller
// whose root is the main message screen. An empty list or a failed cast at either level gives
// null, and messageTabSteps then records the whole tab as skipped.
std::shared_ptr<app::MainMessageViewController> Walker::messageTab() const {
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
void Walker::messageTabSteps() {
    // Taps the first tab-bar button to bring the message tab forward. With no buttons the walk
    // goes on with whatever shows, and the null checks below catch a missing tab.
    auto buttons = driver_->findAllOfType<pui::TabBarButton>();
    if (!buttons.empty()) driver_->tap(*buttons[0]);
    auto nav = frontNavigation();
    auto tab = messageTab();
    if (!nav || !tab) {
        note("03a-messages-menu", "message tab", "skipped: no message tab");
        return;
    }
    // Returns to the root so the steps start from the latest list, even if an earlier step left a
    // screen pushed.
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    // The menu opens only after the latest list has finished loading and holds at least one row,
    // so the picture shows a filled list under it.
    waitFor([&] { return !tab->isMessageListLoading() && tab->messageList().count() > 0; });
    tab->actionMenu();
    step("03a-messages-menu", "message tab: the menu open over the latest list", [&] {
        auto menu = tab->mainMenuViewController();
        return menu && !menu->view()->isHidden();
    });
    // The menu is hidden before the segment changes, so it is not left open over the classes.
    tab->hideMenu();

    // The change handler is called directly after index 1 is set, as a tap on the control would,
    // and it loads the classes.
    tab->segmentedControl()->setSelectedSegmentIndex(1);
    tab->segmentedControlValueChanged();
    // Waits for class rows and for the progress display to go, so no spinner is left in the
    // picture.
    waitFor([&] { return tab->classList().count() > 0 && !tab->hud()->isShowing(); });
    step("03b-messages-classes", "message tab: the classes with their newest posts",
         [&] { return tab->classList().count() > 0; });

    // posts stays null when there are no classes or the pushed screen is not a class-post screen.
    // Step 03c then records a failure rather than touching a null screen.
    std::shared_ptr<messages::ClassMessageViewController> posts;
    if (tab->classList().count() > 0) {
        if (auto cell = tab->classTableView()->cellForRowAtIndexPath({0, 0})) driver_->tap(*cell);
        driver_->advance(1);
        posts = std::dynamic_pointer_cast<messages::ClassMessageViewController>(nav->topViewController());
        if (posts) waitFor([&] { return posts->messageList().count() > 0 && !posts->hud()->isShowing(); });
    }
    step("03c-class-posts", "message tab: one class's posts",
         [&] { return posts && posts->messageList().count() > 0; });
    // Back to the root and segment 0, the latest list, before the menu is opened again for the
    // contacts.
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    tab->segmentedControl()->setSelectedSegmentIndex(0);
    tab->segmentedControlValueChanged();
    waitFor([&] { return !tab->isMessageListLoading(); });

    tab->actionMenu();
    driver_->settle();
    // The contacts row is found by its shown text. If the menu lacks it, nothing is pushed, guys
    // stays null and step 03d fails.
    if (auto row = driver_->findByText("联系人")) driver_->tap(*row);
    driver_->advance(1);
    auto guys = std::dynamic_pointer_cast<app::GuysViewController>(nav->topViewController());
    if (guys) waitFor([&] { return guys->messagesView()->bInit() && !guys->messagesView()->hud()->isShowing(); });
    step("03d-private-messages", "message tab: the private messages beside the contacts",
         [&] { return guys && guys->messagesView()->bInit(); });
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
}

// A class post in full with its reviews, a comment being written with
// pictures, and the family's attendance notices (sent first by the class
// teacher, as from another phone).
void Walker::postSteps() {
    auto nav = frontNavigation();
    if (!nav) {
        note("09j-post-detail", "post detail", "skipped: no front navigation");
        return;
    }
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    // Asks the server for up to 20 posts starting from MaxID 0, and keeps only the reply's Posts
    // array.
    const platform::Value posts =
        askServer(app::AppServerBase() + "/Api/PostList",
                  platform::Value::dictionary({{"PullCount", platform::Value(20)}, {"MaxID", platform::Value(0)}}))
            .get("Posts");
    // Keeps the post with the most reviews. The comparison is strict, so on a tie the earlier post
    // stays: with review counts 3, 5, 5 the second post is chosen. If no post beats the empty
    // starting value, post stays a non-dictionary and 09j is skipped.
    platform::Value post;
    for (std::size_t i = 0; i < posts.count(); ++i)
        if (app::integerForKey(posts.at(i), "ReviewCount") > app::integerForKey(post, "ReviewCount"))
            post = posts.at(i);
    if (!post.isDictionary()) {
        note("09j-post-detail", "post detail", "skipped: no post with reviews");
    } else {
        auto detail = std::make_shared<messages::MessageDetailViewController>();
        detail->setMessage(post);
        detail->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(detail, false);
        // Waits until the detail screen has loaded at least one review, and the step checks the
        // same.
        waitFor([&] { return detail->messageReviewList().count() > 0; });
        step("09j-post-detail", "a class post in full: its floors and reviews",
             [&] { return detail->messageReviewList().count() > 0; });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }

    // The class teacher's composer and attendance screen, as on the teacher's phone.
    const platform::Value own = app::SharedManager::manager().values();
    app::SharedManager::manager().setValues(
        platform::Value::dictionary({{"UserID", platform::Value(1001)},
                                     {"ValidationUsername", platform::Value("teacher")},
                                     {"ValidationPassword", platform::Value("123456")},
                                     {"ManageUserGroups", platform::Value::array({platform::Value::dictionary(
                                                              {{"UserGroupID", platform::Value(11)},
                                                               {"Name", platform::Value("一年级一班")}})})}})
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
        // Called directly so the composer reacts to the set text as it would after a keystroke.
        composer->textViewDidChange(*composer->tvContent());
        // The demo post's pictures, as if picked from the album.
        std::vector<platform::media::Image> picked;
        // Takes up to three pictures from the chosen post and skips any whose fetch gives nothing.
        // When no post was found, images is empty, picked stays empty and step 09k fails on its
        // !picked.empty() check.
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
    // Puts back the parent's session for the notice list and for the steps that follow.
    app::SharedManager::manager().setValues(own);

    // The class teacher sends two notices for the family's pupil.
    const std::string api = app::AppServerAPIBase();
    const platform::Value teacher = platform::Value::dictionary(
        {{"ValidationUsername", platform::Value("teacher")}, {"ValidationPassword", platform::Value("123456")}});
    // The roster request is the teacher's credentials plus class 11; the notice requests below
    // reuse the same credentials.
    platform::Value roster = teacher.mutableCopy();
    roster.set("UserGroupID", platform::Value(11));
    const platform::Value pupils = askServer(api + "/GetStudentRosterList", roster).get("Rosters");
    // Sends check types 1 and then 2, both for the first pupil of the roster. With an empty roster
    // no notice is sent, and step 09m then fails on an empty list.
    for (int kind : {1, 2}) {
        if (pupils.count() == 0) break;
        platform::Value check = teacher.mutableCopy();
        check.set("UserCheckTypeID", platform::Value(kind));
        check.set("RosterIDs", pupils.at(0).get("RosterID"));
        askServer(api + "/StudentCheck", check);
    }
    // The notices are fetched with an empty body as the signed-in parent. A reply without an array
    // is replaced by an empty array, so the list screen always gets an array.
    const platform::Value notices =
        askServer(app::AppServerBase() + "/Api/GetStudentCheckingList", platform::Value::dictionary())
            .get("StudentCheckings");
    auto list = std::make_shared<messages::CheckingListViewController>();
    list->setCheckingList(notices.isArray() ? notices : platform::Value::array());
    list->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(list, false);
    // The step checks the fetched notices and not the screen.
    step("09m-notice-list", "the family's attendance notices", [&] { return notices.count() > 0; });
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
}

// The cameras from the message tab: the list with its first channel playing,
// another channel tapped, the wall of tiles, and a recorded period.
void Walker::cameraSteps() {
    // Brings the message tab forward as messageTabSteps does; with no front navigation the pop is
    // skipped and the camera page check below fails.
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
    // page is null when there is no navigation or when the menu row did not push a device list,
    // and the walk then skips all camera steps.
    auto page = nav ? std::dynamic_pointer_cast<devices::DeviceListViewController>(nav->topViewController()) : nullptr;
    if (!page) {
        note("13-cameras", "cameras", "skipped: the camera page did not open");
        return;
    }
    // A player counts as playing once it has decoded at least the given number of pictures and its
    // progress display is gone; a null player never does.
    auto playing = [&](const std::shared_ptr<devices::PlayerViewController>& player, std::int64_t pictures) {
        return player && player->videoDecodedCount() >= pictures && !player->hud()->isShowing();
    };
    // The cameras stream in real time (a first play may wait for the testbed to
    // make its clip).
    waitRealTime([&] { return page->isInited() && playing(page->videoViewerVC(), 15); }, 20);
    // The condition never holds, so this just waits out the whole limit of 1.
    waitRealTime([&] { return false; }, 1);  // the checks answer, the thumbnail is kept
    step("13-cameras", "cameras: the list by channel, the first channel playing",
         [&] { return playing(page->videoViewerVC(), 15); }, {videoOf(page->videoViewerVC())});

    // A second channel is tapped only when section 0 has more than one item; otherwise step 13a
    // pictures the first channel again.
    if (page->collectionView()->numberOfItemsInSection(0) > 1) {
        // The tap at {160, 90} on the next line is made only when the play button is hidden, so it
        // shows the control instead of hiding it.
        if (auto cell = page->collectionView()->cellForItemAtIndexPath({0, 1})) driver_->tap(*cell);
        waitRealTime([&] { return playing(page->videoViewerVC(), 15); }, 20);
        // The play control shows (a tap would hide it when the first picture showed it).
        if (page->videoViewerVC()->playButton()->isHidden()) driver_->tap({160, 90});
        driver_->advance(0.1);
    }
    step("13a-camera-channel", "cameras: another channel playing with its control",
         [&] { return playing(page->videoViewerVC(), 15); }, {videoOf(page->videoViewerVC())});

    // nav is not null here, because page could only be found through it.
    auto wall = devices::ListViewController::create();
    nav->pushViewController(wall, false);
    waitRealTime([&] { return wall->isInited() && playing(wall->videoViewerVC(), 15); }, 20);
    // Asks for the alarm counts, then waits up to 10 for the database to close before the picture.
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
        // Taps the centre of the 24-hour wheel's clock in window coordinates. A frame at (20, 300)
        // of size 280 by 280 gives a tap at (160, 440).
        const auto f = driver_->frameInWindow(*wheel->clockContainer());
        driver_->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
        waitRealTime([&] { return playing(history->playerVC(), 25); }, 20);
    }
    // The recorded period must reach 25 decoded pictures. When no history screen opened, the step
    // fails and gets a null video.
    step("13c-camera-history", "cameras: a recorded period playing from the record server",
         [&] { return history && playing(history->playerVC(), 25); },
         {history ? videoOf(history->playerVC()) : nullptr});
    // The recording player is stopped before the pop.
    if (history) history->playerVC()->stop();
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
}

}  // namespace host::walk
